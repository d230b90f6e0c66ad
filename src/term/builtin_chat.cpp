#include "term/builtin_chat.h"

#include "platform/text_ops.h"
#include "term/colour_codes.h"
#include "term/key_loop.h"
#include "term/line_input.h"
#include "term/output.h"
#include "term/status_line.h"

namespace zk {

namespace {

constexpr const char* kChatGreeting = "\r\n\nThis is Sysop, How can I help you?\r\n";
constexpr const char* kChatEndedByKey = "\r\n\nEnding Chat.\r\n";
constexpr const char* kChatEndedByExit = "\r\n\n@X07Ending Chat.\r\n";
constexpr const char* kChatExitWord = "EXIT";
constexpr uint8_t kKeyTab = 9;
constexpr std::size_t kTabStop = 8;
constexpr std::size_t kTabLimit = 79;  // a TAB does nothing from this length on

bool Ansi(TermContext& r) { return r.term.GraphicsMode == "ANS"; }

}  // namespace

bool WrapChatLine(TermContext& r, Text& line) {
  const std::size_t len = line.size();
  if (len < kChatLineWidth) return false;
  if (line[len - 1] == ' ') {
    line = Text();
    return false;
  }
  std::size_t p = 0;  // 1-based position of the last space; 0: none
  for (std::size_t i = len; i > 0; --i) {
    if (line[i - 1] == ' ') {
      p = i;
      break;
    }
  }
  if (p == 0) {
    line = Text();
    return false;
  }
  // Shown so far: characters 1 to len - 1. Erase the part of the last word
  // among them and the space before it.
  for (std::size_t i = 0; i < len - p; ++i) Print(r, kEraseOne);
  line = line.Sub(p, len - p);
  return true;
}

void BuiltInChat(TermContext& r) {
  TermState& t = r.term;
  DoorRecord& info = r.door.DoorInfo;
  if (!t.ChatActive) {
    PrintColour(r, kChatEndedByKey);
    return;
  }
  PrintColour(r, kChatGreeting);
  info.SetChattedWithSysop(1);
  info.SetPageActive(0);
  bool sysopSide = true;
  if (!info.UserName().empty() && info.StatusLineOnOn()) DrawStatusLine(r, kStatusPageFields);
  if (Ansi(r)) PrintColour(r, kChatSysopColour);

  Text line;
  while (t.ChatActive) {
    t.LastKeyTick = static_cast<int32_t>(r.pc.ReadTickCount());
    const uint8_t key = GetKey(r);
    if (t.LastKeyLocal && !sysopSide) {
      if (Ansi(r)) PrintColour(r, kChatSysopColour);
      sysopSide = true;
    } else if (!t.LastKeyLocal && sysopSide) {
      if (Ansi(r)) PrintColour(r, kChatCallerColour);
      sysopSide = false;
    }
    if (key == kKeyBackspace) {
      EraseChars(r, 1);
      line.PopBack();
    } else if (key == kKeyTab) {
      if (line.size() < kTabLimit) {
        const std::size_t n = (line.size() / kTabStop + 1) * kTabStop - line.size();
        for (std::size_t i = 0; i < n; ++i) {
          Print(r, " ");
          line += ' ';
        }
      }
    } else if (key == kKeyEnter) {
      PrintLn(r, "");
      if (UpperStr(line) == kChatExitWord) {
        t.ChatActive = false;
        PrintColour(r, kChatEndedByExit);
      }
      line = Text();
    } else if (key >= 32) {
      line += static_cast<char>(key);
      if (WrapChatLine(r, line))
        Print(r, Text("\r\n") + line);
      else
        Print(r, Text::Char(static_cast<char>(key)));
    } else if (key == kKeyCtrlX) {
      EraseChars(r, static_cast<uint8_t>(line.size()));
      line = Text();
    }
  }
}

}  // namespace zk
