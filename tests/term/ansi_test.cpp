/*
 * Prints texts with escape sequences on a fresh terminal fixture and checks what they did to the
 * screen, the attribute and the two cursors. The interpreter keeps its state and the parameters
 * collected so far in the terminal state, so tests can stop in the middle of a sequence and look.
 * Where capture is on, the tests also check that the caller's copy keeps the sequences that the
 * local screen obeys or drops.
 */
#include "term/ansi.h"

#include <gtest/gtest.h>

#include "support/term_fixture.h"
#include "term/output.h"

namespace zk {
namespace {

using test::TermFixture;

// The cursor after the text is in window coordinates too, so row 1 is screen row 3 when the status
// line is on.
struct AnsiCase {
  const char* name;
  bool statusLine;
  uint8_t attrBefore;
  int colBefore, rowBefore;  // console cursor, window coordinates
  const char* text;
  uint8_t attrAfter;
  int colAfter, rowAfter;
};

TEST(AnsiInterpreter, SequencesAgainstAttributeAndCursor) {
  // ANSI numbers red 1 and blue 4, the PC attribute the other way round: 33;44 with bright gives
  // foreground 6 + 8 and background 1, so 0x1E. Reverse swaps the two three-bit colours and drops
  // bright: 0x1E has 6 on 1 and becomes 0x61, while 0x9E keeps its blink bit and becomes 0xE1. A
  // row is first limited to 25; if that still lies outside the 23-row window, the cursor does not
  // move at all.
  const AnsiCase cases[] = {
      {"colours in one sequence", true, 0x07, 1, 1, "\x1b[0;1;33;44m", 0x1E, 1, 1},
      {"bright red", true, 0x07, 1, 1, "\x1b[1;31m", 0x0C, 1, 1},
      {"bright red then reset", true, 0x07, 1, 1, "\x1b[1;31m\x1b[0m", 0x07, 1, 1},
      {"reverse", true, 0x1E, 1, 1, "\x1b[7m", 0x61, 1, 1},
      {"reverse keeps blink", true, 0x9E, 1, 1, "\x1b[7m", 0xE1, 1, 1},
      {"blink", true, 0x07, 1, 1, "\x1b[5m", 0x87, 1, 1},
      {"background keeps blink and bright", true, 0x8F, 1, 1, "\x1b[42m", 0xAF, 1, 1},
      {"foreground keeps bright", true, 0x0F, 1, 1, "\x1b[34m", 0x09, 1, 1},
      {"no parameters", true, 0x1E, 1, 1, "\x1b[m", 0x1E, 1, 1},
      {"empty parameter is 0", true, 0x1E, 1, 1, "\x1b[;m", 0x07, 1, 1},
      {"low 8 bits: 256 is 0", true, 0x1E, 1, 1, "\x1b[256m", 0x07, 1, 1},
      {"unknown value ignored", true, 0x1E, 1, 1, "\x1b[38;99m", 0x1E, 1, 1},
      {"home", true, 0x07, 10, 10, "\x1b[H", 0x07, 1, 1},
      {"f moves like H", true, 0x07, 10, 10, "\x1b[4;7f", 0x07, 7, 4},
      {"column beyond 80", true, 0x07, 1, 1, "\x1b[10;90H", 0x07, 80, 10},
      {"row 0 and column 0 are 1", false, 0x07, 5, 5, "\x1b[0;0H", 0x07, 1, 1},
      {"row 99 is 25: outside a 23-row window", true, 0x07, 5, 5, "\x1b[99;1H", 0x07, 5, 5},
      {"row 99 is 25 on the full screen", false, 0x07, 5, 5, "\x1b[99;1H", 0x07, 1, 25},
      {"up", true, 0x07, 4, 10, "\x1b[3A", 0x07, 4, 7},
      {"up stops at row 1", true, 0x07, 4, 2, "\x1b[9A", 0x07, 4, 1},
      {"up by default 1", true, 0x07, 4, 2, "\x1b[A", 0x07, 4, 1},
      {"down", true, 0x07, 4, 10, "\x1b[2B", 0x07, 4, 12},
      {"down to 25 outside the window", true, 0x07, 4, 10, "\x1b[30B", 0x07, 4, 10},
      {"down to 25 on the full screen", false, 0x07, 4, 10, "\x1b[30B", 0x07, 4, 25},
      {"right stops at 80", true, 0x07, 78, 3, "\x1b[5C", 0x07, 80, 3},
      {"left stops at 1", true, 0x07, 2, 3, "\x1b[3D", 0x07, 1, 3},
      {"left 0 is 1", true, 0x07, 5, 3, "\x1b[0D", 0x07, 4, 3},
      {"save and restore", true, 0x07, 12, 6, "\x1b[s\x1b[H\x1b[u", 0x07, 12, 6},
      {"restore before any save", true, 0x07, 12, 6, "\x1b[u", 0x07, 12, 6},
      {"unknown final ends it", true, 0x07, 3, 3, "\x1b[5Z", 0x07, 3, 3},
  };
  for (const AnsiCase& c : cases) {
    // A new fixture for each case, so that no saved cursor or attribute carries over from the one
    // before.
    TermFixture f({.statusLine = c.statusLine});
    f.console().SetAttr(c.attrBefore);
    f.PlaceAt(c.colBefore, c.rowBefore);
    Print(f.ctx(), c.text);
    EXPECT_EQ(f.console().CurrentAttr(), c.attrAfter) << c.name;
    EXPECT_EQ(f.console().WhereX(), c.colAfter) << c.name;
    EXPECT_EQ(f.console().WhereY(), c.rowAfter) << c.name;
    // Print leaves the tracked cursor on the console cursor, in screen rows.
    EXPECT_EQ(f.term().CursorCol, c.colAfter) << c.name;
    // The status line keeps two rows above the window, hence the 2.
    EXPECT_EQ(f.term().CursorRow, c.rowAfter + (c.statusLine ? 2 : 0)) << c.name;
    // Unknown and ignored sequences must return to the plain state as well, or the next text would
    // be taken as parameters.
    EXPECT_EQ(f.term().AnsiState, kAnsiPlain) << c.name;
  }
}

TEST(AnsiInterpreter, EraseDisplayClearsOnlyTheOutputWindow) {
  // The last of these shows that the 2 need not be the first parameter.
  for (const char* clear : {"\x1b[2J", "\x0c", "\x1b[1;2J"}) {
    TermFixture f;
    // Offset 0 of colour text memory is the character at row 1, column 1, above the output window.
    f.pc().screen().Poke(0xB800, 0, 'S');  // a status row cell
    Print(f.ctx(), "junk\r\njunk");
    // Any value but 0 would do, to show that the clear resets the count.
    f.term().LineCount = 9;
    f.console().SetAttr(0x17);
    Print(f.ctx(), clear);
    EXPECT_EQ(f.Cells(1, 1, 1), "S") << clear;
    EXPECT_EQ(f.Row(3), "") << clear;
    EXPECT_EQ(f.Row(4), "") << clear;
    // Cleared cells take the current attribute, not the default 0x07.
    EXPECT_EQ(f.SharedAttr(3, 1, 80), 0x17) << clear;
    EXPECT_EQ(f.term().CursorCol, 1) << clear;
    EXPECT_EQ(f.term().CursorRow, 3) << clear;
    EXPECT_EQ(f.term().LineCount, 0) << clear;
  }
}

TEST(AnsiInterpreter, EraseDisplayNeedsAParameterOfTwo) {
  // 258 has 2 in its low 8 bits and still does not clear, unlike the colour case where 256 counts
  // as 0.
  for (const char* keep : {"\x1b[J", "\x1b[0J", "\x1b[258J", "\x1b[22J"}) {
    TermFixture f;
    Print(f.ctx(), "kept");
    Print(f.ctx(), keep);
    // Skips the ESC, so that the failure message stays readable.
    EXPECT_EQ(f.Row(3), "kept") << keep + 1;
  }
}

TEST(AnsiInterpreter, EraseLineFromTheCursor) {
  TermFixture f;
  Print(f.ctx(), "abcdef");
  f.console().SetAttr(0x40);
  // The text leaves the cursor in column 7 and 3D takes it back to 4. K then erases from there
  // whatever its parameter, here 5.
  Print(f.ctx(), "\x1b[3D\x1b[5K");
  EXPECT_EQ(f.Row(3), "abc");
  EXPECT_EQ(f.Attr(3, 4), 0x40);
  EXPECT_EQ(f.Attr(3, 3), 0x07);
  EXPECT_EQ(f.console().WhereX(), 4);
}

TEST(AnsiInterpreter, DroppedCharactersAndTextAroundSequences) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"\x1b[?7h", "7h"},  // "?" ends the sequence and is dropped
      {"\x1b(B", "B"},     // ESC not followed by "[" loses one character
      {"a\x1b[1mb", "ab"},
      {"\x1b[12345678901;5Hx", "x"},  // parameters past the tenth lost
  };
  for (const Case& c : cases) {
    TermFixture f;
    f.StartCapture();
    Print(f.ctx(), c.text);
    // Leading blanks are cut, so the column does not matter here. Each case must show at least one
    // character, because substr throws when given npos.
    EXPECT_EQ(f.Row(3).substr(f.Row(3).find_first_not_of(' ')), c.shown) << c.text + 1;
    EXPECT_EQ(f.Captured(), c.text);  // the caller gets everything
  }
}

