/*
 * Draws the two status rows into an emulated PC's screen memory and compares the resulting cells
 * and colour attributes with exact text. The drawing tests start from a fresh TermFixture, set
 * caller, memory or config values, draw the backdrop and then the fields, and may follow with a
 * page that refreshes only part of the line. Expected strings carry their padding, so leftovers of
 * a longer text would show up. The last tests cover the padding helpers and the text window below
 * the status rows.
 */
#include "term/status_line.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/term_fixture.h"

namespace zk {
namespace {

using test::TermFixture;

constexpr uint8_t kStatusAttr = 0x1F;  // the sample BBS: white on blue

// The backdrop goes first, so that the fields land on top of it.
void DrawAll(TermFixture& f) {
  DrawStatusLine(f.ctx(), kStatusPageBackdrop);
  DrawStatusLine(f.ctx(), kStatusPageFields);
}

TEST(StatusLine, FieldsOfTheSampleCaller) {
  TermFixture f;
  f.info().SetConfAccess("ab");
  f.info().SetUploadBytes(1048576);
  f.info().SetUploadCount(12);
  // The half tells the rounding apart: 2500.5 must show as 2501, where rounding halves to even
  // would give 2500.
  f.info().SetDownloadBytes(2500.5);
  f.info().SetDownloadCount(3);
  f.info().SetCaptureOn(1);
  DrawAll(f);
  // Widths of 28, 12, 17, 14 and 5 with four single blanks between them fill the 80 columns, which
  // puts the fields at columns 1, 30, 43, 61 and 76.
  EXPECT_EQ(f.Cells(1),
            std::string("Oskar Brand                 ") + " " + "SecLvl:[20 ]" + " " + "Left: 60         " + " " +
                "Flags:[AscQf-]" + " " + "512kb");
  EXPECT_EQ(f.Cells(2), std::string("Fenwick Harbour             ") + " " + "CnfAxs:[AB ]" + " " +
                            "UL:1048576(12)     " + "DL:2501(3)         ");
  EXPECT_EQ(f.SharedAttr(1, 1, 80), kStatusAttr);
  EXPECT_EQ(f.SharedAttr(2, 1, 80), kStatusAttr);
}

TEST(StatusLine, FieldValues) {
  struct Case {
    const char* name;
    void (*set)(TermFixture&);
    int row, col, width;
    std::string shown;
  };
  // Minutes are seconds divided by 60 with the fraction dropped toward zero, so -90 gives -1 and
  // not -2. Free memory is counted in thousands of bytes, so 45000 gives 45kb.
  const Case cases[] = {
      {"59 seconds", [](TermFixture& f) { f.info().SetSecondsLeft(59); }, 1, 43, 17, "Left: 0          "},
      {"61 seconds", [](TermFixture& f) { f.info().SetSecondsLeft(61); }, 1, 43, 17, "Left: 1          "},
      {"-30 seconds", [](TermFixture& f) { f.info().SetSecondsLeft(-30); }, 1, 43, 17, "Left: 0          "},
      {"-90 seconds", [](TermFixture& f) { f.info().SetSecondsLeft(-90); }, 1, 43, 17, "Left: -1         "},
      {"45,000 bytes free", [](TermFixture& f) { f.pc().set_free_memory(45000); }, 1, 76, 5, " 45kb"},
      {"no memory free", [](TermFixture& f) { f.pc().set_free_memory(0); }, 1, 76, 5, "  0kb"},
      {"all flags", [](TermFixture& f) {
         f.info().SetTempSysopAccess(1);
         f.info().SetSysopAvailable(1);
         f.info().SetCaptureOn(1);
         f.info().SetTempFreeLeech(1);
       }, 1, 61, 14, "Flags:[ASCQF-]"},
      {"ASC and no flags", [](TermFixture& f) { f.term().GraphicsMode = "ASC"; }, 1, 61, 14, "Flags:[ascqf-]"},
      {"security 255", [](TermFixture& f) { f.info().SetSecurityLevel(255); }, 1, 30, 12, "SecLvl:[255]"},
      {"long name cut", [](TermFixture& f) { f.info().SetUserName(std::string(30, 'n')); }, 1, 1, 29,
       std::string(28, 'n') + " "},
      {"conference access of 5 stored characters", [](TermFixture& f) {
         // The byte at 202 holds the length and the characters follow from 203: v, w, x, y, z. The
         // field shows the first three in capitals.
         f.info().PutByte(202, 5);
         for (int i = 0; i < 5; ++i) f.info().PutByte(203 + i, static_cast<uint8_t>('v' + i));
       }, 2, 30, 12, "CnfAxs:[VWX]"},
      {"uploads past the field", [](TermFixture& f) {
         // The label and the 16 digits of 1e15 already take the 19 columns, so the count in
         // brackets is cut off.
         f.info().SetUploadBytes(1e15);
         f.info().SetUploadCount(2147483647);
       }, 2, 43, 19, "UL:1000000000000000"},
      {"negative downloads", [](TermFixture& f) {
         f.info().SetDownloadBytes(-7.6);
         f.info().SetDownloadCount(-1);
       }, 2, 62, 19, "DL:-8(-1)          "},
      {"unreadable byte total", [](TermFixture& f) { f.info().SetDownloadBytes(std::nan("")); }, 2, 62, 19,
       "DL:NAN(0)          "},
  };
  for (const Case& c : cases) {
    TermFixture f;
    c.set(f);
    DrawAll(f);
    EXPECT_EQ(f.Cells(c.row, c.col, c.width), c.shown) << c.name;
  }
}

TEST(StatusLine, BlinkingNameWhilePageActive) {
  TermFixture f;
  f.config().SetStatusPagingForeground(14);
  f.config().SetStatusBackground(1);
  f.info().SetPageActive(1);
  DrawAll(f);
  // 0x9E is the blink bit 0x80, background 1 shifted to 0x10 and foreground 14 as 0x0E. The
  // blinking stops at column 28; the blank after the name keeps the normal colour.
  EXPECT_EQ(f.SharedAttr(1, 1, 28), 0x9E);
  EXPECT_EQ(f.SharedAttr(1, 29, 52), kStatusAttr);
  EXPECT_EQ(f.SharedAttr(2, 1, 80), kStatusAttr);
}

TEST(StatusLine, TimePageDrawsOnlyTimeAndMemory) {
  // With an empty user name the time page leaves the time field alone, so the 60 from DrawAll
  // stays although 125 seconds are left, while the memory is still refreshed.
  for (bool named : {true, false}) {
    TermFixture f;
    if (!named) f.info().SetUserName("");
    DrawAll(f);
    f.info().SetSecondsLeft(125);
    f.info().SetSecurityLevel(99);
    f.pc().set_free_memory(300000);
    DrawStatusLine(f.ctx(), kStatusPageTime);
    EXPECT_EQ(f.Cells(1, 43, 17), named ? "Left: 2          " : "Left: 60         ") << named;
    EXPECT_EQ(f.Cells(1, 76, 5), "300kb") << named;
    EXPECT_EQ(f.Cells(1, 30, 12), "SecLvl:[20 ]") << named;
  }
}

// The time page keeps the texts it formatted: a refresh with nothing new
// leaves the screen memory alone, yet cells overwritten since (output that
// reached the status rows) and a value that changed are drawn again.
TEST(StatusLine, TimePageRewritesOnlyWhatDiffers) {
  TermFixture f;
  DrawAll(f);
  const std::string row1 = f.Cells(1);
  pc::ScreenMemory& screen = f.pc().screen();
  const uint64_t before = screen.generation();
  DrawStatusLine(f.ctx(), kStatusPageTime);
  EXPECT_EQ(screen.generation(), before);
  // Starts two cells before the time field, so columns 41 and 42 show whether the refresh stays
  // within its own fields.
  WriteStatusText(f.ctx(), 41, 1, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0x07, 0x00);
  DrawStatusLine(f.ctx(), kStatusPageTime);
  EXPECT_EQ(f.Cells(1, 43, 17), "Left: 60         ");
  EXPECT_EQ(f.Cells(1, 76, 5), "512kb");
  EXPECT_EQ(f.SharedAttr(1, 43, 17), kStatusAttr);
  EXPECT_EQ(f.Cells(1, 41, 2), "xx");  // not a field of the page
  f.info().SetSecondsLeft(61);
  f.pc().set_free_memory(45000);
  DrawStatusLine(f.ctx(), kStatusPageTime);
  EXPECT_EQ(f.Cells(1, 43, 17), "Left: 1          ");
  EXPECT_EQ(f.Cells(1, 76, 5), " 45kb");
  DrawAll(f);
  // 3600 seconds and 512000 bytes show as 60 and 512kb, the first values, so the whole row must
  // match the saved one, including the x cells that DrawAll has drawn over.
  f.info().SetSecondsLeft(3600);
  f.pc().set_free_memory(512000);
  DrawStatusLine(f.ctx(), kStatusPageTime);
  EXPECT_EQ(f.Cells(1), row1);
}

TEST(StatusLine, FlagsPageDrawsOnlyTheFlags) {
  TermFixture f;
  DrawAll(f);
  f.info().SetTempFreeLeech(1);
  f.info().SetSecondsLeft(0);
  DrawStatusLine(f.ctx(), kStatusPageFlags);
  EXPECT_EQ(f.Cells(1, 61, 14), "Flags:[AscqF-]");
  EXPECT_EQ(f.Cells(1, 43, 17), "Left: 60         ");
}

TEST(StatusLine, HiddenPageBlacksOutAndTheLineComesBack) {
  TermFixture f;
  DrawAll(f);
  const std::string row1 = f.Cells(1);
  DrawStatusLine(f.ctx(), kStatusPageHidden);
  for (int row : {1, 2}) {
    EXPECT_EQ(f.Cells(row), std::string(80, ' '));
    EXPECT_EQ(f.SharedAttr(row, 1, 80), 0);
  }
  EXPECT_EQ(f.Row(3), "");  // nothing below the status rows
  DrawAll(f);
  EXPECT_EQ(f.Cells(1), row1);
  EXPECT_EQ(f.SharedAttr(1, 1, 80), kStatusAttr);
  DrawStatusLine(f.ctx(), 2);  // no such page: nothing drawn
  EXPECT_EQ(f.Cells(1), row1);
}

TEST(StatusLine, WritesTheColourSegmentEvenInMonochromeMode) {
  TermFixture f({.adapter = pc::Adapter::Mda, .videoMode = 7});
  // Column 79 is byte offset 78 * 2, since a cell is a character byte and an attribute byte; a and
  // b end row 1, and c falls at 160, the start of row 2.
  WriteStatusText(f.ctx(), 79, 1, "abc", 0x0E, 0x01);
  pc::ScreenMemory& s = f.pc().screen();
  EXPECT_EQ(s.Peek(0xB800, 78 * 2), 'a');
  EXPECT_EQ(s.Peek(0xB800, 78 * 2 + 1), 0x1E);
  EXPECT_EQ(s.Peek(0xB800, 160), 'c');  // runs on into the next row
  EXPECT_NE(s.Peek(0xB000, 78 * 2), 'a');
}

TEST(StatusLine, Padding) {
  EXPECT_EQ(PadRight("abc", 5), "abc  ");
  EXPECT_EQ(PadRight("abcdef", 3), "abc");
  EXPECT_EQ(PadRight("", 0), "");
  EXPECT_EQ(PadLeft("45kb", 5), " 45kb");
  // Text that is too long loses its end here too, not its beginning.
  EXPECT_EQ(PadLeft("abcdef", 3), "abc");
  EXPECT_EQ(PadLeft("", 4), "    ");
}

TEST(StatusLine, RestoreWindowKeepsTheWindowPosition) {
  struct Case {
    int colBefore, rowBefore;  // full-screen window
    int colAfter, rowAfter;    // window of rows 3 to 25
  };
  // The position counts from the window's top left corner. Rows 3 to 25 make 23 rows, so 7,8 still
  // fits and is kept, while row 25 doesn't and the cursor goes to 1,1.
  for (const Case& c : {Case{7, 8, 7, 8}, Case{7, 25, 1, 1}}) {
    TermFixture f({.statusLine = false});
    f.PlaceAt(c.colBefore, c.rowBefore);
    f.info().SetStatusLineOn(1);
    RestoreWindow(f.ctx());
    EXPECT_EQ(f.console().windTop(), 3);
    EXPECT_EQ(f.console().windBottom(), 25);
    EXPECT_EQ(f.console().WhereX(), c.colAfter);
    EXPECT_EQ(f.console().WhereY(), c.rowAfter);
  }
  TermFixture f;
  f.info().SetStatusLineOn(0);
  RestoreWindow(f.ctx());
  EXPECT_EQ(f.console().windTop(), 1);
}

}  // namespace
}  // namespace zk
