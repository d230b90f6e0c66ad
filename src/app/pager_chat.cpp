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
constexpr const char* kBrokenWord = "-";

// What one pass of the chat works on.
struct ChatPass {
  Text ChatLine;  // typed on the current screen line since the last Enter or wrap
  Text ChatWord;  // typed since the last blank, Enter or wrap
};

// The next key of either side: the local keyboard first (the sysop), else a
// pass of the key loop (the caller). The sysop's keys keep the run from
// going idle; an extended one is the key loop's sysop key (F1 excepted: a
// chat is on already) and nothing of it is typed to the caller.
uint8_t NextChatKey(Run& r, bool& local) {
  for (;;) {
    r.pc.DelayOrInput(kChatPollMs);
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

void TypeChar(Run& r, ChatPass& c, char ch) {
  if (c.ChatLine.size() < kChatLineWidth) {
    Print(r, Text::Char(ch));
    c.ChatWord += ch;
    c.ChatLine += ch;
  } else if (c.ChatWord.size() < kChatLineWidth) {
    // The partial word moves to the next line with the new character.
    EraseChars(r, static_cast<uint8_t>(c.ChatWord.size()));
    PrintLn(r, "");
    c.ChatWord += ch;
    Print(r, c.ChatWord);
    c.ChatLine = c.ChatWord;
  } else {
    // One word as long as the line: broken where it stands.
    PrintLn(r, kBrokenWord);
    c.ChatWord = Text::Char(ch);
    c.ChatLine = c.ChatWord;
    Print(r, c.ChatWord);
  }
}

// One key of the chat. False when it ends the chat.
bool ChatKey(Run& r, ChatPass& c, uint8_t key, bool local) {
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
    case kChatKeyBackspace:
      c.ChatWord.PopBack();
      c.ChatLine.PopBack();
      Print(r, kEraseOne);
      break;
    case ' ':
      c.ChatWord = Text();
      c.ChatLine += ' ';
      Print(r, " ");
      break;
    case kChatKeyEnter:
      c.ChatWord = Text();
      c.ChatLine = Text();
      PrintLn(r, "");
      break;
    default: TypeChar(r, c, static_cast<char>(key)); break;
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
  ChatPass c;

  if (FileExists(r.pc, r.door.Files.greeting))
    ShowFile(r, r.door.Files.greeting, true);
  else
    PrintLn(r, p.PagerConfig.SysopName() + kGreetingTail);
  PrintColour(r, kDefaultColour);

  for (;;) {
    bool local = false;
    const uint8_t key = NextChatKey(r, local);
    if (!ChatKey(r, c, key, local)) break;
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
