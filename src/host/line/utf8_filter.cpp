#include "host/line/utf8_filter.h"

namespace zk::host {

namespace {

void AppendMapped(std::string& out, char32_t c) {
  int b = UnicodeToCp437(c);
  out.push_back(b < 0 ? kUnmappableChar : static_cast<char>(b));
}

// The length of the sequence a lead byte begins (2 to 4), or 0 for a byte
// that begins none (ASCII, a continuation byte, C0, C1, F5 to FF).
int SequenceLength(uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Whether b may follow the bytes held so far: a continuation byte, and for
// the second byte the ranges that keep out overlong forms, surrogates and
// values beyond U+10FFFF.
bool Continues(const uint8_t* held, int count, uint8_t b) {
  if (b < 0x80 || b > 0xBF) return false;
  if (count != 1) return true;
  switch (held[0]) {
    case 0xE0: return b >= 0xA0;
    case 0xED: return b <= 0x9F;
    case 0xF0: return b >= 0x90;
    case 0xF4: return b <= 0x8F;
    default: return true;
  }
}

char32_t Decoded(const uint8_t* held, int count) {
  static constexpr uint8_t kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t c = held[0] & kLeadMask[count];
  for (int i = 1; i < count; ++i) c = (c << 6) | (held[i] & 0x3F);
  return c;
}

}  // namespace

void Utf8Filter::Outgoing(std::string_view in, std::string& out) {
  if (out_ == Out::Cp437) {
    out.append(in);
    return;
  }
  for (char ch : in) {
    auto b = static_cast<uint8_t>(ch);
    if (b < 0x80) out.push_back(ch);
    else AppendCp437AsUtf8(out, b);
  }
}

void Utf8Filter::IncomingMixed(uint8_t b, std::string& out) {
  if (heldCount_ > 0) {
    if (Continues(held_, heldCount_, b)) {
      held_[heldCount_++] = b;
      if (heldCount_ == heldNeed_) {
        AppendMapped(out, Decoded(held_, heldCount_));
        heldCount_ = 0;
      }
      return;
    }
    // No UTF-8 after all: what was held was code page 437, and b starts afresh.
    out.append(reinterpret_cast<const char*>(held_), static_cast<std::size_t>(heldCount_));
    heldCount_ = 0;
  }
  if (int n = SequenceLength(b)) {
    held_[0] = b;
    heldCount_ = 1;
    heldNeed_ = n;
    return;
  }
  out.push_back(static_cast<char>(b));
}

void Utf8Filter::Incoming(std::string_view in, std::string& out, std::string&) {
  for (char ch : in) {
    if (in_ == In::Mixed) {
      IncomingMixed(static_cast<uint8_t>(ch), out);
      continue;
    }
    char32_t c = 0;
    if (!decoder_.Feed(static_cast<uint8_t>(ch), c)) continue;
    AppendMapped(out, c);
  }
}

}  // namespace zk::host
