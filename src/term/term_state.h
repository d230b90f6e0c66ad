// Terminal I/O's run-wide state: tracked cursor, ANSI interpreter, colour codes, key loop flags, time readings.
#pragma once

#include <array>
#include <cstdint>

#include "platform/text.h"

namespace zk {

enum class CursorKey : uint8_t { None, Up, Down, Left, Right, Home, End };

// Which cursor key came in during the latest pass of the key loop.
struct CursorFlagSet {
  bool Up = false, Down = false, Left = false, Right = false, Home = false, End = false;
  void Clear() { *this = CursorFlagSet{}; }
  void Set(CursorKey k) {
    Up = Up || k == CursorKey::Up;
    Down = Down || k == CursorKey::Down;
    Left = Left || k == CursorKey::Left;
    Right = Right || k == CursorKey::Right;
    Home = Home || k == CursorKey::Home;
    End = End || k == CursorKey::End;
  }
  bool Any() const { return Up || Down || Left || Right || Home || End; }
};

// A caller's key held back for a later pass, with the cursor key it stood for.
struct HeldKey {
  uint8_t key = 0;
  CursorKey cursor = CursorKey::None;
};

// The words of the latest SplitWords: the first word and up to 20 more in
// slots 1 to 20 (slot 0 unused).
struct WordTableRecord {
  static constexpr std::size_t kMaxWords = 20;
  static constexpr std::size_t kMaxWordLength = 100;
  Text FirstWord;
  uint8_t Count = 0;
  std::array<Text, kMaxWords + 1> Words;
};

inline constexpr int64_t kNoQuietTick = -1;
inline constexpr std::size_t kDisplayBufferSize = 10000;  // the text file display's read buffer
inline constexpr uint8_t kDefaultFileMode = 0x02;         // read and write, compatibility mode

// The shared-open text device: its operations are installed once at
// start-up, with the end-of-file mark (a Ctrl-Z written when a file opened
// for output is closed) switched off.
struct SharedTextDevice {
  bool Installed = false;
  bool EndOfFileMark = true;
};

struct TermState {
  // ---- Output pipeline ----
  // The tracked cursor, in screen coordinates (the status rows included).
  uint8_t CursorCol = 1;
  uint8_t CursorRow = 1;
  uint8_t ScreenRows = 25;  // the screen's last row, taken at start-up

  // ---- Local ANSI interpreter ----
  uint8_t AnsiState = 0;  // 0 plain text, 1 ESC seen, 2 collecting parameters
  Text AnsiParams;        // digits and ";" since ESC "[", at most kAnsiParamsMax
  uint8_t AnsiSavedCol = 0;  // console cursor saved by ESC[s, window coordinates;
  uint8_t AnsiSavedRow = 0;  // 0 until the first save

  // ---- Colour codes ----
  Text GraphicsMode = "ASC";  // "ANS" or "ASC"
  char LastBackground = 0;    // background digit last sent to the caller; 0 and ' ' match none
  uint8_t VisibleCount = 0;   // characters the latest PrintColour wrote
  uint8_t LineCount = 0;      // lines shown since the last page prompt

  // ---- Time accounting ----
  // Tick readings, taken by door start-up.
  int32_t RunStartTick = 0;
  int32_t StatusTick = 0;
  int32_t LastKeyTick = 0;
  bool TimeWarningShown = false;
  // What the status line's time and memory fields show, as their values
  // were when last drawn (minutes left, kilobytes free; -1: not drawn), so
  // that the key loop sleeps until they can next change, and their texts,
  // formatted again only when the value changes (empty: not drawn).
  int32_t StatusShownMinutes = -1;
  int32_t StatusShownKb = -1;
  Text StatusTimeText;
  Text StatusMemoryText;

  // ---- Key loop ----
  CursorFlagSet CursorFlags;      // the cursor key of the latest pass
  bool InputInterrupted = false;  // a sysop key took over the screen in the latest pass
  bool LastKeyLocal = false;      // the latest key came from the local keyboard
  bool ChatActive = false;        // the built-in chat runs
  // The sysop's menu runs: passes take no caller's key (they wait in the
  // port's receive ring), the carrier and the limits are still looked at.
  bool LocalKeysOnly = false;
  // Caller's keys taken from the port but not yet returned: one that came in
  // the same pass as a local key, or the character after a lone ESC. The
  // next passes return them, oldest first.
  std::array<HeldKey, 2> HeldCallerKeys{};
  uint8_t HeldCallerCount = 0;
  // After a pass that found nothing: the tick count at which a time check
  // can next change, so that the next pass may let the PC sleep until then.
  int64_t QuietUntilTick = kNoQuietTick;

  // ---- Line input and prompts ----
  bool DisplayStop = false;  // the text file display is to stop
  WordTableRecord WordTable;

  // ---- Text file display ----
  std::array<uint8_t, kDisplayBufferSize> DisplayBuffer{};
  uint8_t FileMode = kDefaultFileMode;  // access and sharing byte of the next text-file open
  SharedTextDevice SharedDevice;
};

}  // namespace zk
