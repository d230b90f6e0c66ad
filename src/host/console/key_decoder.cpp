#include "host/console/key_decoder.h"

#include <array>
#include <climits>
#include <cstdlib>

namespace zk::host {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr std::size_t kMaxParams = 32;

constexpr uint16_t Word(uint8_t scan, uint8_t ascii) {
  return static_cast<uint16_t>((scan << 8) | ascii);
}

// Scan code of the key that types each printable ASCII character on a US PC
// keyboard, 20h to 7Eh.
constexpr std::array<uint8_t, 95> kPrintableScan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

uint8_t ScanOf(uint8_t ascii) { return kPrintableScan[ascii - 0x20]; }

// The key word of an Alt combination with a printable key: letters and
// punctuation give their key's scan code, the digit row its own Alt codes.
uint16_t AltWord(uint8_t ascii) {
  if (ascii == ' ') return Word(0x39, ' ');
  uint8_t scan = ScanOf(ascii);
  if (scan >= 0x02 && scan <= 0x0D) return Word(static_cast<uint8_t>(scan - 0x02 + 0x78), 0);
  return Word(scan, 0);
}

// A control byte as the PC keyboard would type it.
uint16_t ControlWord(uint8_t c) {
  switch (c) {
    case 0x00: return Word(0x03, 0x00);  // Ctrl-@ (Ctrl-2)
    case 0x08: return Word(0x0E, 0x08);  // Backspace
    case 0x09: return Word(0x0F, 0x09);  // Tab
    case 0x0A: return Word(0x24, 0x0A);  // Ctrl-J
    case 0x0D: return Word(0x1C, 0x0D);  // Enter
    case 0x1B: return Word(0x01, 0x1B);  // Esc
    case 0x1C: return Word(0x2B, 0x1C);  // Ctrl-Backslash
    case 0x1D: return Word(0x1B, 0x1D);  // Ctrl-]
    case 0x1E: return Word(0x07, 0x1E);  // Ctrl-^
    case 0x1F: return Word(0x0C, 0x1F);  // Ctrl-_
    case 0x7F: return Word(0x0E, 0x08);  // Backspace as most terminals send it
    default: return Word(ScanOf(static_cast<uint8_t>('a' + c - 1)), c);  // Ctrl-A .. Ctrl-Z
  }
}

// Named keys and their scan codes alone, with Shift, with Ctrl, with Alt.
enum class Key { Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del, F1 };
struct ScanSet {
  uint8_t plain, shift, ctrl, alt;
};
constexpr std::array<ScanSet, 10> kNavScans = {{
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x49, 0x49, 0x84, 0x99},  // PgUp
    {0x51, 0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x52, 0x92, 0xA2},  // Insert
    {0x53, 0x53, 0x93, 0xA3},  // Delete
}};

// Modifier bits of the xterm parameter (value - 1).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

ScanSet FunctionScans(int n) {  // n = 1..12
  if (n <= 10) {
    auto i = static_cast<uint8_t>(n - 1);
    return {static_cast<uint8_t>(0x3B + i), static_cast<uint8_t>(0x54 + i),
            static_cast<uint8_t>(0x5E + i), static_cast<uint8_t>(0x68 + i)};
  }
  return n == 11 ? ScanSet{0x85, 0x87, 0x89, 0x8B} : ScanSet{0x86, 0x88, 0x8A, 0x8C};
}

// Alt wins over Ctrl, and Ctrl over Shift, as in the BIOS keyboard handler.
uint16_t Modified(const ScanSet& s, int mods) {
  if (mods & (kAlt | kMeta)) return Word(s.alt, 0);
  if (mods & kCtrl) return Word(s.ctrl, 0);
  if (mods & kShift) return Word(s.shift, 0);
  return Word(s.plain, 0);
}

uint16_t NavKey(Key k, int mods) { return Modified(kNavScans[static_cast<int>(k)], mods); }
uint16_t FKey(int n, int mods) { return Modified(FunctionScans(n), mods); }

// A named key for the number of a "CSI n ~" sequence, with the Shift that
// the code itself implies. n not a key: 0.
struct Coded {
  bool function;
  int index;  // Key for a navigation key, 1..12 for a function key
  int mods;
};

