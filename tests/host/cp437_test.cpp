/*
 * Checks the mapping between CP437 bytes and Unicode in both directions, and the UTF-8 encoder and
 * decoder beside it. The mapping tests call the two conversion functions directly. The UTF-8 tests
 * send whole strings through DecodeAll, which feeds a fresh decoder one byte at a time and gathers
 * the code points that come out, so no state passes from one sample to the next.
 */
#include "host/cp437/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace zk::host {
namespace {

TEST(Cp437, EveryByteRoundTripsThroughItsGlyph) {
  std::set<char32_t> seen;
  // Starts at 1 because byte 0 is drawn as a space, the glyph of 0x20, so it can neither be unique
  // nor map back to itself.
  for (int b = 1; b < 256; ++b) {
    char32_t c = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(seen.insert(c).second) << "glyph of " << b << " is not unique";
    EXPECT_EQ(UnicodeToCp437(c), b) << "byte " << b;
    // The glyph is never a control character, so nothing drawn from a cell
    // can act on a terminal.
    EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c < 0xA0)) << "byte " << b;
  }
  EXPECT_EQ(Cp437ToUnicode(0x00), U' ');
  EXPECT_EQ(Cp437ToUnicode(0xFF), U'\u00A0');
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    uint8_t byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x0D, U'\u266A'}, {0x1A, U'\u2192'},
      {0x1F, U'\u25BC'}, {0x7F, U'\u2302'}, {0x41, U'A'},      {0x80, U'\u00C7'},
      {0x9E, U'\u20A7'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xC9, U'\u2554'},
      {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'},
      {0xF9, U'\u2219'}, {0xFE, U'\u25A0'},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph) << int(c.byte);
}

// The reverse mapping takes more characters than the forward one gives out: 0x0D is drawn as
// U+266A, yet both U+266A and a carriage return come back as 0x0D.
TEST(Cp437, ReverseMappingOfInputCharacters) {
  EXPECT_EQ(UnicodeToCp437(U'\r'), 0x0D);  // controls stay controls
  EXPECT_EQ(UnicodeToCp437(0x1B), 0x1B);
  EXPECT_EQ(UnicodeToCp437(0x7F), 0x7F);
  EXPECT_EQ(UnicodeToCp437(U'\u03B2'), 0xE1);  // beta as sharp s
  EXPECT_EQ(UnicodeToCp437(U'\u03BC'), 0xE6);
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);  // euro sign: none
  EXPECT_EQ(UnicodeToCp437(0x1F600), -1);
  EXPECT_EQ(UnicodeToCp437(0x85), -1);  // C1 controls have no byte
}

std::vector<char32_t> DecodeAll(const std::string& bytes) {
  Utf8Decoder d;
  std::vector<char32_t> out;
  for (char ch : bytes) {
    char32_t c;
    // Feed returns true only for a byte that completes a code point, and c is read only then. A
    // sequence still unfinished at the end of the string adds nothing.
    if (d.Feed(static_cast<uint8_t>(ch), c)) out.push_back(c);
  }
  return out;
}

TEST(Utf8, EncodesAndDecodesEveryLength) {
  const char32_t samples[] = {U'a', U'\u00E9', U'\u2554', U'\U0001F600', U'\U0010FFFF'};
  for (char32_t c : samples) {
    std::string s;
    AppendUtf8(s, c);
    EXPECT_EQ(DecodeAll(s), std::vector<char32_t>{c});
  }
  std::string bad;
  // A surrogate and a value past U+10FFFF each become U+FFFD, the bytes EF BF BD, so the string
  // ends up six bytes long.
  AppendUtf8(bad, 0xD800);
  AppendUtf8(bad, 0x110000);
  EXPECT_EQ(bad, "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\x01"), "\u2554\u2550\u263A");
}

TEST(Utf8, MalformedSequencesAreDroppedWhole) {
  struct Case {
    const char* bytes;
    std::vector<char32_t> want;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: "\x80a" would
  // be one escape, not a byte and a letter.
  const Case cases[] = {
      {"\x80" "a", {U'a'}},               // stray continuation
      {"\xC3" "a", {U'a'}},               // cut short by ASCII
      {"\xE2\x95" "\xC3\xA9", {U'\u00E9'}},  // cut short by a new lead byte
      {"\xC0\xAF", {}},                   // overlong slash
      {"\xE0\x80\x80", {}},               // overlong NUL
      {"\xED\xA0\x80", {}},               // surrogate
      {"\xF4\x90\x80\x80", {}},           // past U+10FFFF
      {"\xFF" "b", {U'b'}},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeAll(c.bytes), c.want) << c.bytes;
}

}  // namespace
}  // namespace zk::host
