#include <gtest/gtest.h>

#include <string>

#include "host/line/utf8_filter.h"

namespace zk::host {
namespace {

TEST(Utf8FilterTest, HighBytesLeaveAsTheirGlyphsAndControlsPassUnchanged) {
  Utf8Filter f;
  std::string out;
  f.Outgoing("\x1B[1mA\xB3\xDB\xFE\xE1\r\n\x07", out);
  EXPECT_EQ(out,
            "\x1B[1mA"
            "\xE2\x94\x82"  // B3h box vertical
            "\xE2\x96\x88"  // DBh full block
            "\xE2\x96\xA0"  // FEh small square
            "\xC3\x9F"      // E1h sharp s
            "\r\n\x07");
}

TEST(Utf8FilterTest, TypedCharactersComeBackAsCodePage437) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"abc\r", "abc\r"},
      {"\xC3\xA9", "\x82"},                // e acute
      {"\xE2\x96\x88", "\xDB"},            // full block
      {"\xE2\x82\xAC", "?"},               // euro sign: no code page 437 form
      {"\xF0\x9F\x98\x80x", "?x"},         // emoji
      {"\x80" "a", "a"},                   // stray continuation byte dropped
      {"\xC3" "a", "a"},                   // cut short: the cutting byte counts afresh
  };
  for (const Case& c : cases) {
    Utf8Filter f;
    std::string out, reply;
    f.Incoming(c.in, out, reply);
    EXPECT_EQ(out, c.out) << c.in;
    EXPECT_EQ(reply, "");
  }
  // A character split between two reads.
  Utf8Filter f;
  std::string out, reply;
  f.Incoming("\xE2\x96", out, reply);
  EXPECT_EQ(out, "");
  f.Incoming("\x88", out, reply);
  EXPECT_EQ(out, "\xDB");
}

// utf8in: one line, callers of both kinds; the door's bytes leave as they are.
TEST(Utf8FilterTest, MixedTypingTakesUtf8AndCodePage437) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"caf\xC3\xA9", "caf\x82"},        // UTF-8 e acute
      {"caf\x82", "caf\x82"},            // code page 437 e acute
      {"\xE2\x96\x88", "\xDB"},          // UTF-8 full block
      {"\xE2\x82\xAC", "?"},             // euro sign: no code page 437 form
      {"\xF0\x9F\x98\x80!", "?!"},       // emoji
      {"\x84\x94\x81", "\x84\x94\x81"},  // code page 437 umlauts, not continuations of anything
      {"\xC3"
       "a",
       "\xC3"
       "a"},                                     // a box corner, then a letter
      {"\xE0\x80\x80", "\xE0\x80\x80"},          // overlong: three code page 437 bytes
      {"\xED\xA0\x80", "\xED\xA0\x80"},          // a surrogate: the same
      {"\xC0\xC1\xF5\xFF", "\xC0\xC1\xF5\xFF"},  // never UTF-8 leads
      {"\xC3\xC3\xA9", "\xC3\x82"},              // a held lead given up for the next one
  };
  for (const Case& c : cases) {
    Utf8Filter f(Utf8Filter::Out::Cp437, Utf8Filter::In::Mixed);
    std::string out, reply;
    f.Incoming(c.in, out, reply);
    EXPECT_EQ(out, c.out) << c.in;
  }
  Utf8Filter f(Utf8Filter::Out::Cp437, Utf8Filter::In::Mixed);
  std::string out, reply;
  f.Incoming("\xC3", out, reply);  // split between two reads
  EXPECT_EQ(out, "");
  f.Incoming("\xA9", out, reply);
  EXPECT_EQ(out, "\x82");
  out.clear();
  f.Outgoing("\x82\xDB\x1B[0m", out);
  EXPECT_EQ(out, "\x82\xDB\x1B[0m");
}

}  // namespace
}  // namespace zk::host
