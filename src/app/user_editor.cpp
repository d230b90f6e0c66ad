/*
 * Shows the caller's record as a numbered form and changes one option per call. UserEditor takes
 * the key guard, passes the password gate, prints the form and prompts for the chosen option,
 * writing through setters on the pager's record as soon as each answer is accepted. Texts are
 * stored as ReadLine returns them, while numbers must first pass NumberInRange. Nothing here
 * writes a file.
 */
#include "app/user_editor.h"

#include <string>

#include "app/sysop_menu.h"
#include "platform/text_ops.h"
#include "term/colour_codes.h"
#include "term/key_loop.h"
#include "term/line_input.h"
#include "term/output.h"

namespace zk {

namespace {

// Input limits and accepted values of the editor's fields.
constexpr uint8_t kLocationMax = 30;
constexpr uint8_t kPasswordMax = 15;
constexpr uint8_t kConfAccessMax = 3;
constexpr uint8_t kSecurityMax = 3;
constexpr uint8_t kCountMax = 4;
constexpr uint8_t kBytesMax = 10;
// The top of uint8_t, so the cast in option 4 loses nothing.
constexpr int32_t kHighestSecurity = 255;
constexpr int32_t kHighestCount = 9999;
constexpr int32_t kHighestBytes = 2147483647;

constexpr char kRule[] = "-----------------------------------------------------------------------------";
// sizeof counts the closing zero byte, hence the 1 taken off.
static_assert(sizeof(kRule) - 1 == 77);

// The digits right-aligned in width characters (longer ones whole).
Text RightAligned(const Text& digits, uint8_t width) {
  // Returning early also keeps width - size from going below zero. With width 4, "42" gets two
  // blanks in front.
  if (digits.size() >= width) return digits;
  return Text::Repeat(' ', width - digits.size()) + digits;
}

// The number typed, when it is one from low to high.
bool NumberInRange(const Text& s, int32_t low, int32_t high, int32_t& value) {
  // Parsed into a local first, so value is untouched when the text is refused.
  int32_t v = 0;
  if (!TryStrToInt(s, v) || v < low || v > high) return false;
  value = v;
  return true;
}

// Options 5 and 6: a count of files, then a byte total.
void ChangeTransfers(Run& r, const char* filesPrompt, const char* bytesPrompt, void (DoorRecord::*setCount)(int32_t),
                     void (DoorRecord::*setBytes)(double)) {
  // The setters come in as member pointers, so uploads and downloads share this code. The two
  // answers stand alone: a refused count still leads to the byte prompt. Both ranges start at 1,
  // so a 0 is refused and the old figure stays.
  DoorRecord& info = r.pager.PagerInfo;
  int32_t v = 0;
  Print(r, filesPrompt);
  if (NumberInRange(ReadLine(r, kCountMax), 1, kHighestCount, v)) (info.*setCount)(v);
  Print(r, bytesPrompt);
  if (NumberInRange(ReadLine(r, kBytesMax), 1, kHighestBytes, v)) (info.*setBytes)(v);
}

// Closes the bracket that the text printed before it has opened.
const char* Mark(bool on) { return on ? "X]" : " ]"; }

}  // namespace

Text PadText(const Text& s, uint8_t width) {
  if (s.size() >= width) return s.Sub(0, width);
  return s + Text::Repeat(' ', width - s.size());
}

bool EditorPasswordGate(Run& r) {
  // A variable set to an empty string counts as not set, and parameter 5 is used.
  const std::string fromEnvironment = r.pc.GetEnv(kEditorPasswordVariable);
  const Text password(fromEnvironment.empty() ? r.pc.ParamStr(kEditorPasswordParam) : fromEnvironment);
  if (r.pc.ParamStr(kEditorPasswordSwitchParam) != "1" || password.empty()) return true;
  PrintColourLn(r, "@X07");
  Print(r, "Enter Password to usereditor >: ");
  Text typed;
  uint8_t key = 0;
  do {
    key = GetKey(r);
    // A 0 from GetKey is neither stored nor echoed; the loop just asks again.
    if (key != 0 && key != kKeyEnter) {
      typed += static_cast<char>(key);
      Print(r, "*");
    }
  } while (key != kKeyEnter);
  if (UpperStr(typed) == UpperStr(password)) return true;
  PrintLn(r, "");
  PrintLn(r, "Wrong Password Entered!");
  return false;
}

void UserEditor(Run& r) {
  // Only the sysop may change the caller's rights: the editor and its
  // password take local keys, whatever opened it.
  LocalKeysOnly sysopOnly(r);
  if (!EditorPasswordGate(r)) return;
  DoorRecord& info = r.pager.PagerInfo;

  PrintColourLn(r, "@X07");
  PrintLn(r, "---- Usereditor -------------------------------------------------------------");
  // RightAligned leaves a longer number whole, so the PadText around it cuts the number to its
  // field and the columns stay in line.
  PrintLn(r, "1) Name ... [" + PadText(info.UserName(), 25) + "] 5) Uploads ... [" +
                 PadText(RightAligned(IntToStr(info.UploadCount()), 4), 4) + "] / [" +
                 PadText(RightAligned(WholeNumber(info.UploadBytes()), 11), 11) + "]");
  PrintLn(r, "2) Location [" + PadText(info.UserLocation(), 25) + "] 6) Downloads . [" +
                 PadText(RightAligned(IntToStr(info.DownloadCount()), 4), 4) + "] / [" +
                 PadText(RightAligned(WholeNumber(info.DownloadBytes()), 11), 11) + "]");
  // Shows only the password's length, as stars, up to the field's 25 characters.
  Print(r, "3) Password [" + PadText(Text::Repeat('*', info.UserPassword().size()), 25) +
               "] 7) Temp Free Leech .............. [");
  PrintLn(r, Mark(info.TempFreeLeechOn()));
  Print(r, "4) Userlevels ......... [" + info.ConfAccess() + "]  /  [" +
               RightAligned(IntToStr(info.SecurityLevel()), 3) + "] 8) Temp Sysop Access ............ [");
  PrintLn(r, Mark(info.TempSysopAccessOn()));
  PrintLn(r, kRule);

  Print(r, "Enter option to change (1-8) >: ");
  const Text answer = ReadLine(r, 1);
  const char option = answer.empty() ? ' ' : answer[0];
  int32_t v = 0;
  switch (option) {
    case '1':
      // The BBS finds its users by name: a changed name would not be the
      // same caller any more.
      PrintLn(r, "The user name can not be changed here.");
      break;
    case '2':
      Print(r, "Enter new location >: ");
      info.SetUserLocation(ReadLine(r, kLocationMax));
      break;
    case '3':
      Print(r, "Enter new password >: ");
      info.SetUserPassword(ReadHiddenLine(r, kPasswordMax));
      break;
    case '4':
      Print(r, "Enter new ACP >: ");
      // Stored before the level is asked for, so a refused level still leaves the new ACP in
      // place. Unlike the transfer counts, the level may be 0.
      info.SetConfAccess(ReadLine(r, kConfAccessMax));
      Print(r, "Enter new securitylevel (0..255) >: ");
      if (NumberInRange(ReadLine(r, kSecurityMax), 0, kHighestSecurity, v)) info.SetSecurityLevel(static_cast<uint8_t>(v));
      break;
    case '5':
      ChangeTransfers(r, "Enter new number of uploaded files >: ", "Enter new number of uploaded bytes >: ",
                      &DoorRecord::SetUploadCount, &DoorRecord::SetUploadBytes);
      break;
    case '6':
      ChangeTransfers(r, "Enter new number of downloaded files >: ", "Enter new number of downloaded bytes >: ",
                      &DoorRecord::SetDownloadCount, &DoorRecord::SetDownloadBytes);
      break;
    case '7':
      info.ToggleTempFreeLeech();
      PrintLn(r, info.TempFreeLeechOn() ? "Temp free leech is now ON." : "Temp free leech is now OFF.");
      break;
    case '8':
      info.ToggleTempSysopAccess();
      PrintLn(r, info.TempSysopAccessOn() ? "Temp sysopaccess is now ON." : "Temp sysopaccess is now OFF.");
      break;
    default:
      break;
  }
}

}  // namespace zk
