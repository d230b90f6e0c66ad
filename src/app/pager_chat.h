// The chat between the caller and the sysop, after an answered page or in
// direct-chat mode: both sides type into one text that both screens show,
// each side in its colour, word-wrapped at 78 characters. The sysop's Ctrl-A
// opens the command menu; Ctrl-B and a digit sends a macro; Esc from either
// side ends the chat.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/run.h"
#include "platform/text.h"
#include "term/chat_line.h"

namespace zk {

inline constexpr std::size_t kPagerChatLineWidth = 78;  // characters typed as words on one line
// The chat's line rules: 78 characters, the typed word carried, no TAB,
// Ctrl-X or exit word (Esc ends the chat).
inline constexpr ChatLineRules kPagerChatRules{kPagerChatLineWidth, ChatWrap::CarryTypedWord, false, false,
                                               nullptr};
inline constexpr uint8_t kChatKeyMenu = 1;   // Ctrl-A
inline constexpr uint8_t kChatKeyMacro = 2;  // Ctrl-B
inline constexpr uint8_t kChatKeyEsc = 27;
inline constexpr unsigned kChatPollMs = 10;  // wait between looks for a key

// "@X0" and one of "1" to "9", "A" to "D", chosen uniformly: black
// background, foreground 1 to 13.
Text RandomColour(Run& r);

// Greeting, the chat until Esc, farewell; the macros are loaded from the
// settings file at the start and saved at the end.
void PagerChat(Run& r);

}  // namespace zk
