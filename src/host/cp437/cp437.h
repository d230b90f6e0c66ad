// Code page 437, the PC's character set, against Unicode, and the UTF-8
// encoding that the sysop's terminal and callers' terminals speak.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zk::host {

// The glyph the PC shows for a byte: the control range 01h-1Fh and 7Fh as
// their screen symbols (smiley, card suits, arrows, house), 00h as a space
// and FFh as a no-break space.
char32_t Cp437ToUnicode(uint8_t byte);

// The byte for a character, or -1 when code page 437 has none. ASCII and the
// control characters 00h-1Fh map to themselves (so typed controls stay
// controls); the screen symbols map back to their bytes as well.
int UnicodeToCp437(char32_t c);

// Appends the UTF-8 form of c (a character outside Unicode gives U+FFFD).
void AppendUtf8(std::string& out, char32_t c);

// Appends the glyph of a code page 437 byte in UTF-8 (never a control byte).
void AppendCp437AsUtf8(std::string& out, uint8_t byte);

// A text of code page 437 bytes as UTF-8 glyphs.
std::string Cp437ToUtf8(std::string_view text);

// Decodes UTF-8 fed one byte at a time. A malformed sequence (a stray
// continuation byte, an overlong form, a surrogate, a value past U+10FFFF,
// or a sequence cut short by a byte that cannot continue it) is dropped as a
// whole; the byte that cut it short starts afresh.
class Utf8Decoder {
 public:
  // Feeds one byte; true when it completes a character, which is put in out.
  bool Feed(uint8_t byte, char32_t& out);
  // A multi-byte character has begun and is not yet complete.
  bool pending() const { return need_ != 0; }
  void Reset() { need_ = 0; }

 private:
  char32_t value_ = 0;
  char32_t min_ = 0;  // smallest value the sequence's length may encode
  int need_ = 0;      // continuation bytes still to come
};

}  // namespace zk::host