bool KeyForCode(int code, KeyFlavour flavour, Coded& out) {
  auto nav = [&](Key k) { out = {false, static_cast<int>(k), 0}; return true; };
  auto fn = [&](int n, int mods) { out = {true, n, mods}; return true; };
  switch (code) {
    case 1: case 7: return nav(Key::Home);  // Find (VT220, screen, tmux); rxvt Home
    case 2: return nav(Key::Ins);
    case 3: return nav(Key::Del);
    case 4: case 8: return nav(Key::End);  // Select (VT220, screen, tmux); rxvt End
    case 5: return nav(Key::PgUp);
    case 6: return nav(Key::PgDn);
    case 11: case 12: case 13: case 14: case 15: return fn(code - 10, 0);
    case 17: case 18: case 19: case 20: case 21: return fn(code - 11, 0);
    default: break;
  }
  // F11 upwards: the codes after F12 step over 27 and 30.
  static constexpr std::array<int, 10> kHigh = {23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
  int pos = -1;
  for (int i = 0; i < 10; ++i)
    if (kHigh[i] == code) pos = i;
  if (pos < 0) return false;
  if (flavour == KeyFlavour::Rxvt) return fn(pos + 1, kShift);  // Shift-F1 .. Shift-F10
  if (pos < 2) return fn(pos + 11, 0);  // F11, F12
  return fn(pos - 1, kShift);  // F13.. as Shift-F1 .. Shift-F8
}

// Parses "a;b" parameters; missing ones are 0. A private marker fails.
bool ParseParams(const std::string& p, int& first, int& second) {
  first = second = 0;
  int* cur = &first;
  int fields = 0;
  for (char ch : p) {
    if (ch >= '0' && ch <= '9') {
      if (*cur > 9999) return false;
      *cur = *cur * 10 + (ch - '0');
    } else if (ch == ';') {
      if (++fields > 1) return false;
      cur = &second;
    } else {
      return false;
    }
  }
  return true;
}

int ModsFromParam(int m) { return m > 1 ? m - 1 : 0; }

// The keypad in application mode (SS3 j .. y), with Num Lock on.
bool KeypadWord(uint8_t final, uint16_t& out) {
  struct K {
    char final;
    uint16_t word;
  };
  static constexpr std::array<K, 18> kKeys = {{
      {'M', Word(0x1C, 0x0D)}, {'j', Word(0x37, '*')}, {'k', Word(0x4E, '+')},
      {'l', Word(0x33, ',')},  {'m', Word(0x4A, '-')}, {'n', Word(0x53, '.')},
      {'o', Word(0x35, '/')},  {'p', Word(0x52, '0')}, {'q', Word(0x4F, '1')},
      {'r', Word(0x50, '2')},  {'s', Word(0x51, '3')}, {'t', Word(0x4B, '4')},
      {'u', Word(0x4C, '5')},  {'v', Word(0x4D, '6')}, {'w', Word(0x47, '7')},
      {'x', Word(0x48, '8')},  {'y', Word(0x49, '9')}, {'X', Word(0x0D, '=')},
  }};
  for (const K& k : kKeys)
    if (k.final == final) {
      out = k.word;
      return true;
    }
  return false;
}

}  // namespace

KeyFlavour KeyFlavourForTerm(std::string_view term) {
  return term.substr(0, 4) == "rxvt" ? KeyFlavour::Rxvt : KeyFlavour::Xterm;
}

bool KeyDecoder::TakeKey(uint16_t& keyWord) {
  if (keys_.empty()) return false;
  keyWord = keys_.front();
  keys_.pop_front();
  return true;
}

int64_t KeyDecoder::NextDueNs() const {
  switch (state_) {
    case State::Ground: return INT64_MAX;
    case State::Esc: return escAtNs_ + kEscTimeoutNs;
    default:
      if ((state_ == State::Csi || state_ == State::Ss3) && params_.empty())
        return escAtNs_ + kEscTimeoutNs;  // "Esc [" or "Esc O" alone may be Alt-[ / Alt-O
      return escAtNs_ + kSequenceTimeoutNs;
  }
}

void KeyDecoder::Poll(int64_t nowNs) {
  if (state_ == State::Ground || nowNs < NextDueNs()) return;
  switch (state_) {
    case State::Esc: Emit(ControlWord(kEsc)); break;
    case State::Csi:
      if (params_.empty()) Emit(AltWord('['));
      break;
    case State::Ss3:
      if (params_.empty()) Emit(AltWord('O'));
      break;
    default: break;  // a stalled longer sequence is dropped
  }
  state_ = State::Ground;
}

void KeyDecoder::StartSequence(State s) {
  state_ = s;
  params_.clear();
  overflow_ = false;
}

void KeyDecoder::Feed(uint8_t byte, int64_t nowNs) {
  Poll(nowNs);
  switch (state_) {
    case State::Ground: Ground(byte); break;
    case State::Esc: AfterEsc(byte, nowNs); break;
    case State::Csi: InCsi(byte); break;
    case State::Ss3: InSs3(byte); break;
    case State::LinuxF:
      state_ = State::Ground;
      if (byte >= 'A' && byte <= 'E') Emit(FKey(byte - 'A' + 1, 0));
      else if (byte < 0x20 || byte >= 0x7F) Ground(byte);  // not part of it: taken afresh
      break;
  }
  if (state_ == State::Esc && byte == kEsc) escAtNs_ = nowNs;
}

void KeyDecoder::Ground(uint8_t byte) {
  if (byte >= 0x80 || utf8_.pending()) {
    char32_t c;
    if (!utf8_.Feed(byte, c)) return;
    if (c >= 0x80) {
      int b = UnicodeToCp437(c);
      if (b >= 0) Emit(Word(0, static_cast<uint8_t>(b)));  // characters CP437 lacks: dropped
      return;
    }
    byte = static_cast<uint8_t>(c);  // an ASCII byte that cut a sequence short
  }
  if (byte == kEsc) {
    state_ = State::Esc;
    return;
  }
  if (byte < 0x20 || byte == 0x7F) Emit(ControlWord(byte));
  else Emit(Word(ScanOf(byte), byte));
}

