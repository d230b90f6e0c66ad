/*
 * Turns key words and characters into readable names, and extended key names back into key words.
 * A key word is split into its low byte, the character, and its high byte, the scan code; a
 * nonzero character decides the name, and otherwise the scan code indexes a table built at compile
 * time. The reverse lookup searches the same table, so both directions agree. Codes without a name
 * still give text, with the code in hex.
 */
#include "platform/key_names.h"

#include <array>
#include <cstdio>

#include "platform/bios.h"

namespace zk::pc {

namespace {

// The names of the extended keys, by scan code.
constexpr std::array<const char*, 256> MakeScanNames() {
  // Every entry starts null, and null marks a scan code without a name; both lookups test for it
  // before using the entry.
  std::array<const char*, 256> n{};
  constexpr const char* kF[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"};
  constexpr const char* kShiftF[] = {"Shift-F1", "Shift-F2", "Shift-F3", "Shift-F4", "Shift-F5",
                                     "Shift-F6", "Shift-F7", "Shift-F8", "Shift-F9", "Shift-F10"};
  constexpr const char* kCtrlF[] = {"Ctrl-F1", "Ctrl-F2", "Ctrl-F3", "Ctrl-F4", "Ctrl-F5",
                                    "Ctrl-F6", "Ctrl-F7", "Ctrl-F8", "Ctrl-F9", "Ctrl-F10"};
  constexpr const char* kAltF[] = {"Alt-F1", "Alt-F2", "Alt-F3", "Alt-F4", "Alt-F5",
                                   "Alt-F6", "Alt-F7", "Alt-F8", "Alt-F9", "Alt-F10"};
  // Each modifier has its own run of ten codes: i = 2 puts "F3" at 3Dh and "Shift-F3" at 56h. F11
  // and F12 lie outside these runs.
  for (int i = 0; i < 10; ++i) {
    n[0x3B + i] = kF[i];
    n[0x54 + i] = kShiftF[i];
    n[0x5E + i] = kCtrlF[i];
    n[0x68 + i] = kAltF[i];
  }
  n[0x85] = "F11", n[0x86] = "F12", n[0x87] = "Shift-F11", n[0x88] = "Shift-F12";
  n[0x89] = "Ctrl-F11", n[0x8A] = "Ctrl-F12", n[0x8B] = "Alt-F11", n[0x8C] = "Alt-F12";

  // Alt and a letter or a digit: the scan code of the key it is on.
  constexpr const char* kAltTop[] = {"Alt-Q", "Alt-W", "Alt-E", "Alt-R", "Alt-T",
                                     "Alt-Y", "Alt-U", "Alt-I", "Alt-O", "Alt-P"};
  constexpr const char* kAltHome[] = {"Alt-A", "Alt-S", "Alt-D", "Alt-F", "Alt-G",
                                      "Alt-H", "Alt-J", "Alt-K", "Alt-L"};
  constexpr const char* kAltBottom[] = {"Alt-Z", "Alt-X", "Alt-C", "Alt-V", "Alt-B", "Alt-N", "Alt-M"};
  constexpr const char* kAltDigit[] = {"Alt-1", "Alt-2", "Alt-3", "Alt-4", "Alt-5", "Alt-6",
                                       "Alt-7", "Alt-8", "Alt-9", "Alt-0", "Alt--", "Alt-="};
  // Codes follow the key's place on the keyboard, not the alphabet: Alt-A is 1Eh and Alt-S 1Fh.
  // Each bound must match the length of its list.
  for (int i = 0; i < 10; ++i) n[0x10 + i] = kAltTop[i];
  for (int i = 0; i < 9; ++i) n[0x1E + i] = kAltHome[i];
  for (int i = 0; i < 7; ++i) n[0x2C + i] = kAltBottom[i];
  for (int i = 0; i < 12; ++i) n[0x78 + i] = kAltDigit[i];
  n[0x01] = "Alt-Esc", n[0x0E] = "Alt-Backspace", n[0x0F] = "Shift-Tab", n[0x1A] = "Alt-[";
  n[0x1B] = "Alt-]", n[0x1C] = "Alt-Enter", n[0x27] = "Alt-;", n[0x28] = "Alt-'", n[0x29] = "Alt-`";
  n[0x2B] = "Alt-\\", n[0x33] = "Alt-,", n[0x34] = "Alt-.", n[0x35] = "Alt-/", n[0xA5] = "Alt-Tab";
  n[0x03] = "Ctrl-@";

  // The cursor block, plain, with Ctrl and with Alt.
  n[0x47] = "Home", n[0x48] = "Up", n[0x49] = "PgUp", n[0x4B] = "Left", n[0x4D] = "Right";
  n[0x4F] = "End", n[0x50] = "Down", n[0x51] = "PgDn", n[0x52] = "Ins", n[0x53] = "Del";
  n[0x77] = "Ctrl-Home", n[0x8D] = "Ctrl-Up", n[0x84] = "Ctrl-PgUp", n[0x73] = "Ctrl-Left";
  n[0x74] = "Ctrl-Right", n[0x75] = "Ctrl-End", n[0x91] = "Ctrl-Down", n[0x76] = "Ctrl-PgDn";
  n[0x92] = "Ctrl-Ins", n[0x93] = "Ctrl-Del";
  n[0x97] = "Alt-Home", n[0x98] = "Alt-Up", n[0x99] = "Alt-PgUp", n[0x9B] = "Alt-Left";
  n[0x9D] = "Alt-Right", n[0x9F] = "Alt-End", n[0xA0] = "Alt-Down", n[0xA1] = "Alt-PgDn";
  n[0xA2] = "Alt-Ins", n[0xA3] = "Alt-Del";
  return n;
}

constexpr std::array<const char*, 256> kScanNames = MakeScanNames();

}  // namespace

std::string CharKeyName(uint8_t ch) {
  // These cases come before the Ctrl range below, which would otherwise name 08h "Ctrl-H" and 0Dh
  // "Ctrl-M".
  switch (ch) {
    case 0x08: return "Backspace";
    case 0x09: return "Tab";
    case 0x0D: return "Enter";
    case 0x1B: return "Esc";
    case 0x20: return "Space";
    case 0x7F: return "Ctrl-Backspace";
    case 0x1C: return "Ctrl-\\";
    case 0x1D: return "Ctrl-]";
    case 0x1E: return "Ctrl-^";
    case 0x1F: return "Ctrl-_";
    default: break;
  }
  // 01h gives "Ctrl-A", 03h "Ctrl-C" and 1Ah "Ctrl-Z".
  if (ch >= 0x01 && ch <= 0x1A) return std::string("Ctrl-") + static_cast<char>('A' + ch - 1);
  if (ch > 0x20 && ch < 0x7F) return std::string(1, static_cast<char>(ch));
  // Left for here are 00h and the bytes from 80h up: 80h becomes "Char 80h".
  char text[16];
  std::snprintf(text, sizeof text, "Char %02Xh", ch);
  return text;
}

std::string KeyName(uint16_t keyWord) {
  const auto ch = static_cast<uint8_t>(keyWord & 0xFF);
  const auto scan = static_cast<uint8_t>(keyWord >> 8);
  // The scan code is ignored once there is a character: 1C0Dh is "Enter", while 1C00h is
  // "Alt-Enter".
  if (ch != 0) return CharKeyName(ch);
  if (kScanNames[scan]) return kScanNames[scan];
  char text[16];
  std::snprintf(text, sizeof text, "Key %02Xh", scan);
  return text;
}

std::optional<uint16_t> ExtendedKeyWord(std::string_view name) {
  // The match is exact, including case. Names that come from characters, such as "Enter" or
  // "Ctrl-A", are not in the table and give nullopt.
  for (int scan = 0; scan < 256; ++scan)
    if (kScanNames[scan] && name == kScanNames[scan]) return ExtendedKey(static_cast<uint8_t>(scan));
  return std::nullopt;
}

}  // namespace zk::pc
