#include "term/status_line.h"

#include "platform/text_ops.h"
#include "term/output.h"
#include "term/time_accounting.h"

namespace zk {

namespace {

constexpr uint8_t kBlinkForeground = 128;  // added to a foreground, sets the blink bit
constexpr uint32_t kBytesPerKb = 1000;

char FlagLetter(char letter, bool on) {
  // Off gives the small letter at the same distance from the start of the alphabet: S is 18 past
  // A, and a + 18 is s.
  return on ? letter : static_cast<char>(letter - 'A' + 'a');
}

struct Colours {
  uint8_t fg;
  uint8_t bg;
};

Colours StatusColours(TermContext& r) {
  const ConfigRecord& c = r.door.DoorConfig;
  return {c.StatusForeground(), c.StatusBackground()};
}

void Field(TermContext& r, uint8_t col, uint8_t row, const Text& s) {
  const Colours c = StatusColours(r);
  WriteStatusText(r, col, row, s, c.fg, c.bg);
}

void DrawName(TermContext& r) {
  const DoorRecord& d = r.door.DoorInfo;
  const ConfigRecord& c = r.door.DoorConfig;
  const Text name = PadRight(d.UserName(), 28);
  // The blink bit is the top bit of the attribute: foreground 14 becomes 142, and background 1
  // makes it 16 + 142 = 158. This needs a background of 0 to 7, as 8 * 16 already fills that bit.
  if (d.PageActiveOn())
    WriteStatusText(r, 1, 1, name, static_cast<uint8_t>(c.StatusPagingForeground() + kBlinkForeground),
                    c.StatusBackground());
  else
    Field(r, 1, 1, name);
}

void DrawLocation(TermContext& r) { Field(r, 1, 2, PadRight(r.door.DoorInfo.UserLocation(), 28)); }

void DrawTimeLeft(TermContext& r, int32_t timeLeft) {
  TermState& t = r.term;
  const int32_t minutes = timeLeft / 60;
  if (t.StatusTimeText.empty() || minutes != t.StatusShownMinutes) {
    t.StatusShownMinutes = minutes;
    t.StatusTimeText = "Left: " + PadRight(IntToStr(minutes), 11);
  }
  Field(r, 43, 1, t.StatusTimeText);
}

void DrawFlags(TermContext& r) {
  const DoorRecord& d = r.door.DoorInfo;
  Text s = "Flags:[";
  s += FlagLetter('A', r.term.GraphicsMode == "ANS");
  s += FlagLetter('S', d.TempSysopAccessOn());
  s += FlagLetter('C', d.SysopAvailableOn());
  s += FlagLetter('Q', d.CaptureOnOn());
  s += FlagLetter('F', d.TempFreeLeechOn());
  s += std::string_view("-]");
  Field(r, 61, 1, s);
}

void DrawSecurity(TermContext& r) {
  Field(r, 30, 1, "SecLvl:[" + PadRight(IntToStr(r.door.DoorInfo.SecurityLevel()), 3) + "]");
}

void DrawTransfers(TermContext& r, uint8_t col, const char* label, double bytes, int32_t count) {
  Field(r, col, 2, label + PadRight(WholeNumber(bytes) + "(" + IntToStr(count) + ")", 16));
}

void DrawConference(TermContext& r) {
  Field(r, 30, 2, "CnfAxs:[" + PadRight(UpperStr(r.door.DoorInfo.ConfAccess()), 3) + "]");
}

void DrawMemory(TermContext& r) {
  TermState& t = r.term;
  const auto kb = static_cast<int32_t>(r.pc.MemAvail() / kBytesPerKb);
  if (t.StatusMemoryText.empty() || kb != t.StatusShownKb) {
    t.StatusShownKb = kb;
    t.StatusMemoryText = PadLeft(IntToStr(kb) + "kb", 5);
  }
  Field(r, 76, 1, t.StatusMemoryText);
}

void FillRows(TermContext& r, uint8_t fg, uint8_t bg) {
  const Text blanks = Text::Repeat(' ', pc::kScreenCols);
  WriteStatusText(r, 1, 1, blanks, fg, bg);
  WriteStatusText(r, 1, 2, blanks, fg, bg);
}

}  // namespace

Text PadRight(const Text& s, uint8_t width) {
  // Pads first and cuts after, so short and long texts take the same path: "ab" at width 3 gets 49
  // blanks and is cut to "ab" and one blank.
  Text t = s + Text::Repeat(' ', kPadMax);
  t.Truncate(width);
  return t;
}

Text PadLeft(const Text& s, uint8_t width) {
  if (s.size() >= width) return s.Sub(0, width);
  return Text::Repeat(' ', std::min<std::size_t>(width - s.size(), kPadMax)) + s;
}

void WriteStatusText(TermContext& r, uint8_t col, uint8_t row, const Text& s, uint8_t fg, uint8_t bg) {
  const auto attr = static_cast<uint8_t>(bg * 16 + fg);
  uint32_t offset = (row - 1) * pc::kRowBytes + (col - 1) * 2;
  pc::ScreenMemory& screen = r.pc.screen();
  // Only the cells that differ are written: a refresh that changes nothing
  // leaves the screen memory untouched.
  const uint8_t* cells = screen.Shown(false);  // the colour buffer, kStatusSegment
  for (std::size_t i = 0; i < s.size() && offset + 1 < pc::ScreenMemory::kSize; ++i, offset += 2) {
    if (cells[offset] != s.byte(i)) screen.Poke(kStatusSegment, static_cast<uint16_t>(offset), s.byte(i));
    if (cells[offset + 1] != attr) screen.Poke(kStatusSegment, static_cast<uint16_t>(offset + 1), attr);
  }
}

namespace {

// The time left is read from the clock only when the page shows it and the
// caller did not give it.
void Draw(TermContext& r, uint8_t page, const int32_t* timeLeft) {
  const DoorRecord& d = r.door.DoorInfo;
  const auto left = [&] { return timeLeft ? *timeLeft : TimeLeft(r); };
  switch (page) {
    case kStatusPageFields:
      DrawName(r);
      DrawLocation(r);
      DrawTimeLeft(r, left());
      DrawFlags(r);
      DrawSecurity(r);
      DrawTransfers(r, 43, "UL:", d.UploadBytes(), d.UploadCount());
      DrawTransfers(r, 62, "DL:", d.DownloadBytes(), d.DownloadCount());
      DrawConference(r);
      DrawMemory(r);
      break;
    case kStatusPageTime:
      if (!d.UserName().empty()) DrawTimeLeft(r, left());
      DrawMemory(r);
      break;
    case kStatusPageBackdrop: {
      const Colours c = StatusColours(r);
      FillRows(r, c.fg, c.bg);
      break;
    }
    case kStatusPageFlags: DrawFlags(r); break;
    case kStatusPageHidden: FillRows(r, 0, 0); break;
    default: break;
  }
}

}  // namespace

void DrawStatusLine(TermContext& r, uint8_t page) { Draw(r, page, nullptr); }

void DrawStatusLine(TermContext& r, uint8_t page, int32_t timeLeft) { Draw(r, page, &timeLeft); }

bool StatusFieldsCurrent(TermContext& r, int32_t timeLeft) {
  const bool timeShown = !r.door.DoorInfo.UserName().empty();
  if (timeShown && r.term.StatusShownMinutes != timeLeft / 60) return false;
  return r.term.StatusShownKb == static_cast<int32_t>(r.pc.MemAvail() / kBytesPerKb);
}

void RestoreWindow(TermContext& r) {
  pc::Console& con = r.pc.console();
  // These are window coordinates: row 5 is screen row 5 in a full window, but row 7 once the
  // window starts at row 3.
  const int x = con.WhereX();
  const int y = con.WhereY();
  con.Window(1, WindowTopRow(r), pc::kScreenCols, r.term.ScreenRows);
  con.GotoXY(x, y);
}

}  // namespace zk
