#include "term/output.h"

#include "screen/video.h"
#include "serial/port_layer.h"
#include "serial/uart_service.h"
#include "term/ansi.h"
#include "term/byte_scan.h"
#include "term/key_loop.h"

namespace zk {

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;

// What PrintDirect moves the tracked cursor for rather than writing.
constexpr bool IsCursorControl(uint8_t c) { return c == kLineFeed || c == kCarriageReturn || c == kBackspace; }
// A word of text without a byte below this holds no cursor control.
constexpr uint8_t kAboveCursorControls = kCarriageReturn + 1;
static_assert(kBackspace < kAboveCursorControls && kLineFeed < kAboveCursorControls);

// One byte onto the caller's port, once the ring has room for it.
void QueueByte(TermContext& r, PortRecord* port, uint8_t c) {
  while (!PortCanWrite(r, port)) {
    EndRunIfDue(r);
    r.pc.NoteCheck();
  }
  PortWriteChar(r, port, c);
}

void QueueRemote(TermContext& r, const Text& s) {
  PortRecord* port = r.door.CallerPort;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const uint8_t c = s.byte(i);
    // A bare backspace only moves the cursor, so the blank wipes the cell. kEraseOne becomes seven
    // bytes here; from column 5 the cursor swings between 4 and 5 and ends at 4, one character
    // erased.
    if (c == kBackspace) {
      QueueByte(r, port, kBackspace);
      QueueByte(r, port, ' ');
      QueueByte(r, port, kBackspace);
    } else {
      QueueByte(r, port, c);
    }
  }
}

}  // namespace

bool RemoteRun(TermContext& r) { return !r.door.DoorInfo.LocalModeOn() && r.door.CallerPort != nullptr; }

uint8_t WindowTopRow(TermContext& r) {
  return r.door.DoorInfo.StatusLineOnOn() ? kStatusLineRows + 1 : 1;
}

void SendRemote(TermContext& r, const Text& s) {
  if (RemoteRun(r)) QueueRemote(r, s);
  if (r.door.DoorInfo.CaptureOnOn()) r.door.Capture.Write(r.pc, s.view());
}

namespace {

// The text through the local ANSI interpreter; the tracked cursor follows.
void ShowLocal(TermContext& r, const Text& s) {
  for (std::size_t i = 0; i < s.size(); ++i) AnsiFeed(r, s.byte(i));
  pc::Console& con = r.pc.console();
  r.term.CursorCol = static_cast<uint8_t>(con.WhereX());
  // WhereY counts from the top of the window: with the status line shown, window row 1 is screen
  // row 1 + 3 - 1 = 3.
  r.term.CursorRow = static_cast<uint8_t>(con.WhereY() + WindowTopRow(r) - 1);
}

}  // namespace

void Print(TermContext& r, const Text& s) {
  SendRemote(r, s);
  ShowLocal(r, s);
}

void PrintLocalLn(TermContext& r, const Text& s) {
  if (r.pc.console().WhereX() != 1) ShowLocal(r, "\r\n");
  ShowLocal(r, s + "\r\n");
}

void PrintLn(TermContext& r, const Text& s) {
  Print(r, s + "\r\n");
}

void EraseChars(TermContext& r, uint8_t count) {
  pc::Console& con = r.pc.console();
  for (uint8_t i = 0; i < count; ++i) {
    con.Write(kEraseOne);
    SendRemote(r, kEraseOne);
  }
  r.term.CursorCol = static_cast<uint8_t>(con.WhereX());
}

void PrintDirect(TermContext& r, const Text& s) {
  SendRemote(r, s);
  TermState& t = r.term;
  pc::Console& con = r.pc.console();
  for (std::size_t i = 0; i < s.size(); ++i) {
    const uint8_t c = s.byte(i);
    if (c == kLineFeed) {
      // A carriage return has already started the next row.
    } else if (c == kCarriageReturn) {
      ++t.CursorRow;
      t.CursorCol = 1;
    } else if (c == kBackspace) {
      if (t.CursorCol > 1) {
        --t.CursorCol;
        VideoWriteAt(r, " ", t.CursorRow, t.CursorCol, con.CurrentAttr());
      }
    } else {
      // The plain characters up to the next control or the row's end, in
      // one write to the screen.
      // Below the last row every character scrolls: one at a time there.
      const std::size_t room = t.CursorRow > t.ScreenRows
                                   ? 1
                                   : static_cast<std::size_t>(pc::kScreenCols + 1 - std::min<int>(t.CursorCol, pc::kScreenCols));
      const std::size_t end = FindFirstByte(
          s.data(), i + 1, std::min(s.size(), i + room),
          [](uint64_t w) { return AnyByteBelow(w, kAboveCursorControls); }, IsCursorControl);
      VideoWriteAt(r, s.view().substr(i, end - i), t.CursorRow, t.CursorCol, con.CurrentAttr());
      t.CursorCol = static_cast<uint8_t>(t.CursorCol + (end - i));
      i = end - 1;
    }
    if (t.CursorCol > pc::kScreenCols) {
      t.CursorCol = 1;
      ++t.CursorRow;
    }
    if (t.CursorRow > t.ScreenRows) {
      t.CursorRow = t.ScreenRows;
      t.CursorCol = 1;
      con.ScrollUp();
    }
  }
}

}  // namespace zk
