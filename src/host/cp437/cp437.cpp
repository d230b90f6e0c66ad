#include "host/cp437/cp437.h"

#include <array>

namespace zk::host {

namespace {

// Glyphs of bytes 00h-1Fh: 00h shows as a blank, the rest as the PC's symbols.
constexpr std::array<char16_t, 32> kLow = {
    u' ',    u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',
};

constexpr char16_t kHouse = u'\u2302';  // 7Fh

// Glyphs of bytes 80h-FFh.
constexpr std::array<char16_t, 128> kHigh = {
    // 80h: accented letters
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    // 90h
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    // A0h
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    // B0h: shades and box drawing
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    // C0h
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    // D0h: box drawing and blocks
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    // E0h: Greek letters and mathematics
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    // F0h
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
};

// Characters that are not a table glyph but that a keyboard or a caller may
// send for one: the Greek letters that code page 437 shows with a look-alike.
struct Alias {
  char32_t c;
  uint8_t byte;
};
constexpr std::array<Alias, 5> kAliases = {{
    {U'\u03B2', 0xE1},  // beta, shown as sharp s
    {U'\u03BC', 0xE6},  // mu, shown as micro sign
    {U'\u2126', 0xEA},  // ohm sign
    {U'\u2208', 0xEE},  // element of, shown as epsilon
    {U'\u2205', 0xED},  // empty set, shown as phi
}};

// UTF-8 of every byte's glyph, built once at compile time for the renderer.
struct Utf8Glyph {
  char bytes[3];
  uint8_t len;
};

constexpr Utf8Glyph EncodeGlyph(char32_t c) {
  Utf8Glyph g{{0, 0, 0}, 0};
  if (c < 0x80) {
    g.bytes[0] = static_cast<char>(c);
    g.len = 1;
  } else if (c < 0x800) {
    g.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    g.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    g.len = 2;
  } else {
    g.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    g.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    g.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    g.len = 3;
  }
  return g;
}

constexpr char32_t Glyph(unsigned byte) {
  if (byte < 0x20) return kLow[byte];
  if (byte == 0x7F) return kHouse;
  if (byte >= 0x80) return kHigh[byte - 0x80];
  return byte;
}

constexpr std::array<Utf8Glyph, 256> BuildGlyphs() {
  std::array<Utf8Glyph, 256> t{};
  for (unsigned b = 0; b < 256; ++b) t[b] = EncodeGlyph(Glyph(b));
  return t;
}

constexpr std::array<Utf8Glyph, 256> kGlyphUtf8 = BuildGlyphs();

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) { return Glyph(byte); }

int UnicodeToCp437(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);  // ASCII, controls and DEL as themselves
  for (unsigned b = 0; b < 0x80; ++b)
    if (kHigh[b] == c) return static_cast<int>(b + 0x80);
  for (unsigned b = 1; b < 0x20; ++b)
    if (kLow[b] == c) return static_cast<int>(b);
  if (c == kHouse) return 0x7F;
  for (const Alias& a : kAliases)
    if (a.c == c) return a.byte;
  return -1;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendCp437AsUtf8(std::string& out, uint8_t byte) {
  const Utf8Glyph& g = kGlyphUtf8[byte];
  out.append(g.bytes, g.len);
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char ch : text) AppendCp437AsUtf8(out, static_cast<uint8_t>(ch));
  return out;
}

bool Utf8Decoder::Feed(uint8_t byte, char32_t& out) {
  if (need_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      value_ = (value_ << 6) | (byte & 0x3F);
      if (--need_ > 0) return false;
      if (value_ < min_ || value_ > 0x10FFFF || (value_ >= 0xD800 && value_ <= 0xDFFF))
        return false;  // overlong, surrogate or out of range: dropped
      out = value_;
      return true;
    }
    need_ = 0;  // cut short: drop it and take this byte afresh
  }
  if (byte < 0x80) {
    out = byte;
    return true;
  }
  if ((byte & 0xE0) == 0xC0) {
    value_ = byte & 0x1F;
    min_ = 0x80;
    need_ = 1;
  } else if ((byte & 0xF0) == 0xE0) {
    value_ = byte & 0x0F;
    min_ = 0x800;
    need_ = 2;
  } else if ((byte & 0xF8) == 0xF0) {
    value_ = byte & 0x07;
    min_ = 0x10000;
    need_ = 3;
  }
  // A stray continuation byte or F8h-FFh starts nothing and is dropped.
  return false;
}

}  // namespace zk::host
