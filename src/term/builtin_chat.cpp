/*
 * Runs the sysop chat as a loop over GetKey, with one ChatLine taking the keys of both sides. The
 * loop clears ChatActive itself only when the line reports its exit word; otherwise it ends once
 * the flag is found clear after a key.
 */
#include "term/builtin_chat.h"

#include "term/colour_codes.h"
#include "term/key_loop.h"
#include "term/status_line.h"

namespace zk {

namespace {

constexpr const char* kChatGreeting = "\r\n\nThis is Sysop, How can I help you?\r\n";
constexpr const char* kChatEndedByKey = "\r\n\nEnding Chat.\r\n";
constexpr const char* kChatEndedByExit = "\r\n\n@X07Ending Chat.\r\n";

bool Ansi(TermContext& r) { return r.term.GraphicsMode == "ANS"; }

}  // namespace

bool WrapChatLine(TermContext& r, Text& line) { return WrapLastWord(r, line, kBuiltInChatRules.width); }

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
  // Must match the sysop colour printed before the loop, because a colour code goes out only when
  // the typing side changes.
  bool sysopSide = true;
  if (!info.UserName().empty() && info.StatusLineOnOn()) DrawStatusLine(r, kStatusPageFields);
  if (Ansi(r)) PrintColour(r, kChatSysopColour);

  ChatLine line(kBuiltInChatRules);
  while (t.ChatActive) {
    t.LastKeyTick = static_cast<int32_t>(r.pc.ReadTickCount());
    const uint8_t key = GetKey(r);
    // The colour is switched before line.Key handles the character, so the character belongs to
    // the new side's colour.
    if (t.LastKeyLocal && !sysopSide) {
      if (Ansi(r)) PrintColour(r, kChatSysopColour);
      sysopSide = true;
    } else if (!t.LastKeyLocal && sysopSide) {
      if (Ansi(r)) PrintColour(r, kChatCallerColour);
      sysopSide = false;
    }
    if (line.Key(r, key)) {
      t.ChatActive = false;
      PrintColour(r, kChatEndedByExit);
    }
  }
}

}  // namespace zk