TEST(AnsiInterpreter, ParametersBeyondTheTenthAreLost) {
  TermFixture f;
  Print(f.ctx(), "\x1b[1;2;3;4;5;6");
  // The limit is ten characters, not ten numbers: the 6 is the eleventh and is dropped. H then
  // takes row 1 and column 2 from the front.
  EXPECT_EQ(f.term().AnsiParams, "1;2;3;4;5;");
  Print(f.ctx(), "H");
  EXPECT_EQ(f.console().WhereX(), 2);
  EXPECT_EQ(f.console().WhereY(), 1);
}

TEST(AnsiInterpreter, SequenceSplitAcrossPrints) {
  TermFixture f;
  Print(f.ctx(), "\x1b");
  Print(f.ctx(), "[1;3");
  EXPECT_EQ(f.term().AnsiState, kAnsiCollecting);
  Print(f.ctx(), "2mX");
  // Green is 2 and bright adds 8, so the two halves "3" and "2" were joined to 32.
  EXPECT_EQ(f.console().CurrentAttr(), 0x0A);
  EXPECT_EQ(f.Row(3), "X");
  // An ESC at the end of a text swallows the next text's first character.
  Print(f.ctx(), "\x1b");
  Print(f.ctx(), "YZ");
  EXPECT_EQ(f.Row(3), "XZ");
}

