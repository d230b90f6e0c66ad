/*
 * Converts text to upper case and between numbers and their decimal or $-prefixed hexadecimal
 * form. Results come back as Text, except that UpperString works piecewise to handle input longer
 * than a Text holds.
 */
#include "platform/text_ops.h"

#include <cmath>
#include <cstdio>

namespace zk {

Text UpperStr(const Text& s) {
  Text u = s;
  for (std::size_t i = 0; i < u.size(); ++i)
    u[i] = UpCase(u[i]);
  return u;
}

std::string UpperString(std::string_view s) {
  std::string out;
  // 600 bytes pass through as pieces of 255, 255 and 90.
  for (std::size_t at = 0; at < s.size(); at += Text::kCapacity)
    out += UpperStr(Text(s.substr(at, Text::kCapacity))).view();
  return out;
}

Text IntToStr(int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v));
  return Text(buf);
}

Text WholeNumber(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  char buf[400];  // room for the largest double's 309 digits
  // round takes halves away from zero, so 2.5 gives 3. Adding 0.0 turns a negative zero into a
  // plain one: -0.3 prints as 0, not -0.
  std::snprintf(buf, sizeof buf, "%.0f", std::round(v) + 0.0);
  return Text(std::string_view(buf));
}

bool TryStrToInt(const Text& s, int32_t& value) {
  // Set first, so every failing return leaves 0 behind; StrToInt relies on this.
  value = 0;
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  unsigned base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == s.size()) return false;  // no digits
  // Magnitude up to 2^31, which only a negative value may reach.
  const uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
  uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    magnitude = magnitude * base + d;
    // Checking after each digit keeps the magnitude far from overflowing 64 bits, however long the
    // input is.
    if (magnitude > limit) return false;
  }
  // Negating in 64 bits lets 2^31 become the lowest int32_t without overflow.
  value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
  return true;
}

int32_t StrToInt(const Text& s) {
  int32_t v;
  TryStrToInt(s, v);
  return v;
}

}  // namespace zk
