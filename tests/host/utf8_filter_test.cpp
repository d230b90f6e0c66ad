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

}  // namespace
}  // namespace zk::host
