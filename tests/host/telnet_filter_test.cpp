#include <gtest/gtest.h>

#include <string>

#include "host/line/telnet_filter.h"

namespace zk::host {
namespace {

std::string B(const char* s, std::size_t n) { return std::string(s, n); }

TEST(TelnetFilterTest, OffersEchoAndGoAheadSuppressionAndAsksForBinary) {
  TelnetFilter f;
  std::string wire;
  f.Start(wire);
  EXPECT_EQ(wire, B("\xFF\xFB\x01"    // WILL ECHO
                    "\xFF\xFB\x03"    // WILL SGA
                    "\xFF\xFB\x00"    // WILL BINARY
                    "\xFF\xFD\x03"    // DO SGA
                    "\xFF\xFD\x00",   // DO BINARY
                    15));
}

TEST(TelnetFilterTest, DoublesIacOnTheWayOut) {
  TelnetFilter f;
  std::string out;
  f.Outgoing(B("a\xFF" "b\xFF\xFF", 5), out);
  EXPECT_EQ(out, B("a\xFF\xFF" "b\xFF\xFF\xFF\xFF", 8));
}

TEST(TelnetFilterTest, KeepsCommandsOutOfTheDataAndFoldsEnter) {
  struct Case {
    std::string in;
    std::string data;
    std::string reply;
  };
  const Case cases[] = {
      {B("x\xFF\xFFy", 4), B("x\xFFy", 3), ""},                           // doubled IAC is one data byte
      {B("\xFF\xF1" "a\xFF\xF3" "b", 6), "ab", ""},                        // NOP, BREAK
      {B("\xFF\xFD\x01" "k", 4), "k", ""},                                 // DO ECHO: the answer to our offer
      {B("\xFF\xFB\x1F", 3), "", B("\xFF\xFE\x1F", 3)},                    // WILL NAWS: DONT
      {B("\xFF\xFD\x18", 3), "", B("\xFF\xFC\x18", 3)},                    // DO TTYPE: WONT
      {B("\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0" "z", 10), "z", ""},        // subnegotiation
      {B("ab\r\n", 4), "ab\r", ""},                                        // Enter as CR LF
      {B("ab\r\0", 4), "ab\r", ""},                                        // Enter as CR NUL
      {B("\r\r\n\n", 4), "\r\r\n", ""},                                    // only the byte after a CR
      {B("\n\0", 2), B("\n\0", 2), ""},                                    // LF and NUL on their own stay
  };
  for (const Case& c : cases) {
    TelnetFilter f;
    std::string greeting, data, reply;
    f.Start(greeting);
    f.Incoming(c.in, data, reply);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(reply, c.reply);
  }
}

TEST(TelnetFilterTest, SubnegotiationsAreDroppedWholeInAnyReads) {
  const std::string huge = B("\xFF\xFA\x18", 3) + std::string(17000, 'A') + B("\xFF\xF0", 2);
  const std::string escaped = B("\xFF\xFA\x18", 3) + std::string(5000, '\xFF') + B("\xFF\xF0", 2);  // IAC IAC x 2500
  const std::string small = B("\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0", 9);
  struct Case {
    const char* what;
    std::string in;
    std::string data;
  };
  const Case cases[] = {
      {"17,000 bytes", "a" + huge + "z", "az"},
      {"escaped IACs inside", "a" + escaped + "z", "az"},
      {"two in a row", huge + huge + "q", "q"},
      {"a small one too", "x" + small + "y" + huge + B("\xFF\xFF", 2), B("xy\xFF", 3)},
      // A compression start: the caller's next bytes stay as they are.
      {"a compression start", B("\xFF\xFA\x56\xFF\xF0", 5) + "hello" + B("\xFF\xFE\xFF", 3) + "k",
       "hellok"},
      {"ended by another command", B("\xFF\xFA\x18", 3) + std::string(6000, 'B') + B("\xFF\xF1", 2) + "k", "k"},
      // A small one ended by IAC SB: the second is held and dropped as the first.
      {"a second begun inside a small one", B("\xFF\xFA\x18" "ab\xFF\xFA\x18", 8) + std::string(17000, 'C') + B("\xFF\xF0", 2) + "k",
       "k"},
      // IAC as a negotiation's option: the IAC SB after it begins one.
      {"after WILL IAC", "a" + B("\xFF\xFB\xFF", 3) + huge + "z", "az"},
      {"after a small one ended by WILL IAC", "a" + small.substr(0, 7) + B("\xFF\xFB\xFF", 3) + huge + "z", "az"},
      // IAC as the option's byte is the option, not an escape.
      {"IAC as the option", B("\xFF\xFA\xFF\xFF\x00\xF7\xFF\xFF\xFF\x0E", 10) + "m", B("\xF7\xFFm", 3)},
  };
  for (const Case& c : cases) {
    // Whole, and in reads of every few bytes (an IAC may end a read).
    for (std::size_t chunk : {c.in.size(), std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096}}) {
      TelnetFilter f;
      std::string greeting, data, reply;
      f.Start(greeting);
      for (std::size_t at = 0; at < c.in.size(); at += chunk) f.Incoming(std::string_view(c.in).substr(at, chunk), data, reply);
      EXPECT_EQ(data, c.data) << c.what << " in reads of " << chunk;
    }
  }
}

TEST(TelnetFilterTest, EnterSplitAcrossReadsIsStillOneCr) {
  TelnetFilter f;
  std::string data, reply;
  f.Incoming("line\r", data, reply);
  f.Incoming(B("\0next\r", 6), data, reply);
  f.Incoming("\n", data, reply);
  EXPECT_EQ(data, "line\rnext\r");
  // An IAC sequence split across reads is still kept out.
  f.Incoming("\xFF", data, reply);
  f.Incoming("\xF1!", data, reply);
  EXPECT_EQ(data, "line\rnext\r!");
}

}  // namespace
}  // namespace zk::host
