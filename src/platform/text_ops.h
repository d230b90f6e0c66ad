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

// A copy with a to z turned into A to Z; every other character unchanged.
Text UpperStr(const Text& s);
// UpperStr for a text of any length, such as a long path.
std::string UpperString(std::string_view s);

// True when the DOS name designates an existing entry that is neither a
// directory nor a volume label.
bool FileExists(pc::Pc& pc, std::string_view name);

// The decimal text of v: a leading "-" for negatives, no blanks.
Text IntToStr(int32_t v);

// Leading blanks are skipped, then an optional "+" or "-", then decimal
// digits or "$" and hexadecimal digits (either case). Returns false for the
// empty text, any other character and a value outside the signed 32-bit
// range; value is then 0.
bool TryStrToInt(const Text& s, int32_t& value);
// As TryStrToInt, giving 0 on failure.
int32_t StrToInt(const Text& s);

}  // namespace zk
