#include "app/pager_chat.h"

#include "app/pager_settings.h"
#include "app/sysop_menu.h"
#include "platform/text_ops.h"
#include "term/colour_codes.h"
#include "term/file_display.h"
#include "term/key_loop.h"
#include "term/output.h"
#include "term/time_accounting.h"

namespace zk {

namespace {

constexpr const char* kRandomForegrounds = "123456789ABCD";
constexpr uint32_t kRandomForegroundCount = 13;
constexpr const char* kRandomPrefix = "@X0";
constexpr const char* kDefaultColour = "@X07";
constexpr const char* kGreetingTail = " is here to chat with you!";
constexpr const char* kFarewellHead = "We will meet again ";

// The next key of either side: the local keyboard first (the sysop), else a
// pass of the key loop (the caller), after the key loop's carrier test. The sysop's keys keep the run from
// going idle; an extended one is the key loop's sysop key (F1 excepted: a
// chat is on already) and nothing of it is typed to the caller.
uint8_t NextChatKey(Run& r, bool& local) {
  for (;;) {
    r.pc.DelayOrInput(kChatPollMs);
    // However many keys the sysop's side has waiting, a lost caller or a
    // stop signal ends the run now, not after them.
    CheckCarrier(r);
    uint8_t key;
    if (r.pc.KeyPressed()) {
      key = r.pc.ReadKey();
      local = true;
      NoteKeyActivity(r);
      if (key == 0) {
        const uint8_t scan = r.pc.ReadKey();
        if (scan != kScanF1) SysopKey(r, scan);
        continue;
      }
    } else {
      key = GetKey(r);
      // A key pressed at the PC between the look above and the key loop's
      // own look is the sysop's too.
      local = r.term.LastKeyLocal;
    }
    if (key != 0) return key;
  }
}

// One key of the chat. False when it ends the chat.
bool ChatKey(Run& r, ChatLine& line, uint8_t key, bool local) {
  PagerState& p = r.pager;
  PrintColour(r, p.RandomColours ? RandomColour(r) : local ? p.SysopColour : p.UserColour);
  switch (key) {
    case kChatKeyEsc: return false;
    case kChatKeyMenu:
      // Only the sysop reaches the menu; the caller's Ctrl-A is dropped.
      if (local) SysopMenu(r, p.ChatMacros);
      break;
    case kChatKeyMacro: {
      const uint8_t k = WaitKey(r);
      if (k >= '0' && k <= '9') Print(r, p.ChatMacros[k - '0']);
      break;
    }
    default: line.Key(r, key); break;
  }
  return true;
}

}  // namespace

Text RandomColour(Run& r) {
  return Text(kRandomPrefix) + kRandomForegrounds[r.pc.Random(kRandomForegroundCount)];
}

void PagerChat(Run& r) {
  PagerState& p = r.pager;
  p.RandomColours = false;
  LoadPagerSettings(r);
  ChatLine line(kPagerChatRules);

  if (FileExists(r.pc, r.door.Files.greeting))
    ShowFile(r, r.door.Files.greeting, true);
  else
    PrintLn(r, p.PagerConfig.SysopName() + kGreetingTail);
  PrintColour(r, kDefaultColour);

  for (;;) {
    bool local = false;
    const uint8_t key = NextChatKey(r, local);
    if (!ChatKey(r, line, key, local)) break;
  }

  if (FileExists(r.pc, r.door.Files.farewell)) {
    ShowFile(r, r.door.Files.farewell, true);
  } else {
    PrintColourLn(r, kDefaultColour);
    PrintColourLn(r, kFarewellHead + p.PagerInfo.UserName());
  }
  SavePagerSettings(r);
}

}  // namespace zk
