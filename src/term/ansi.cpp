/*
 * Interprets the local screen's ANSI stream one character at a time. AnsiFeed is the entry: it
 * writes plain characters, collects parameter text in TermState after ESC and "[", and hands the
 * final character to Perform. Perform and its helpers take the numbers off the front of that text
 * through AnsiNextParam, so the order of their reads decides what each number means.
 */
#include "term/ansi.h"

#include <algorithm>

#include "term/output.h"

namespace zk {

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kFormFeed = 12;
constexpr int kAnsiRows = 25;  // screen sizes, applied to window coordinates
constexpr int kAnsiCols = 80;
constexpr uint8_t kNormalAttr = 0x07;
constexpr uint8_t kBright = 0x08;
constexpr uint8_t kBlink = 0x80;

// The low 8 bits of the next parameter, 0 read as 1.
int NextCount(TermContext& r) {
  // A parameter of 256 keeps only its low byte, 0, and so also counts as 1.
  int n = static_cast<uint8_t>(AnsiNextParam(r));
  return n == 0 ? 1 : n;
}

// Parameters apply from left to right, each to the attribute the one before it left: 1;31 on 0x07
// gives 0x0F, then 0x0C.
void SelectGraphicRendition(TermContext& r) {
  pc::Console& con = r.pc.console();
  while (!r.term.AnsiParams.empty()) {
    const uint8_t v = static_cast<uint8_t>(AnsiNextParam(r));
    uint8_t a = con.CurrentAttr();
    if (v == 0) {
      a = kNormalAttr;
    } else if (v == 1) {
      a |= kBright;
    } else if (v == 5) {
      a |= kBlink;
    } else if (v == 7) {
      a &= static_cast<uint8_t>(~kBright);
      // Swaps the two three-bit colours and keeps blink; bright is already off. 0x1E has become
      // 0x16 and ends as 0x61.
      a = static_cast<uint8_t>((a & 0x88) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
    } else if (v >= 30 && v <= 37) {
      a = static_cast<uint8_t>((a & 0xF8) | kAnsiToPcColour[v - 30]);
    } else if (v >= 40 && v <= 47) {
      a = static_cast<uint8_t>((a & 0x8F) | (kAnsiToPcColour[v - 40] << 4));
    }
    con.SetAttr(a);
  }
}

void EraseDisplay(TermContext& r) {
  while (!r.term.AnsiParams.empty())
    if (AnsiNextParam(r) == 2) ClearOutputWindow(r);
}

// Carries out the sequence ended by c; any other final character does nothing.
void Perform(TermContext& r, uint8_t c) {
  pc::Console& con = r.pc.console();
  TermState& t = r.term;
  const int x = con.WhereX();
  const int y = con.WhereY();
  switch (c) {
    case 'H':
    case 'f': {
      // The row must be read before the column: 10;200 gives row 10 and column 80 after the
      // limits.
      int row = static_cast<uint8_t>(AnsiNextParam(r));
      int col = static_cast<uint8_t>(AnsiNextParam(r));
      row = row == 0 ? 1 : std::min(row, kAnsiRows);
      col = col == 0 ? 1 : std::min(col, kAnsiCols);
      con.GotoXY(col, row);
      return;
    }
    case 'A': con.GotoXY(x, std::max(y - NextCount(r), 1)); return;
    case 'B': con.GotoXY(x, std::min(y + NextCount(r), kAnsiRows)); return;
    case 'C': con.GotoXY(std::min(x + NextCount(r), kAnsiCols), y); return;
    case 'D': con.GotoXY(std::max(x - NextCount(r), 1), y); return;
    case 'J': EraseDisplay(r); return;
    case 'K': con.ClrEol(); return;
    case 'm':
      // Parameters left unread here are discarded by AnsiFeed once Perform returns.
      if (!r.door.DoorConfig.LocalIgnoreColourOn()) SelectGraphicRendition(r);
      return;
    case 's':
      t.AnsiSavedCol = static_cast<uint8_t>(x);
      t.AnsiSavedRow = static_cast<uint8_t>(y);
      return;
    case 'u': con.GotoXY(t.AnsiSavedCol, t.AnsiSavedRow); return;
    default: return;
  }
}

}  // namespace

void ClearOutputWindow(TermContext& r) {
  r.pc.console().ClrScr();
  r.term.CursorCol = 1;
  r.term.CursorRow = WindowTopRow(r);
  r.term.LineCount = 0;
}

// The list 12;5 returns 12 and leaves 5, while ;5 returns 0 and leaves 5. A call shortens a list
// that is not empty, which is what ends the loops in SelectGraphicRendition and EraseDisplay.
int16_t AnsiNextParam(TermContext& r) {
  Text& p = r.term.AnsiParams;
  std::size_t i = 0;
  uint16_t value = 0;  // kept to 16 bits, as the parameter is
  while (i < p.size() && p[i] >= '0' && p[i] <= '9') {
    value = static_cast<uint16_t>(value * 10 + (p[i] - '0'));
    ++i;
  }
  // Drop the number and the character that stopped it.
  p = p.Sub(i + 1, Text::kCapacity);
  return static_cast<int16_t>(value);
}

void AnsiFeed(TermContext& r, uint8_t c) {
  TermState& t = r.term;
  switch (t.AnsiState) {
    case kAnsiPlain:
      if (c == kEsc)
        t.AnsiState = kAnsiEscSeen;
      else if (c == kFormFeed)
        ClearOutputWindow(r);
      else
        r.pc.console().WriteChar(c);
      return;
    case kAnsiEscSeen:
      if (c == '[') {
        t.AnsiState = kAnsiCollecting;
        t.AnsiParams = Text();
      } else {
        t.AnsiState = kAnsiPlain;
      }
      return;
    default:
      if ((c >= '0' && c <= '9') || c == ';') {
        // Characters beyond the limit are dropped but the sequence stays open: 1;37;44;5;7 loses
        // its final 7 and still waits for the closing letter.
        if (t.AnsiParams.size() < kAnsiParamsMax) t.AnsiParams += static_cast<char>(c);
        return;
      }
      // Perform needs the collected parameters, so they are emptied only afterwards.
      Perform(r, c);
      t.AnsiState = kAnsiPlain;
      t.AnsiParams = Text();
      return;
  }
}

}  // namespace zk
