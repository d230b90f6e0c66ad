/*
 * Each prompt clears InputInterrupted, shows its text through PrintColour, waits for a key or a
 * short answer, then erases what was shown and sets LineCount to 0. VisibleCount tells how many
 * cells PrintColour filled. MorePrompt gets its answer back through WordTable, which SplitWords
 * empties and refills at each call.
 */
#include "term/prompts.h"

#include "platform/text_ops.h"
#include "term/colour_codes.h"
#include "term/key_loop.h"
#include "term/line_input.h"
#include "term/output.h"

namespace zk {

namespace {

constexpr uint8_t kKeySpace = 32;

// Copies one word, at most kMaxWordLength characters of it.
Text TakeWord(const Text& s, std::size_t& i, bool upperCase) {
  Text w;
  for (; i < s.size() && s[i] != ' '; ++i) {
    // A longer word is still read to its end, so its tail is dropped and does not become the next
    // word.
    if (w.size() < WordTableRecord::kMaxWordLength) w += s[i];
  }
  return upperCase ? UpperStr(w) : w;
}

}  // namespace

void PausePrompt(TermContext& r) {
  TermState& t = r.term;
  t.InputInterrupted = false;
  PrintColour(r, kPausePromptText);
  for (;;) {
    const uint8_t key = GetKey(r);
    if (key == kKeyEnter || key == kKeySpace || t.InputInterrupted) break;
  }
  // What the latest PrintColour showed: the prompt, or a macro or warning
  // sent while it waited.
  EraseChars(r, t.VisibleCount);
  t.LineCount = 0;
}

void MorePrompt(TermContext& r) {
  TermState& t = r.term;
  t.InputInterrupted = false;
  t.DisplayStop = false;
  PrintColour(r, kMorePromptText);
  const Text answer = ReadField(r, kMoreAnswerLength);
  SplitWords(r, answer.Sub(0, kMoreAnswerSplit), true);
  // The answer was split in capitals, so n and N both match, but NS does not.
  if (t.WordTable.FirstWord == "N") t.DisplayStop = true;
  EraseChars(r, static_cast<uint8_t>(answer.size() + t.VisibleCount));
  t.LineCount = 0;
}

void SplitWords(TermContext& r, const Text& s, bool upperCase) {
  WordTableRecord& w = r.term.WordTable;
  w = WordTableRecord{};
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  w.FirstWord = TakeWord(s, i, upperCase);
  for (;;) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i >= s.size() || w.Count >= WordTableRecord::kMaxWords) break;
    Text word = TakeWord(s, i, upperCase);
    w.Words[++w.Count] = word;
  }
}

}  // namespace zk
