// The sysop's user editor, from the command menu: shows the caller's record
// (the pager's copy, PagerInfo) and changes one field per call. The changes
// reach the BBS in dooredit.<node> at the pager's normal end.
#pragma once

#include <cstdint>

#include "app/run.h"
#include "platform/text.h"

namespace zk {

// Command-line parameters: "1" as parameter 4 asks for the editor password,
// which is parameter 5 (none is asked while it is empty). The password may
// come from the environment instead, where other users of the machine
// cannot read it; when set there it wins over parameter 5.
inline constexpr int kEditorPasswordSwitchParam = 4;
inline constexpr int kEditorPasswordParam = 5;
inline constexpr const char* kEditorPasswordVariable = "ZELKORAN_EDITOR_PASSWORD";

// The text cut to width, or filled with blanks up to width.
Text PadText(const Text& s, uint8_t width);

// True when the editor may open: no password is required, or the one typed
// matches (letters in either case). Every key up to Enter is part of what is
// typed, Backspace included; each shows as "*".
bool EditorPasswordGate(Run& r);

// Shows the record and carries out one option. Numbers outside their range,
// or not numbers at all, leave the field as it was, without a message. The
// editor and its password take keys from the local keyboard only; what the
// caller types meanwhile waits for the chat.
void UserEditor(Run& r);

}  // namespace zk
