/*
 * Checks the path of output text to its three receivers: the local screen, the capture file and
 * the caller's serial line. SendRemote feeds the capture file and the caller but not the screen,
 * while Print, PrintLn, EraseChars and PrintDirect also show their text. CursorCol and CursorRow
 * track the position in screen rows, whereas the console's WhereY counts from the top of the
 * window, two rows lower when the status line is on. The remote tests hold the line to look at the
 * bytes still queued, or use a small ring to force a wait in the middle of a text.
 */
#include "term/output.h"

#include <gtest/gtest.h>

#include "door/caller_port.h"
#include "key_loop_support.h"
#include "support/run_fixture.h"
#include "support/term_fixture.h"
#include "term/time_accounting.h"
#include "term/colour_codes.h"

namespace zk {
namespace {

using test::TermFixture;

TEST(OutputPipeline, LocalModeCapturesTextAsPassed) {
  TermFixture f;
  f.StartCapture();
  SendRemote(f.ctx(), "a\bb");
  Print(f.ctx(), "Hello");
  EXPECT_EQ(f.Captured(), "a\bbHello");
  // SendRemote shows nothing; Print shows its text at the console cursor.
  EXPECT_EQ(f.Row(3), "Hello");
}

TEST(OutputPipeline, NothingCapturedWhileCaptureIsOff) {
  TermFixture f;
  f.StartCapture();
  f.info().SetCaptureOn(0);
  Print(f.ctx(), "unseen");
  EXPECT_EQ(f.Captured(), "");
}

TEST(OutputPipeline, CaptureReachesTheFileAtEveryLineEnd) {
  TermFixture f;
  f.StartCapture();
  PrintLn(f.ctx(), "first line");
  Print(f.ctx(), "partial");
  // Read the file without flushing: the finished line is already there.
  EXPECT_EQ(f.CaptureFileBytes(), "first line\r\n");
}

TEST(OutputPipeline, PrintTracksTheConsoleCursorInScreenRows) {
  // With the status line on, the window starts at screen row 3, so window row 1 is tracked as 3;
  // without it the two numbers agree.
  for (bool statusLine : {true, false}) {
    TermFixture f({.statusLine = statusLine});
    f.PlaceAt(1, 1);
    Print(f.ctx(), "abcd");
    EXPECT_EQ(f.term().CursorCol, 5);
    EXPECT_EQ(f.term().CursorRow, statusLine ? 3 : 1);
    PrintLn(f.ctx(), "");
    EXPECT_EQ(f.term().CursorCol, 1);
    EXPECT_EQ(f.term().CursorRow, statusLine ? 4 : 2);
  }
}

// Text and line end share 255 characters: 253 leave room for CR LF, 254 for the CR alone, and 255
// for neither.
TEST(OutputPipeline, PrintLnLosesItsLineEndPast253Characters) {
  struct Case {
    std::size_t length;
    const char* ending;
  };
  for (const Case& c : {Case{253, "\r\n"}, Case{254, "\r"}, Case{255, ""}}) {
    TermFixture f;
    f.StartCapture();
    const Text line = Text::Repeat('x', c.length);
    PrintLn(f.ctx(), line);
    EXPECT_EQ(f.Captured(), line.str() + c.ending) << c.length;
  }
}

TEST(OutputPipeline, EraseCharsBlanksBeforeTheCursorOnBothSides) {
  TermFixture f;
  f.StartCapture();
  Print(f.ctx(), "abcdef");
  EraseChars(f.ctx(), 3);
  EXPECT_EQ(f.Row(3), "abc");
  EXPECT_EQ(f.console().WhereX(), 4);
  EXPECT_EQ(f.term().CursorCol, 4);
  EXPECT_EQ(f.Captured(), "abcdef\b \b\b \b\b \b");
}

// Five erases meet only two characters; the rest stay at column 1 and do not climb to the row
// above.
TEST(OutputPipeline, EraseCharsStopsAtTheWindowsFirstColumn) {
  TermFixture f;
  Print(f.ctx(), "ab");
  EraseChars(f.ctx(), 5);
  EXPECT_EQ(f.Row(3), "");
  EXPECT_EQ(f.term().CursorCol, 1);
  EXPECT_EQ(f.term().CursorRow, 3);  // left as it was
}

TEST(PrintDirect, WritesAtTheTrackedCursorInCurrentAttrAndWraps) {
  TermFixture f;
  f.console().SetAttr(0x1E);
  f.PlaceAt(1, 8);  // screen row 10
  std::string text(85, 'q');
  // Index 79 lands in column 80 of row 10 and index 80 in column 1 of row 11. The remaining four
  // characters bring the tracked column to 6.
  text[79] = 'L';
  text[80] = 'N';
  PrintDirect(f.ctx(), text);
  EXPECT_EQ(f.Cells(10, 80, 1), "L");
  EXPECT_EQ(f.Row(11), "Nqqqq");
  EXPECT_EQ(f.SharedAttr(10, 1, 80), 0x1E);
  EXPECT_EQ(f.term().CursorCol, 6);
  EXPECT_EQ(f.term().CursorRow, 11);
  // The console cursor stays where it was.
  EXPECT_EQ(f.console().WhereX(), 1);
  EXPECT_EQ(f.console().WhereY(), 8);
}

// Each text must cost exactly one scroll. CR already moves down a row and the LF after it is
// ignored, so CR LF does not count twice.
TEST(PrintDirect, ScrollsOnceAtTheLastRow) {
  struct Case {
    const char* name;
    std::string text;
    std::string row24;  // what moved up from the last row
  };
  const Case cases[] = {
      {"x CR LF", "x\r\n", "x"},
      {"80 characters", std::string(80, 'z'), std::string(80, 'z')},
      {"CR alone", "y\r", "y"},
  };
  for (const Case& c : cases) {
    TermFixture f;
    f.term().CursorRow = 24;
    PrintDirect(f.ctx(), "second");
    f.term().CursorRow = 25;
    // "second" left the tracked column at 7; without this the 80 characters would wrap early.
    f.term().CursorCol = 1;
    PrintDirect(f.ctx(), c.text);
    EXPECT_EQ(f.Row(24), c.row24) << c.name;
    EXPECT_EQ(f.Row(23), "second") << c.name;  // one scroll, not two
    EXPECT_EQ(f.Row(25), "") << c.name;
    EXPECT_EQ(f.term().CursorCol, 1) << c.name;
    EXPECT_EQ(f.term().CursorRow, 25) << c.name;
  }
}

TEST(PrintDirect, ScrollLeavesTheStatusRowsAlone) {
  TermFixture f;
  PrintDirect(f.ctx(), "");  // nothing happens for an empty text
  // Offset 0 of the text screen's memory is row 1, column 1, a status row outside the area that
  // may scroll.
  f.pc().screen().Poke(0xB800, 0, 'S');
  f.term().CursorRow = 3;
  PrintDirect(f.ctx(), "top of window\r");
  f.term().CursorRow = 25;
  f.term().CursorCol = 1;
  PrintDirect(f.ctx(), "\r");
  EXPECT_EQ(f.Cells(1, 1, 1), "S");
  EXPECT_EQ(f.Row(3), "");  // the window's top line scrolled away
}

TEST(PrintDirect, BackspaceBlanksLeftButNotPastColumnOne) {
  TermFixture f;
  f.StartCapture();
  f.term().CursorRow = 5;
  // Nothing lies to the left to blank, yet the byte still goes to the capture file, as the last
  // check shows.
  PrintDirect(f.ctx(), "\b");
  EXPECT_EQ(f.term().CursorCol, 1);
  EXPECT_EQ(f.Row(5), "");
  PrintDirect(f.ctx(), "abc\bd");
  EXPECT_EQ(f.Row(5), "abd");
  EXPECT_EQ(f.term().CursorCol, 4);
  EXPECT_EQ(f.Captured(), "\babc\bd");
}

TEST(PrintDirect, ControlCharactersAreGlyphsAndLineFeedIsIgnored) {
  TermFixture f;
  f.term().CursorRow = 5;
  // Bell and ESC are drawn as characters, with no sound and no escape sequence begun. The line
  // feed takes no cell, so three glyphs end at column 4.
  PrintDirect(f.ctx(), "\x07\x1b\n\xfe");
  EXPECT_EQ(f.Cells(5, 1, 4), std::string("\x07\x1b\xfe ", 4));
  EXPECT_EQ(f.term().CursorCol, 4);
  EXPECT_EQ(f.pc().speakerHz(), 0u);
  // Low glyphs among longer runs, and the line's controls after them.
  PrintDirect(f.ctx(), "\t0123456789\x0c\x0e" "abcdefghij\bJ\r\nnext");
  // The backspace returns to the cell of 'j', which 'J' then overwrites: 23 characters, and the
  // 24th cell is blank.
  EXPECT_EQ(f.Cells(5, 4, 24), "\t0123456789\x0c\x0e" "abcdefghiJ ");
  EXPECT_EQ(f.Row(6), "next");
  EXPECT_EQ(f.term().CursorCol, 5);
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

using test::RunFixture;
using test::TermFixture;
using test::RunOptions;
using test::Timeline;
using test::WrittenBack;
using test::kMs;

TEST(RemoteOutput, BackspaceIsQueuedAsAnErase) {
  TermFixture f({.remote = true});
  f.StartCapture();
  // Held output stays in the ring, where Queued() can read it before the caller takes it.
  f.HoldOutput(true);
  SendRemote(f.ctx(), "a\bb");
  EXPECT_EQ(f.Queued(), "a\b \bb");
  EXPECT_EQ(f.Captured(), "a\bb");
  EXPECT_EQ(f.Row(3), "");  // nothing on the local screen
  f.HoldOutput(false);
  EXPECT_EQ(f.Received(), "a\b \bb");
}

TEST(RemoteOutput, EveryByteReachesTheCallerUnchanged) {
  TermFixture f({.remote = true});
  std::string all;
  for (int c = 1; c < 256; ++c)
    if (c != 8) all += static_cast<char>(c);
  SendRemote(f.ctx(), all);
  EXPECT_EQ(f.Received(), all);
}

// Escape sequences already in the text pass through PrintLn as they are, while PrintColour turns
// its @X codes into sequences.
TEST(RemoteOutput, PrintAndColourCodesReachTheCallerByteForByte) {
  TermFixture f({.remote = true});
  PrintLn(f.ctx(), "\x1b[1;31mhi");
  PrintColour(f.ctx(), "@X1Fok@X07");
  EXPECT_EQ(f.Received(), "\x1b[1;31mhi\r\n\x1b[0;34;44m\x1b[0;1mok\x1b[0m\x1b[37m");
}

TEST(RemoteOutput, EraseCharsSendsSevenBytesPerCharacter) {
  TermFixture f({.remote = true});
  f.HoldOutput(true);
  EraseChars(f.ctx(), 3);
  // Each erase is "\b \b", and each of its two backspaces is widened to three bytes on the way
  // out: 3 + 1 + 3 = 7.
  EXPECT_EQ(f.Queued(), std::string("\b \b \b \b") + "\b \b \b \b" + "\b \b \b \b");
  EXPECT_EQ(f.Queued().size(), 21u);
}

// The column limit holds for the local screen only; the caller is sent the full erase.
TEST(RemoteOutput, PrintDirectBackspaceAtColumnOneStillReachesTheCaller) {
  TermFixture f({.remote = true});
  f.HoldOutput(true);
  PrintDirect(f.ctx(), "\b");
  EXPECT_EQ(f.Queued(), "\b \b");
  EXPECT_EQ(f.term().CursorCol, 1);
}

// A caller's side that holds the output (CTS low) for a minute: the full
// ring waits, nothing is lost, and the rest follows once CTS rises.
TEST(RemoteOutput, FullRingWaitsForAHeldLineWithoutLoss) {
  RunFixture f({.remote = true, .outRing = 10});
  f.info().SetSecondsLeft(3600);
  f.HoldOutput(true);
  const int64_t start = f.pc().clock().NowNs();
  // The release has to be scheduled before SendRemote, which does not return while the line is
  // held. One minute stays well below the idle limit and the 3600 seconds allowed.
  Timeline release(f.pc());
  release.At(60'000 * kMs, [&] { f.line().set_cts(true); });
  // 20 characters and a backspace widened to three make 23 bytes for a ring of 10.
  SendRemote(f.run(), "0123456789ABCDEFGHIJ\b");
  EXPECT_GE(f.pc().clock().NowNs() - start, 60'000 * kMs);
  EXPECT_EQ(f.Received(), "0123456789ABCDEFGHIJ\b \b");
}

// Held for good: the wait keeps the key loop's ends, here the idle limit.
TEST(RemoteOutput, HeldOutputStillEndsOnTheIdleLimit) {
  RunFixture f({.remote = true, .outRing = 10});
  f.info().SetSecondsLeft(3600);
  f.HoldOutput(true);
  const uint32_t start = f.pc().ReadTickCount();
  // Stays -1 if SendRemote returns, so a plain return cannot pass for an exit with code 0.
  int code = -1;
  try {
    SendRemote(f.run(), "0123456789AB");
  } catch (const pc::ProgramHalt& h) {
    code = h.code;
  }
  EXPECT_EQ(code, 0);
  const uint32_t waited = f.pc().ReadTickCount() - start;
  // The idle limit, then DoorDone's drain of the stalled line.
  EXPECT_NEAR(waited, kIdleLimitSeconds * 182 / 10 + kReleaseDrainTicks, 5);
  EXPECT_EQ(WrittenBack(f).CarrierLost(), 0);
  EXPECT_EQ(f.run().door.CallerPort, nullptr);  // released by DoorDone
}

// The 33 characters go through a ring of 10 on a line that is not held, so the ring must empty
// several times within one call.
TEST(RemoteOutput, FullRingDrainsAndGoesOnWhenTheCallerTakesIt) {
  TermFixture f({.remote = true, .outRing = 10});
  const std::string text = "a longer line than the ring holds";
  SendRemote(f.ctx(), text);
  EXPECT_EQ(f.Received(), text);
}

TEST(RemoteOutput, LocalModeTouchesNoPort) {
  TermFixture f({.remote = true});
  // A port is present, so it is the local mode flag alone that keeps the text off it; holding the
  // output would leave any stray byte visible in the queue.
  f.info().SetLocalMode(1);
  f.HoldOutput(true);
  Print(f.ctx(), "local");
  EXPECT_EQ(f.Queued(), "");
  EXPECT_EQ(f.Row(3), "local");
}

}  // namespace
}  // namespace zk
