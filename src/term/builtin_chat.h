// The built-in sysop chat, started with F1 wherever the door waits for a
// key: both sides type into one shared line, echoed to both screens, the
// sysop in green and the caller in magenta, word-wrapped at 80 columns. It
// ends when either side types EXIT alone on a line, or on the sysop's F1 or
// ESC. It runs inside the key pass that read F1 and reads its own keys
// through GetKey.
#pragma once

#include <cstdint>

#include "platform/text.h"
#include "term/chat_line.h"
#include "term/term_context.h"

namespace zk {

inline constexpr const char* kChatSysopColour = "@X02";
inline constexpr const char* kChatCallerColour = "@X05";
inline constexpr std::size_t kBuiltInChatColumns = 80;  // the 80th character of a line wraps it

// With ChatActive set: runs the whole chat and returns once ChatActive is
// clear. With ChatActive clear: only says the chat has ended.
void BuiltInChat(TermContext& r);
// The chat's line rules: 79 characters, the last word carried, TAB and
// Ctrl-X, EXIT.
inline constexpr ChatLineRules kBuiltInChatRules{kBuiltInChatColumns - 1, ChatWrap::CarryLastWord, true, true,
                                                 "EXIT"};
// Called after each printable character: a line past 79 characters whose
// last word can move down loses that word, which is erased from both screens
// and left in the line (true); a line ending in a space, or with no space
// at all, is emptied (false).
bool WrapChatLine(TermContext& r, Text& line);

}  // namespace zk