TEST(AnsiInterpreter, LocalIgnoreColourKeepsTheAttribute) {
  TermFixture f;
  f.config().SetLocalIgnoreColour(1);
  f.StartCapture();
  Print(f.ctx(), "\x1b[1;31m");
  // Only the local screen ignores the colour; the capture file below still holds the sequence.
  EXPECT_EQ(f.console().CurrentAttr(), 0x07);
  EXPECT_EQ(f.Captured(), "\x1b[1;31m");
}

TEST(AnsiInterpreter, NextParamReadsOneNumberAtATime) {
  struct Case {
    const char* params;
    int16_t value;
    const char* rest;
  };
  // A call takes one number and the semicolon after it, so ";;" leaves ";". Values wrap to 16 bits
  // with a sign: 65538 - 65536 is 2, and 40000 - 65536 is -25536.
  const Case cases[] = {
      {"", 0, ""},        {"12", 12, ""},   {"12;34", 12, "34"}, {";5", 0, "5"},
      {"7;", 7, ""},      {";;", 0, ";"},   {"0040", 40, ""},    {"65538", 2, ""},
      {"32767", 32767, ""}, {"40000", -25536, ""},
  };
  for (const Case& c : cases) {
    TermFixture f;
    f.term().AnsiParams = c.params;
    EXPECT_EQ(AnsiNextParam(f.ctx()), c.value) << c.params;
    EXPECT_EQ(f.term().AnsiParams, c.rest) << c.params;
  }
}

TEST(AnsiInterpreter, PlainControlCharactersGoThroughTheConsole) {
  TermFixture f;
  // The c overwrites the b, and the d overwrites the a. The line feed moves down without returning
  // to column 1, so the cursor ends in column 2.
  Print(f.ctx(), "ab\bc\rd\n");
  EXPECT_EQ(f.Row(3), "dc");
  EXPECT_EQ(f.console().WhereY(), 2);
  EXPECT_EQ(f.console().WhereX(), 2);
}

}  // namespace
}  // namespace zk
