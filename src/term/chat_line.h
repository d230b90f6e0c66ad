// The line editor of the door's two chats: what was typed on the current
// screen line, the editing keys and the word wrap. Each chat brings its
// rules: the width, how a line wraps, whether TAB and Ctrl-X edit, and the
// word that ends the chat from a line of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text.h"
#include "term/term_context.h"

namespace zk {

enum class ChatWrap : uint8_t {
  // A character that would make the line longer than the width carries the
  // word typed since the last blank, Enter or wrap down with it; blanks are
  // added without the test; a word as long as the line is broken with "-".
  // Every key the editor has no other use for is typed, control keys too.
  CarryTypedWord,
  // A character that makes the line longer than the width moves the line's
  // last word down, erasing it and the blank before it; a line that ends in
  // a blank or holds none is emptied instead. Keys 32 to 255 are typed.
  CarryLastWord,
};

struct ChatLineRules {
  std::size_t width;     // characters a line holds before the next one wraps
  ChatWrap wrap;
  bool tabs;             // TAB: blanks to the next stop of 8 while the line is below the width
  bool ctrlXClears;      // Ctrl-X erases the line
  const char* exitWord;  // Enter on a line of only this word, in any case, ends the chat; nullptr: none
};

inline constexpr uint8_t kChatKeyTab = 9;
inline constexpr std::size_t kChatTabStop = 8;

class ChatLine {
 public:
  explicit ChatLine(const ChatLineRules& rules) : rules_(rules) {}

  // Backspace (always one erase step on both sides), Enter, TAB, Ctrl-X and
  // typed characters, as the rules have them; other keys do nothing. True
  // when Enter closed a line of the exit word.
  bool Key(TermContext& r, uint8_t key);
  const Text& line() const { return line_; }

 private:
  void TypeCarryingTypedWord(TermContext& r, char c);
  void TypeCarryingLastWord(TermContext& r, char c);

  ChatLineRules rules_;
  Text line_;  // typed on the current screen line since the last Enter or wrap
  Text word_;  // with CarryTypedWord: typed since the last blank, Enter or wrap
};

// The CarryLastWord wrap, after a character was added to the line: a line
// of more than width characters whose last word can move down loses that
// word, which is erased from both screens and left in the line (true); a
// line ending in a blank, or with no blank at all, is emptied (false).
bool WrapLastWord(TermContext& r, Text& line, std::size_t width);

}  // namespace zk
