// Small text operations of the run time, used throughout the door.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace zk {

namespace pc {
class Pc;
}

// a to z as A to Z; every other character (code page 437's letters above
// 127 among them) unchanged. The door's one rule for upper case.
constexpr char UpCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr uint8_t UpCase(uint8_t c) { return static_cast<uint8_t>(UpCase(static_cast<char>(c))); }
// A copy with every character through UpCase.
Text UpperStr(const Text& s);
// UpperStr for a text of any length, such as a long path.
std::string UpperString(std::string_view s);

// True when the DOS name designates an existing entry that is neither a
// directory nor a volume label.
bool FileExists(pc::Pc& pc, std::string_view name);

// The decimal text of v: a leading "-" for negatives, no blanks.
Text IntToStr(int32_t v);

// A byte total as a whole number: rounded half away from zero, in decimal
// without a fraction; 0 for a total that rounds to zero from below, not -0.
// A record's total that is no number shows as "NAN", infinities as "INF"
// and "-INF".
Text WholeNumber(double v);

// Leading blanks are skipped, then an optional "+" or "-", then decimal
// digits or "$" and hexadecimal digits (either case). Returns false for the
// empty text, any other character and a value outside the signed 32-bit
// range; value is then 0.
bool TryStrToInt(const Text& s, int32_t& value);
// As TryStrToInt, giving 0 on failure.
int32_t StrToInt(const Text& s);

}  // namespace zk