void KeyDecoder::AfterEsc(uint8_t byte, int64_t /*nowNs*/) {
  if (byte == '[') return StartSequence(State::Csi);
  if (byte == 'O') return StartSequence(State::Ss3);
  state_ = State::Ground;
  if (byte > 0x20 && byte < 0x7F) return Emit(AltWord(byte));
  switch (byte) {
    case ' ': return Emit(AltWord(' '));
    case 0x08: case 0x7F: return Emit(Word(0x0E, 0));  // Alt-Backspace
    case 0x09: return Emit(Word(0xA5, 0));              // Alt-Tab
    case 0x0D: return Emit(Word(0x1C, 0));              // Alt-Enter
    default: break;
  }
  // Anything else: the Esc was a key of its own, and this byte starts afresh.
  Emit(ControlWord(kEsc));
  Ground(byte);
}

void KeyDecoder::InCsi(uint8_t byte) {
  if (byte == '[' && params_.empty()) {
    state_ = State::LinuxF;
    return;
  }
  // rxvt's Shift forms end in '$', which is otherwise an intermediate byte.
  bool rxvtShift = byte == '$' && !params_.empty() && params_[0] >= '0' && params_[0] <= '9';
  if (byte >= 0x20 && byte <= 0x3F && !rxvtShift) {
    if (params_.size() < kMaxParams) params_.push_back(static_cast<char>(byte));
    else overflow_ = true;
    return;
  }
  state_ = State::Ground;
  if (rxvtShift || (byte >= 0x40 && byte <= 0x7E)) {
    if (!overflow_) FinishCsi(byte);
    return;
  }
  Ground(byte);  // a byte that cannot be in a sequence: the sequence is dropped
}

void KeyDecoder::InSs3(uint8_t byte) {
  if ((byte >= '0' && byte <= '9') || byte == ';') {
    if (params_.size() < kMaxParams) params_.push_back(static_cast<char>(byte));
    else overflow_ = true;
    return;
  }
  state_ = State::Ground;
  if (byte >= 0x40 && byte <= 0x7E) {
    if (!overflow_) FinishSs3(byte);
    return;
  }
  Ground(byte);
}

// The cursor finals that CSI and SS3 share: A B C D H F.
bool KeyDecoder::EmitCursorKey(uint8_t final, int mods) {
  Key k;
  switch (final) {
    case 'A': k = Key::Up; break;
    case 'B': k = Key::Down; break;
    case 'C': k = Key::Right; break;
    case 'D': k = Key::Left; break;
    case 'H': k = Key::Home; break;
    case 'F': k = Key::End; break;
    default: return false;
  }
  Emit(NavKey(k, mods));
  return true;
}

// rxvt's arrows with a modifier as lower-case finals a b c d.
bool KeyDecoder::EmitRxvtArrow(uint8_t final, int mods) {
  if (final < 'a' || final > 'd') return false;
  return EmitCursorKey(static_cast<uint8_t>(final - 'a' + 'A'), mods);
}

void KeyDecoder::FinishCsi(uint8_t final) {
  int a, b;
  if (!ParseParams(params_, a, b)) return;  // private or malformed: not a key
  int mods = ModsFromParam(b);
  if (EmitCursorKey(final, mods) || EmitRxvtArrow(final, kShift)) return;  // rxvt: Shift-arrows
  switch (final) {
    case 'P': case 'Q': case 'R': case 'S':
      // CSI 1;m P..S: modified F1-F4. A bare CSI P is a delete-character
      // reply, never a key.
      if (b == 0) return;
      return Emit(FKey(final - 'P' + 1, mods));
    case 'Z': return Emit(Word(0x0F, 0));  // Shift-Tab
    case '~': case '$': case '^': case '@': {
      Coded k;
      if (!KeyForCode(a, flavour_, k)) return;
      int m = k.mods | mods;
      if (final == '$') m |= kShift;
      if (final == '^') m |= kCtrl;
      if (final == '@') m |= kCtrl | kShift;
      return Emit(k.function ? FKey(k.index, m) : NavKey(static_cast<Key>(k.index), m));
    }
    default: return;  // not a key: dropped
  }
}

void KeyDecoder::FinishSs3(uint8_t final) {
  int a, b;
  if (!ParseParams(params_, a, b)) return;
  // Old xterms put the modifier straight after SS3 (SS3 2 P); newer ones as
  // a second parameter.
  int mods = ModsFromParam(b != 0 ? b : a);
  uint16_t w;
  if (EmitCursorKey(final, mods) || EmitRxvtArrow(final, kCtrl)) return;  // rxvt: Ctrl-arrows
  switch (final) {
    case 'P': case 'Q': case 'R': case 'S': return Emit(FKey(final - 'P' + 1, mods));
    default:
      if (KeypadWord(final, w)) Emit(w);
      return;
  }
}

}  // namespace zk::host
