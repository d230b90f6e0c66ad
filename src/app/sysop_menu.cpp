/*
 * Carries out one sysop command per call, with the caller's keys held off until it returns. A
 * digit rewrites a slot of the macro array passed in, which is the chat's own, so the next Ctrl-B
 * sends the new text and the chat's end saves it. Colour changes go straight into the pager state,
 * which the chat reads again at every key.
 */
#include "app/sysop_menu.h"

#include "app/node_stats.h"
#include "app/user_editor.h"
#include "platform/run_events.h"
#include "platform/text_ops.h"
#include "term/colour_codes.h"
#include "term/file_display.h"
#include "term/key_loop.h"
#include "term/line_input.h"
#include "term/output.h"

namespace zk {

namespace {

constexpr const char* kNoOlms = "Sorry, OLMs not fully supported yet";
constexpr const char* kMacroPromptHead = "Enter new macro #";
constexpr const char* kMacroPromptTail = " >: ";
constexpr const char* kColourSampleSysop = "@X07---- Sysopcolor: [";
constexpr const char* kColourSampleUser = ".oOo.@X07] ---------- ---- Usercolor: [";
constexpr const char* kColourSampleEnd = ".oOo.@X07] ----------";
constexpr const char* kColourQuestion = "Change (S)ysopcolor, (U)sercolor or (R)andomcolors? >: ";
constexpr const char* kColourCodePrompt = "Enter desired PCB color-code: ";
constexpr const char* kRandomOff = "Randomcolors turned OFF.";
constexpr const char* kRandomOn = "Randomcolors turned ON.";

// The digit must be '0' to '9', as it indexes the array unchecked: '7' (55) less '0' (48) gives
// slot 7. The input limit of 40 equals a slot's text size in the settings file.
void ChangeMacro(Run& r, std::array<Text, kChatMacroCount>& macros, uint8_t digit) {
  PrintLn(r, "");
  Print(r, Text(kMacroPromptHead) + static_cast<char>(digit) + kMacroPromptTail);
  macros[digit - '0'] = ReadLine(r, kMacroInputLength);
}

}  // namespace

void SysopMenu(Run& r, std::array<Text, kChatMacroCount>& macros) {
  // Held to the end of the function, so the prompts of the commands below are covered too.
  LocalKeysOnly sysopOnly(r);
  const std::string caller(r.pager.PagerInfo.UserName().view());
  pc::RunEventScope menu(r.events, {pc::RunEvent::Kind::MenuOpened, caller}, pc::RunEvent::Kind::MenuClosed);
  const uint8_t key = UpCase(WaitKey(r));
  switch (key) {
    case 'C': ColourMenu(r); break;
    case 'H': ShowFile(r, r.door.Files.help, false); break;  // a missing file shows nothing
    case 'N': ShowNodeStats(r); break;
    case 'O':
      PrintLn(r, "");
      PrintLn(r, kNoOlms);
      break;
    case 'U': UserEditor(r); break;  // behind its password, when one is set
    default:
      if (key >= '0' && key <= '9') ChangeMacro(r, macros, key);
      break;
  }
}

void ColourMenu(Run& r) {
  PagerState& p = r.pager;
  PrintLn(r, "");
  PrintColourLn(r, kColourSampleSysop + p.SysopColour + kColourSampleUser + p.UserColour + kColourSampleEnd);
  Print(r, kColourQuestion);
  const Text answer = ReadLine(r, 1);
  // An empty answer has no byte 0 to read; the blank stands in and matches no case.
  const uint8_t choice = answer.empty() ? ' ' : UpCase(answer.byte(0));
  switch (choice) {
    case 'S': p.SysopColour = AskColourCode(r); break;
    case 'U': p.UserColour = AskColourCode(r); break;
    case 'R':
      // While on, this overrides both sides' colours in the chat without changing them, so turning
      // it off brings them back.
      p.RandomColours = !p.RandomColours;
      PrintLn(r, p.RandomColours ? kRandomOn : kRandomOff);
      break;
    default: break;
  }
}

Text AskColourCode(Run& r) {
  Print(r, kColourCodePrompt);
  return ReadLine(r, kColourCodeLength);
}

}  // namespace zk
