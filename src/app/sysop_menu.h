// The sysop's one-key command menu, opened with Ctrl-A in the chat: a macro,
// the chat colours, the help file, what every node is doing, the user
// editor. It shows no list of its own and takes one key.
//
// The menu and all its prompts take only the sysop's keys, from the local
// keyboard: the key loop keeps running (carrier, time, idle limit), while
// what the caller types meanwhile waits in the port's receive ring and
// reaches the chat as typed text when the menu returns.
#pragma once

#include <array>
#include <cstdint>

#include "app/run.h"
#include "platform/text.h"

namespace zk {

inline constexpr uint8_t kMacroInputLength = 40;
inline constexpr uint8_t kColourCodeLength = 4;

// Reads one command key and carries it out on these macros.
void SysopMenu(Run& r, std::array<Text, kChatMacroCount>& macros);
// Shows both sides' colours and changes one setting: the sysop's, the
// caller's, or random colours on or off.
void ColourMenu(Run& r);
// Asks for a colour code; returns what was typed, at most 4 characters.
Text AskColourCode(Run& r);

// While one lives, the key loop takes keys from the local keyboard only.
class LocalKeysOnly {
 public:
  explicit LocalKeysOnly(Run& r) : r_(r), was_(r.term.LocalKeysOnly) { r.term.LocalKeysOnly = true; }
  ~LocalKeysOnly() { r_.term.LocalKeysOnly = was_; }
  LocalKeysOnly(const LocalKeysOnly&) = delete;
  LocalKeysOnly& operator=(const LocalKeysOnly&) = delete;

 private:
  Run& r_;
  bool was_;
};

}  // namespace zk
