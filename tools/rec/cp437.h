// Code page 437 and UTF-8: the records tool shows record texts as UTF-8
// strings and takes new values in UTF-8. Bytes 0 to 127 are ASCII (control
// characters stay control characters, so JSON shows them as \u escapes);
// bytes 128 to 255 are the PC's graphic characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zk::rec {

std::string Cp437ToUtf8(std::string_view bytes);
// Empty when the text holds a character that code page 437 lacks (or is not
// valid UTF-8).
std::optional<std::string> Utf8ToCp437(std::string_view utf8);

}  // namespace zk::rec
