/*
 * Checks how text with embedded @ codes reaches its three destinations: the caller's line, the
 * capture file and the local screen. A table drives most cases, setting the previous background
 * and attribute, printing once, then comparing bytes, attribute, screen row and visible count. The
 * remaining tests cover cell colours, clearing, cursor placement and the length limit of a printed
 * line.
 */
#include "term/colour_codes.h"

#include <gtest/gtest.h>

#include "support/term_fixture.h"
#include "term/output.h"

namespace zk {
namespace {

using test::TermFixture;

// The Before fields are the state set up ahead of printing, the After fields what must remain.
// Background digits are characters, so 0 and '0' differ: 0 matches no digit and makes the next
// code send its background.
struct ColourCase {
  const char* name;
  bool ansi;
  char lastBgBefore;
  uint8_t attrBefore;
  std::string text;
  std::string sent;  // exactly what the caller receives and the capture file holds
  uint8_t attrAfter;
  char lastBgAfter;
  std::string shown;  // screen row 3
  uint8_t visible;
};

TEST(ColourCodes, TextsAgainstCallerBytesAndLocalAttribute) {
  // A repeated background is not sent again: @X07@X07 sends it once but the foreground twice. A
  // bright foreground leaves ' ' as the last background, so in @X08@X07 the second code sends it
  // anew. Invalid digits change nothing by themselves: @X4z on 0x9E keeps blink 0x80 and
  // foreground 0x0E and sets background 0x40, giving 0xCE. A code takes four characters whatever
  // they are, so @Xmas leaves only "s".
  const ColourCase cases[] = {
      {"bright white on blue", true, '0', 0x07, "@X1F", "\x1b[0;34;44m\x1b[0;1m", 0x1F, ' ', "", 0},
      {"same background twice", true, 0, 0x07, "@X07@X07", "\x1b[0m\x1b[37m\x1b[37m", 0x07, '0', "", 0},
      {"bright resets the background", true, 0, 0x07, "@X08@X07",
       "\x1b[0m\x1b[1;30m\x1b[0m\x1b[37m", 0x07, '0', "", 0},
      {"lower-case x, lower-case foreground", true, '3', 0x1E, "@x0a", "\x1b[0m", 0x0E, '0', "", 0},
      {"background 8 ignored", true, '0', 0x17, "@X8F", "\x1b[0;1m", 0x1F, ' ', "", 0},
      {"foreground clears blink", true, '1', 0x9E, "@X12", "\x1b[32m", 0x12, '1', "", 0},
      {"background keeps blink", true, '1', 0x9E, "@X4z", "\x1b[0;34;41m", 0xCE, '4', "", 0},
      {"text between codes", true, '0', 0x07, "a@X0Eb@X0Cc", "a\x1b[1;33mb\x1b[0m\x1b[1;31mc", 0x0C,
       ' ', "abc", 3},
      {"ASC drops the codes", false, 0, 0x07, "a@X1Fb@x4Cc", "abc", 0x07, 0, "abc", 3},
      {"@Xmas vanishes", true, '0', 0x07, "@Xmas", "s", 0x07, '0', "s", 1},
      {"code cut short", true, '0', 0x07, "x@X1", "x\x1b[0;34;44m", 0x17, '1', "x", 1},
      {"code cut after the X", true, '0', 0x07, "x@X", "x", 0x07, '0', "x", 1},
      {"@ at the end", true, 0, 0x07, "end@", "end@", 0x07, 0, "end@", 4},
      {"@-word in capitals", true, 0, 0x07, "@who are", "@WHO are", 0x07, 0, "@WHO are", 8},
      {"@-word up to @", true, 0, 0x07, "@user@x", "@USER@x", 0x07, 0, "@USER@x", 7},
      {"@-word to the end", true, 0, 0x07, "hi @there", "hi @THERE", 0x07, 0, "hi @THERE", 9},
      {"@-word with :A", true, 0, 0x07, "@name:a20@!", "@NAME@!", 0x07, 0, "@NAME@!", 7},
      {"@-word with :B cut at the first colon", true, 0, 0x07, "@A:C:B@", "@A@", 0x07, 0, "@A@", 3},
      {"@-word with another colon", true, 0, 0x07, "@A:C@", "@A:C@", 0x07, 0, "@A:C@", 5},
      {"@CLS@ clears", true, 0, 0x07, "@CLS@xy", "\x1b[2Jxy", 0x07, 0, "xy", 2},
      {"@cls@ in small letters clears", true, 0, 0x07, "ab@cls@", "ab\x1b[2J", 0x07, 0, "", 2},
      {"@CLS@ in ASC still clears", false, 0, 0x07, "@CLS@", "\x1b[2J", 0x07, 0, "", 0},
      {"@CLS with a blank is a word", true, 0, 0x07, "@CLS x", "@CLS x", 0x07, 0, "@CLS x", 6},
      {"control characters count", true, 0, 0x07, "a\x07" "b", "a\x07" "b", 0x07, 0, "a\x07" "b", 3},
      {"codes after runs longer than a word", true, '0', 0x07, "plain text run@X0Eanother plain run@",
       "plain text run\x1b[1;33manother plain run@", 0x0E, ' ', "plain text runanother plain run@", 32},
      {"an @-word after a long run", true, 0, 0x07, "0123456789abcdef@word, then more",
       "0123456789abcdef@WORD, then more", 0x07, 0, "0123456789abcdef@WORD, then more", 32},
  };
  for (const ColourCase& c : cases) {
    // A new fixture for each case keeps colours, cursor and counts from carrying over. It must be
    // remote, since Received reads the line that only a remote run creates.
    TermFixture f({.ansi = c.ansi, .remote = true});
    f.StartCapture();
    f.term().LastBackground = c.lastBgBefore;
    f.console().SetAttr(c.attrBefore);
    PrintColour(f.ctx(), c.text);
    EXPECT_EQ(f.Captured(), c.sent) << c.name;
    EXPECT_EQ(f.Received(), c.sent) << c.name;
    EXPECT_EQ(f.console().CurrentAttr(), c.attrAfter) << c.name;
    EXPECT_EQ(f.term().LastBackground, c.lastBgAfter) << c.name;
    // Row 3 is the first row of the output window while the status line is on.
    EXPECT_EQ(f.Row(3), c.shown) << c.name;
    EXPECT_EQ(f.term().VisibleCount, c.visible) << c.name;
  }
}

// The codes take no cells, so "ab" lands in columns 1 and 2 and "cd" in 3 and 4.
TEST(ColourCodes, TextIsWrittenInTheColoursOfItsCodes) {
  TermFixture f;
  PrintColour(f.ctx(), "@X1Eab@X4Fcd");
  EXPECT_EQ(f.Attr(3, 1), 0x1E);
  EXPECT_EQ(f.Attr(3, 2), 0x1E);
  EXPECT_EQ(f.Attr(3, 3), 0x4F);
  EXPECT_EQ(f.Attr(3, 4), 0x4F);
}

TEST(ColourCodes, ClearScreenWordResetsWindowTrackedCursorAndLineCount) {
  for (bool statusLine : {true, false}) {
    TermFixture f({.statusLine = statusLine});
    // A mark in the screen's top left cell, poked past the console. With the status line on it
    // lies above the window and must survive the clear; with it off the window starts at row 1 and
    // the mark goes.
    f.pc().screen().Poke(0xB800, 0, 'S');
    PrintColourLn(f.ctx(), "old text");
    // Not zero, so that the reset by @CLS@ can be seen.
    f.term().LineCount = 7;
    PrintColour(f.ctx(), "@CLS@");
    EXPECT_EQ(f.Row(statusLine ? 3 : 1), "");
    EXPECT_EQ(f.Cells(1, 1, 1), statusLine ? "S" : " ");
    EXPECT_EQ(f.term().CursorRow, statusLine ? 3 : 1);
    EXPECT_EQ(f.term().CursorCol, 1);
    EXPECT_EQ(f.term().LineCount, 0);
  }
}

TEST(ColourCodes, CursorEndsVisibleAtTheTrackedCursor) {
  TermFixture f;
  HideCursor(f.ctx());
  EXPECT_FALSE(f.pc().CursorVisible());
  // Bit 5 of the start line (0x20) is what switches the hardware cursor off.
  EXPECT_EQ(f.pc().cursorStart(), 0x20);
  EXPECT_EQ(f.pc().cursorEnd(), 0);
  // This line fills row 3 and its line end moves on to row 4, where "two" leaves the cursor in
  // column 4. The PC counts from 0, so both read as 3.
  PrintColourLn(f.ctx(), "@X0Aline one");
  PrintColour(f.ctx(), "two");
  EXPECT_TRUE(f.pc().CursorVisible());
  EXPECT_EQ(f.pc().cursorStart(), 6);
  EXPECT_EQ(f.pc().cursorEnd(), 7);
  // Screen row 4, column 4; the console continues there.
  EXPECT_EQ(f.pc().cursorRow(), 3);
  EXPECT_EQ(f.pc().cursorCol(), 3);
  Print(f.ctx(), "!");
  EXPECT_EQ(f.Row(4), "two!");
}

TEST(ColourCodes, PlaceCursorUsesScreenCoordinates) {
  TermFixture f;
  PlaceCursor(f.ctx(), 80, 25);
  EXPECT_EQ(f.pc().cursorRow(), 24);
  EXPECT_EQ(f.pc().cursorCol(), 79);
  // The window starts at row 3, so 25 - 3 + 1 = 23.
  EXPECT_EQ(f.console().WhereY(), 23);  // window row of screen row 25
}

TEST(ColourCodes, PrintColourLnLosesItsLineEndPast253Characters) {
  TermFixture f;
  f.StartCapture();
  // The 254 characters and the CR make 255, which leaves no room for the LF. The CR is counted as
  // visible too, hence 255 below.
  PrintColourLn(f.ctx(), Text::Repeat('w', 254));
  EXPECT_EQ(f.Captured(), std::string(254, 'w') + "\r");
  EXPECT_EQ(f.term().VisibleCount, 255);
}

}  // namespace
}  // namespace zk
