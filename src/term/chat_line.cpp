#include "term/chat_line.h"

#include "platform/text_ops.h"
#include "term/line_input.h"
#include "term/output.h"

namespace zk {

namespace {

constexpr const char* kBrokenWord = "-";

}  // namespace

bool WrapLastWord(TermContext& r, Text& line, std::size_t width) {
  const std::size_t len = line.size();
  if (len <= width) return false;
  if (line[len - 1] == ' ') {
    line = Text();
    return false;
  }
  std::size_t p = 0;  // 1-based position of the last space; 0: none
  for (std::size_t i = len; i > 0; --i) {
    if (line[i - 1] == ' ') {
      p = i;
      break;
    }
  }
  if (p == 0) {
    line = Text();
    return false;
  }
  // Shown so far: characters 1 to len - 1. Erase the part of the last word
  // among them and the space before it.
  for (std::size_t i = 0; i < len - p; ++i) Print(r, kEraseOne);
  line = line.Sub(p, len - p);
  return true;
}

bool ChatLine::Key(TermContext& r, uint8_t key) {
  const bool typedWord = rules_.wrap == ChatWrap::CarryTypedWord;
  if (key == kKeyBackspace) {
    EraseChars(r, 1);
    line_.PopBack();
    word_.PopBack();
  } else if (key == kKeyEnter) {
    PrintLn(r, "");
    const bool exit = rules_.exitWord && UpperStr(line_) == rules_.exitWord;
    line_ = word_ = Text();
    return exit;
  } else if (key == kChatKeyTab && rules_.tabs) {
    if (line_.size() < rules_.width) {
      const std::size_t n = (line_.size() / kChatTabStop + 1) * kChatTabStop - line_.size();
      for (std::size_t i = 0; i < n; ++i) {
        Print(r, " ");
        line_ += ' ';
      }
    }
  } else if (key == kKeyCtrlX && rules_.ctrlXClears) {
    EraseChars(r, static_cast<uint8_t>(line_.size()));
    line_ = Text();
  } else if (typedWord) {
    TypeCarryingTypedWord(r, static_cast<char>(key));
  } else if (key >= ' ') {
    TypeCarryingLastWord(r, static_cast<char>(key));
  }
  return false;
}

void ChatLine::TypeCarryingTypedWord(TermContext& r, char c) {
  if (c == ' ') {
    word_ = Text();
    line_ += ' ';
    Print(r, " ");
  } else if (line_.size() < rules_.width) {
    Print(r, Text::Char(c));
    word_ += c;
    line_ += c;
  } else if (word_.size() < rules_.width) {
    // The partial word moves to the next line with the new character.
    EraseChars(r, static_cast<uint8_t>(word_.size()));
    PrintLn(r, "");
    word_ += c;
    Print(r, word_);
    line_ = word_;
  } else {
    // One word as long as the line: broken where it stands.
    PrintLn(r, kBrokenWord);
    word_ = Text::Char(c);
    line_ = word_;
    Print(r, word_);
  }
}

void ChatLine::TypeCarryingLastWord(TermContext& r, char c) {
  line_ += c;
  if (WrapLastWord(r, line_, rules_.width))
    Print(r, Text("\r\n") + line_);
  else
    Print(r, Text::Char(c));
}

}  // namespace zk
