// The prompts that stop a flow of text: the pause prompt (Enter or space
// goes on) and the More prompt of the text file display (N stops it); and
// SplitWords, which cuts a text into the words of WordTable.
#pragma once

#include "platform/text.h"
#include "term/term_context.h"

namespace zk {

inline constexpr const char* kPausePromptText = "@X02(@X06Pause@X02)@X01...@X02Space to Resume@X06:@X07 ";
inline constexpr const char* kMorePromptText =
    "@X02(@X06Pause@X02)@X01...@X03More@X02(@X06Y@X02/@X06n@X02/@X06ns@X02)@X07? ";
inline constexpr uint8_t kMoreAnswerLength = 2;
inline constexpr std::size_t kMoreAnswerSplit = 10;  // the answer is cut to this before it is split

// Shown by PrintColour at the character 1 (Ctrl-A): waits for Enter or space
// (or a sysop key that takes over the screen) and erases itself on both sides.
void PausePrompt(TermContext& r);
// Asks whether to go on; the answer N sets DisplayStop. Erases the prompt
// and the answer on both sides.
void MorePrompt(TermContext& r);
// Fills WordTable with the words of the text (runs of non-blanks), a to z
// in capitals when upperCase is set. Words beyond the 20th are not kept.
void SplitWords(TermContext& r, const Text& s, bool upperCase);

}  // namespace zk
