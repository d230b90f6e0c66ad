#include "term/colour_codes.h"

#include "platform/text_ops.h"
#include "term/ansi.h"
#include "term/byte_scan.h"
#include "term/output.h"
#include "term/prompts.h"

namespace zk {

namespace {

constexpr uint8_t kCursorHiddenStart = 0x20;  // start-line bit 5 hides the cursor
constexpr uint8_t kCursorStart = 6;
constexpr uint8_t kCursorEnd = 7;
// Matches no digit, so the next background code is sent even if unchanged; the leading 0 of its
// sequence is what ends bright.
constexpr char kBrightReset = ' ';  // LastBackground after a bright foreground
constexpr const char* kClearWord = "@CLS@";
constexpr const char* kClearScreen = "\x1b[2J";

// Sequences for background digits 0-7 and foreground digits 0-F.
constexpr const char* kBackgroundSeq[8] = {
    "\x1b[0m",       "\x1b[0;34;44m", "\x1b[0;34;42m", "\x1b[0;34;46m",
    "\x1b[0;34;41m", "\x1b[0;34;45m", "\x1b[0;34;43m", "\x1b[0;34;47m",
};
constexpr const char* kForegroundSeq[16] = {
    "\x1b[30m",   "\x1b[34m",   "\x1b[32m",   "\x1b[36m",   "\x1b[31m",   "\x1b[35m",
    "\x1b[33m",   "\x1b[37m",   "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
    "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[0;1m",
};

// Must run before ForegroundStep: each sequence from digit 1 up also sets the foreground to 34,
// which the foreground digit then replaces.
void BackgroundStep(TermContext& r, char b) {
  TermState& t = r.term;
  if (b == t.LastBackground || b < '0' || b > '7') return;
  t.LastBackground = b;
  SendRemote(r, kBackgroundSeq[b - '0']);
  r.pc.console().TextBackground(static_cast<uint8_t>(b - '0'));
}

void ForegroundStep(TermContext& r, char f) {
  int n;
  if (f >= '0' && f <= '9')
    n = f - '0';
  else if (f >= 'A' && f <= 'F')
    n = f - 'A' + 10;
  else
    return;
  if (n >= 8) r.term.LastBackground = kBrightReset;
  r.pc.console().TextColor(static_cast<uint8_t>(n));
  SendRemote(r, kForegroundSeq[n]);
}

// The @-word starting at s[p]: "@", then characters in capitals up to and
// including the next "@" or blank. Returns the position after it.
std::size_t AtWord(TermContext& r, const Text& s, std::size_t p) {
  Text word = "@";
  std::size_t i = p + 1;
  while (i < s.size()) {
    const char c = UpCase(s[i++]);
    word += c;
    if (c == '@' || c == ' ') break;
  }
  const std::string_view w = word.view();
  // Cuts the word at its first colon: "@cls:a@" becomes "@CLS:A@", then "@CLS@", and so clears the
  // screens.
  if (w.find(":A") != std::string_view::npos || w.find(":B") != std::string_view::npos) {
    word.Truncate(w.find(':'));
    word += '@';
  }
  if (word == kClearWord) {
    ClearOutputWindow(r);
    SendRemote(r, kClearScreen);
  } else {
    r.term.VisibleCount = static_cast<uint8_t>(r.term.VisibleCount + word.size());
    PrintDirect(r, word);
  }
  return i;
}

}  // namespace

void HideCursor(TermContext& r) {
  pc::Regs regs;
  regs.set_ah(0x01);
  regs.cx = kCursorHiddenStart << 8;
  r.pc.Int10(regs);
}

void ShowCursor(TermContext& r) {
  pc::Regs regs;
  regs.set_ah(0x01);
  regs.cx = static_cast<uint16_t>((kCursorStart << 8) | kCursorEnd);
  r.pc.Int10(regs);
}

void PlaceCursor(TermContext& r, uint8_t col, uint8_t row) {
  pc::Regs regs;
  regs.set_ah(0x02);
  regs.set_bh(0);
  // DH takes the row and DL the column, both from 0: column 5, row 3 gives 0x0204.
  regs.dx = static_cast<uint16_t>(((row - 1) & 0xFF) << 8 | ((col - 1) & 0xFF));
  r.pc.Int10(regs);
}

void PrintColour(TermContext& r, const Text& s) {
  TermState& t = r.term;
  HideCursor(r);
  t.VisibleCount = 0;
  std::size_t p = 0;
  while (p < s.size()) {
    const char c = s[p];
    if (c == '@' && p + 1 < s.size()) {
      if (UpCase(s[p + 1]) == 'X') {
        if (t.GraphicsMode == "ANS") {
          if (p + 2 < s.size()) BackgroundStep(r, s[p + 2]);
          if (p + 3 < s.size()) ForegroundStep(r, s[p + 3]);
        }
        p += 4;
      } else {
        p = AtWord(r, s, p);
      }
    } else if (c == kCtrlA) {
      ShowCursor(r);
      PausePrompt(r);
      HideCursor(r);
      ++p;
    } else {
      // A run of plain characters goes out as one piece: the caller and the
      // screen get the same bytes as one at a time would give them.
      // A "@" in the last place starts no code: the run may end with it.
      const auto codeStart = [](uint8_t b) { return b == '@' || b == kCtrlA; };
      std::size_t end = FindFirstByte(
          s.data(), p + 1, s.size() - 1,
          [](uint64_t w) { return AnyByteIs(w, '@') || AnyByteIs(w, kCtrlA); }, codeStart);
      if (end == s.size() - 1 && s[end] != kCtrlA) end = s.size();
      PrintDirect(r, s.Sub(p, end - p));
      t.VisibleCount = static_cast<decltype(t.VisibleCount)>(t.VisibleCount + (end - p));
      p = end;
    }
  }
  PlaceCursor(r, t.CursorCol, t.CursorRow);
  ShowCursor(r);
}

void PrintColourLn(TermContext& r, const Text& s) {
  PrintColour(r, s + "\r\n");
}

}  // namespace zk
