/*
 * Feeds tables of literal inputs to the text helpers and compares the exact results: decimal and $
 * hexadecimal parsing, integer and whole-number formatting, and upper-casing.
 */
#include "platform/text_ops.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zk {
namespace {

TEST(TextOps, StrToInt) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"7", true, 7},
      {" 7", true, 7},
      {"   +7", true, 7},
      {"$07", true, 7},
      {"$3f8", true, 0x3F8},
      {"$3F8", true, 0x3F8},
      {"-1", true, -1},
      {"-$10", true, -16},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"$80000000", false, 0},
      {"99999999999", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"abc", false, 0},
      {"7 ", false, 0},
      {"1a", false, 0},
      {"$1g", false, 0},
      {"+-1", false, 0},
  };
  for (const Case& c : cases) {
    // Starts at 99 so that a refused text must be seen to store 0: "7 " has to return false and
    // still overwrite v.
    int32_t v = 99;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    EXPECT_EQ(StrToInt(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(TextOps, IntToStrAndUpperStr) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-45), "-45");
  EXPECT_EQ(IntToStr(INT32_MIN), "-2147483648");
  // The byte \x82 lies outside ASCII and must pass through unchanged.
  EXPECT_EQ(UpperStr("c:\\bbs\\config.3 \x82z"), "C:\\BBS\\CONFIG.3 \x82Z");
}

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. A result of zero carries no sign,
// and neither does a NaN: -0.4 gives 0.
TEST(TextOps, WholeNumberOfAByteTotal) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {0, "0"},          {1234567.0, "1234567"}, {2.5, "3"},        {-2.5, "-3"},
      {0.49, "0"},       {-0.4, "0"},            {-0.0, "0"},       {1e15, "1000000000000000"},
      {std::nan(""), "NAN"}, {-std::nan(""), "NAN"}, {HUGE_VAL, "INF"}, {-HUGE_VAL, "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(WholeNumber(c.v), c.text) << c.v;
  // The largest total is 309 digits: the text keeps its first 255.
  EXPECT_EQ(WholeNumber(1.7e308).size(), Text::kCapacity);
}

}  // namespace
}  // namespace zk
