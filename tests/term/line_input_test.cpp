/*
 * Checks how typed keys become an edited line, how the prompts take an answer and remove
 * themselves, and how a line is split into words. Tests that wait for input push the keys first,
 * because the readers run on the test's own thread and nothing more can be typed once they wait.
 * Captured() then gives the bytes that were sent and Row(3) the text left on screen, row 3 being
 * the window's first line under the status rows. Prompt tests that compare exact bytes set
 * GraphicsMode to "ASC", which keeps colour sequences out of them.
 */
#include "term/line_input.h"

#include <gtest/gtest.h>

#include <string>

#include "support/term_fixture.h"
#include "term/colour_codes.h"
#include "term/key_loop.h"
#include "term/output.h"
#include "term/prompts.h"

namespace zk {
namespace {

using test::TermFixture;

// The cast to uint8_t keeps a character above 127 from being sign-extended into the scan code half
// of the key word.
void Type(TermFixture& f, const std::string& keys) {
  for (char c : keys) f.pc().PushKey(pc::KeyWord(0, static_cast<uint8_t>(c)));
}

// One key against one line: the new line is returned and only the echo is sent. With a maximum of
// 3, "abc" plus 'd' changes nothing and echoes nothing.
TEST(LineInput, EditLineKeyTable) {
  struct Case {
    const char* name;
    std::string before;
    uint8_t key;
    uint8_t max;
    std::string after, sent;
  };
  const Case cases[] = {
      {"printable appended and echoed", "ab", 'c', 10, "abc", "c"},
      {"127 is printable", "", 127, 10, "\x7f", "\x7f"},
      {"255 is printable", "", 255, 10, "\xff", "\xff"},
      {"full line ignores the key", "abc", 'd', 3, "abc", ""},
      {"backspace drops one", "abc", 8, 10, "ab", "\b \b"},
      {"backspace on empty sends nothing", "", 8, 10, "", ""},
      {"Ctrl-X erases the line", "hello", 24, 10, "", "\b \b\b \b\b \b\b \b\b \b"},
      {"CR ignored", "ab", 13, 10, "ab", ""},
      {"ESC ignored", "ab", 27, 10, "ab", ""},
      {"TAB ignored", "ab", 9, 10, "ab", ""},
      {"no key", "ab", 0, 10, "ab", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TermFixture f;
    f.StartCapture();
    EXPECT_EQ(EditLineKey(f.ctx(), c.before, c.key, c.max).str(), c.after);
    EXPECT_EQ(f.Captured(), c.sent);
  }
}

// A full line does not end the read: 'd' is dropped without an echo, and the Enter after it
// returns "abc" and sends the line end.
TEST(LineInput, ReadLineStopsAtItsMaximumAndEchoesEnter) {
  TermFixture f;
  f.StartCapture();
  Type(f, "abcd\r");
  EXPECT_EQ(ReadLine(f.ctx(), 3), "abc");
  EXPECT_EQ(f.Captured(), "abc\r\n");
  EXPECT_EQ(f.Row(3), "abc");
  EXPECT_EQ(f.console().WhereY(), 2);  // the next line
}

// Unlike ReadLine, Enter sends no line end here, so the cursor stays on window row 1, in column 3
// after "ac".
TEST(LineInput, ReadFieldLeavesTheCursorAfterTheText) {
  TermFixture f;
  f.StartCapture();
  Type(f, "ab\bc\r");
  EXPECT_EQ(ReadField(f.ctx(), 10), "ac");
  EXPECT_EQ(f.Captured(), "ab\b \bc");
  EXPECT_EQ(f.Row(3), "ac");
  EXPECT_EQ(f.console().WhereX(), 3);
  EXPECT_EQ(f.console().WhereY(), 1);
}

TEST(LineInput, CtrlXAfterFiveCharactersErasesBothSides) {
  TermFixture f;
  f.StartCapture();
  // The hex escape ends at 'o', which is no hex digit; text starting with 0-9 or a-f would have to
  // be a separate literal.
  Type(f, "hello\x18ok\r");
  EXPECT_EQ(ReadLine(f.ctx(), 20), "ok");
  EXPECT_EQ(f.Captured(), "hello\b \b\b \b\b \b\b \b\b \bok\r\n");
  EXPECT_EQ(f.Row(3), "ok");
}

TEST(Prompts, MoreAnswersAsATable) {
  struct Case {
    std::string keys;
    bool stop;
  };
  const Case cases[] = {
      {"n\r", true}, {"N\r", true}, {" n\r", true}, {"y\r", false}, {"Y\r", false},
      {"\r", false}, {"ns\r", false}, {"x\r", false}, {"nn\r", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TermFixture f;
    f.term().LineCount = 7;
    // Starts as the opposite of the expected answer, so a prompt that never wrote the flag would
    // fail in both directions.
    f.term().DisplayStop = !c.stop;
    Print(f.ctx(), "text:");
    Type(f, c.keys);
    MorePrompt(f.ctx());
    EXPECT_EQ(f.term().DisplayStop, c.stop);
    EXPECT_EQ(f.term().LineCount, 0);
    // The prompt and the answer are gone again.
    EXPECT_EQ(f.Row(3), "text:");
    // "text:" fills columns 1 to 5, so column 6 shows that exactly the prompt and the answer were
    // erased.
    EXPECT_EQ(f.console().WhereX(), 6);
  }
}

TEST(Prompts, MorePromptErasesItsOwnTextAndTheAnswer) {
  TermFixture f;
  f.StartCapture();
  f.term().GraphicsMode = "ASC";
  Type(f, "y\r");
  MorePrompt(f.ctx());
  std::string erase;
  // 24 characters of prompt, its trailing space included, and the one typed 'y' make 25 erases.
  for (int i = 0; i < 25; ++i) erase += "\b \b";
  EXPECT_EQ(f.Captured(), "(Pause)...More(Y/n/ns)? y" + erase);
}

TEST(Prompts, PauseWaitsForEnterOrSpaceOnly) {
  for (const std::string end : {"\r", " "}) {
    TermFixture f;
    f.StartCapture();
    f.term().GraphicsMode = "ASC";
    f.term().LineCount = 9;
    // The first four keys must be swallowed without ending the pause; 'z' is there to show that
    // nothing beyond the answer is read.
    Type(f, "xq\x1b\b" + end + "z");
    PausePrompt(f.ctx());
    std::string erase;
    for (int i = 0; i < 27; ++i) erase += "\b \b";
    EXPECT_EQ(f.Captured(), "(Pause)...Space to Resume: " + erase);  // keys are not echoed
    EXPECT_EQ(f.Row(3), "");
    EXPECT_EQ(f.term().LineCount, 0);
    EXPECT_EQ(GetKey(f.ctx()), 'z');  // the key after the answer stays
  }
}

// The macro "hi" is the last text shown, so two characters are erased and not the prompt's 27,
// which leaves the prompt on the row.
TEST(Prompts, ASysopKeyEndsThePauseWhichErasesWhatPrintColourShowedLast) {
  TermFixture f;
  f.term().GraphicsMode = "ASC";
  f.config().SetSysopMacros(0, "hi");
  f.pc().PushKey(pc::ExtendedKey(kScanShiftF1));
  PausePrompt(f.ctx());
  EXPECT_EQ(f.Row(3), "(Pause)...Space to Resume:");
  EXPECT_EQ(f.term().LineCount, 0);
}

TEST(Prompts, CtrlAInAColourTextBringsUpThePause) {
  std::string erase;
  for (int i = 0; i < 27; ++i) erase += "\b \b";
  const std::string pause = "(Pause)...Space to Resume: " + erase;
  struct Case {
    // In the first case the literal is split after \x01 because 'b' is a hex digit and would join
    // the escape. The pause comes up where the code stands, in mid-text or at the end, and the
    // space key ends it.
    std::string text, sent, row;
  } cases[] = {
      {"a\x01" "b", "a" + pause + "b", "ab"},
      {"a run longer than a word\x01", "a run longer than a word" + pause, "a run longer than a word"},
  };
  for (const Case& c : cases) {
    TermFixture f;
    f.StartCapture();
    f.term().GraphicsMode = "ASC";
    Type(f, "x ");
    PrintColour(f.ctx(), c.text);
    EXPECT_EQ(f.Captured(), c.sent);
    EXPECT_EQ(f.Row(3), c.row);
    EXPECT_FALSE(f.pc().KeyPressed());
  }
}

TEST(Prompts, SplitWords) {
  TermFixture f;
  SplitWords(f.ctx(), "  one two  three ", true);
  const WordTableRecord& w = f.term().WordTable;
  EXPECT_EQ(w.FirstWord, "ONE");
  // Count leaves out the first word: three words give 2, and Words[1] is the second of them.
  EXPECT_EQ(w.Count, 2);
  EXPECT_EQ(w.Words[1], "TWO");
  EXPECT_EQ(w.Words[2], "THREE");
  EXPECT_EQ(w.Words[3], "");

  SplitWords(f.ctx(), "Mixed caSe 1a", false);
  EXPECT_EQ(w.FirstWord, "Mixed");
  EXPECT_EQ(w.Words[2], "1a");

  SplitWords(f.ctx(), "", true);
  EXPECT_EQ(w.FirstWord, "");
  EXPECT_EQ(w.Count, 0);
  EXPECT_EQ(w.Words[1], "");  // cleared

  // Words past the 20th are dropped; a long word keeps its first 100 characters.
  std::string many = std::string(120, 'x');
  // This makes 26 words. FirstWord and Words[1] to Words[20] hold 21 of them, and the last five
  // are dropped.
  for (int i = 0; i < 25; ++i) many += " w";
  SplitWords(f.ctx(), many, true);
  EXPECT_EQ(w.FirstWord, std::string(100, 'X'));
  EXPECT_EQ(w.Count, 20);
  EXPECT_EQ(w.Words[20], "W");
}

}  // namespace
}  // namespace zk
