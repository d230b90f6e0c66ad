#include "term/key_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/text_ops.h"
#include "key_loop_support.h"
#include "support/run_fixture.h"
#include "term/colour_codes.h"
#include "term/line_input.h"
#include "term/output.h"
#include "term/status_line.h"

namespace zk {
namespace {

using test::EndCode;
using test::Pass;
using test::RunFixture;
using test::WrittenBack;

// The status line as start-up draws it.
void DrawStatus(RunFixture& f) {
  DrawStatusLine(f.run(), kStatusPageBackdrop);
  DrawStatusLine(f.run(), kStatusPageFields);
}

void Key(RunFixture& f, uint8_t ascii) { f.pc().PushKey(pc::KeyWord(0, ascii)); }
void Sysop(RunFixture& f, uint8_t scan) { f.pc().PushKey(pc::ExtendedKey(scan)); }

// Ticks since the fixture's start.
int64_t Elapsed(RunFixture& f) {
  return static_cast<int64_t>(f.pc().ReadTickCount()) - f.term().RunStartTick;
}
void AdvanceToElapsed(RunFixture& f, int64_t ticks) { f.clock().AdvanceTicks(ticks - Elapsed(f)); }

TEST(KeyLoop, APassWithoutInputReturnsZeroAndChangesNothing) {
  RunFixture f;
  const int32_t lastKey = f.term().LastKeyTick;
  f.term().LastKeyLocal = true;
  EXPECT_EQ(Pass(f), 0);
  EXPECT_EQ(f.term().LastKeyTick, lastKey);
  EXPECT_TRUE(f.term().LastKeyLocal);  // kept across passes without a key
  EXPECT_FALSE(f.term().CursorFlags.Any());
  EXPECT_FALSE(f.term().InputInterrupted);
}

TEST(KeyLoop, LocalKeysAreReturnedAsTyped) {
  RunFixture f;
  f.clock().AdvanceTicks(50);
  Key(f, 'q');
  EXPECT_EQ(Pass(f), 'q');
  EXPECT_TRUE(f.term().LastKeyLocal);
  EXPECT_EQ(f.term().LastKeyTick, static_cast<int32_t>(f.pc().ReadTickCount()));
  Key(f, kKeyEsc);  // no chat runs: simply returned
  EXPECT_EQ(Pass(f), kKeyEsc);
  EXPECT_EQ(f.Captured(), "");
}

TEST(KeyLoop, StatusRefreshOnceASecond) {
  RunFixture f;
  const int32_t start = f.term().StatusTick;
  f.info().SetSecondsLeft(600);
  DrawStatus(f);
  f.clock().AdvanceTicks(18);
  Pass(f);
  EXPECT_EQ(f.term().StatusTick, start);
  EXPECT_EQ(f.Cells(1, 43, 17), "Left: 10         ");  // as page 1 drew it
  f.clock().AdvanceTicks(1);
  Pass(f);
  EXPECT_EQ(f.term().StatusTick, start + 19);
  EXPECT_EQ(f.Cells(1, 43, 17), "Left: 9          ");
}

// The sysop keys that change a flag or a value, each against its effect.
TEST(KeyLoop, SysopKeysAsATable) {
  struct Case {
    const char* name;
    uint8_t scan;
    std::function<void(RunFixture&)> check;
  };
  auto flag = [](CursorKey k) {
    return [k](RunFixture& f) {
      CursorFlagSet want;
      want.Set(k);
      const CursorFlagSet& got = f.term().CursorFlags;
      EXPECT_TRUE(got.Up == want.Up && got.Down == want.Down && got.Left == want.Left &&
                  got.Right == want.Right && got.Home == want.Home && got.End == want.End);
    };
  };
  const Case cases[] = {
      {"Up", kScanUp, flag(CursorKey::Up)},
      {"Down", kScanDown, flag(CursorKey::Down)},
      {"Left", kScanLeft, flag(CursorKey::Left)},
      {"Right", kScanRight, flag(CursorKey::Right)},
      {"Home", kScanHome, flag(CursorKey::Home)},
      {"End", kScanEnd, flag(CursorKey::End)},
      {"PgUp", kScanPgUp, [](RunFixture& f) { EXPECT_EQ(f.info().SecondsLeft(), 3900); }},
      {"PgDn", kScanPgDn, [](RunFixture& f) { EXPECT_EQ(f.info().SecondsLeft(), 3300); }},
      {"Alt-A", kScanAltA,
       [](RunFixture& f) {
         EXPECT_EQ(f.term().GraphicsMode, "ASC");
         EXPECT_EQ(f.Cells(1, 61, 14), "Flags:[ascqf-]");
       }},
      {"Alt-S", kScanAltS,
       [](RunFixture& f) {
         EXPECT_EQ(f.info().TempSysopAccess(), 1);
         EXPECT_EQ(f.Cells(1, 61, 14), "Flags:[AScqf-]");
       }},
      {"Alt-F", kScanAltF,
       [](RunFixture& f) {
         EXPECT_EQ(f.info().TempFreeLeech(), 1);
         EXPECT_EQ(f.Cells(1, 61, 14), "Flags:[AscqF-]");
       }},
      {"Alt-C", kScanAltC,
       [](RunFixture& f) {
         EXPECT_EQ(f.info().SysopAvailable(), 1);
         EXPECT_EQ(f.Cells(1, 61, 14), "Flags:[AsCqf-]");
       }},
      {"unknown scan code", 0x3C, [](RunFixture& f) { EXPECT_EQ(f.info().SecondsLeft(), 3600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    DrawStatus(f);
    Sysop(f, c.scan);
    EXPECT_EQ(Pass(f), 0);
    EXPECT_TRUE(f.term().LastKeyLocal);
    EXPECT_FALSE(f.term().InputInterrupted);
    EXPECT_EQ(f.term().LastKeyTick, f.term().RunStartTick);  // sysop keys are no activity
    c.check(f);
    // The next pass clears the cursor flags again.
    Pass(f);
    EXPECT_FALSE(f.term().CursorFlags.Any());
  }
}

TEST(KeyLoop, FlagTogglesTurnAnyNonZeroByteToZero) {
  RunFixture f;
  f.info().SetTempSysopAccess(7);
  Sysop(f, kScanAltS);
  Pass(f);
  EXPECT_EQ(f.info().TempSysopAccess(), 0);
  Sysop(f, kScanAltA);
  Sysop(f, kScanAltA);
  Pass(f);
  Pass(f);
  EXPECT_EQ(f.term().GraphicsMode, "ANS");
}

TEST(KeyLoop, MacrosAreSentAndInterruptInput) {
  RunFixture f;
  for (std::size_t k = 0; k < 20; ++k) f.config().SetSysopMacros(k, Text("m") + IntToStr(int32_t(k)) + ";");
  f.term().GraphicsMode = "ASC";
  f.StartCapture();
  for (uint8_t scan = kScanShiftF1; scan <= kScanCtrlF10; ++scan) {
    Sysop(f, scan);
    EXPECT_EQ(Pass(f), 0);
    EXPECT_TRUE(f.term().InputInterrupted);
  }
  EXPECT_EQ(f.Captured(), "m0;m1;m2;m3;m4;m5;m6;m7;m8;m9;m10;m11;m12;m13;m14;m15;m16;m17;m18;m19;");
  EXPECT_FALSE((Pass(f), f.term().InputInterrupted));
}

TEST(KeyLoop, AMacroEndsAPendingReadLineWithWhatWasTyped) {
  RunFixture f;
  f.config().SetSysopMacros(0, "Hang on.");
  Key(f, 'a');
  Key(f, 'b');
  Sysop(f, kScanShiftF1);
  Key(f, 'c');
  EXPECT_EQ(ReadLine(f.run(), 10), "ab");
  EXPECT_EQ(f.Row(3), "abHang on.");
  EXPECT_EQ(Pass(f), 'c');  // the key after the macro waits for the next reader
}

TEST(KeyLoop, PgUpAndPgDnReArmTheWarning) {
  RunFixture f;
  f.info().SetSecondsLeft(100);
  DrawStatus(f);
  f.StartCapture();
  Pass(f);
  EXPECT_TRUE(f.term().TimeWarningShown);
  Sysop(f, kScanPgUp);
  Pass(f);
  EXPECT_EQ(f.info().SecondsLeft(), 400);
  EXPECT_FALSE(f.term().TimeWarningShown);
  EXPECT_EQ(f.Cells(1, 43, 17), "Left: 6          ");  // AdjustTime's page 3
  // Down to 120 seconds left again (280 s, with keys on the way): a second warning.
  Key(f, 'k');
  AdvanceToElapsed(f, 2000);
  Pass(f);
  AdvanceToElapsed(f, 5096);  // 280.0 s
  Pass(f);
  const std::string warning = "\r\nWarning only 2 minutes left!!!\r\n\n";
  EXPECT_EQ(f.Captured(), warning + warning);
  // PgDn with 200 seconds left gives -100: the same pass ends the run.
  RunFixture g;
  g.info().SetSecondsLeft(200);
  Sysop(g, kScanPgDn);
  EXPECT_EQ(EndCode(g), 0);
  EXPECT_EQ(g.info().SecondsLeft(), -100);
}

TEST(KeyLoop, AllowanceOfZeroEndsTheFirstPass) {
  RunFixture f;
  f.info().SetSecondsLeft(0);
  EXPECT_EQ(EndCode(f), 0);
}

TEST(KeyLoop, TimeLimitWarnsAt8740TicksAndEndsAt10925) {
  RunFixture f;
  f.info().SetSecondsLeft(600);
  f.StartCapture();
  // Keys keep coming, so inactivity never ends the run.
  for (int64_t t : {3000, 6000, 8700}) {
    AdvanceToElapsed(f, t);
    Key(f, 'k');
    Pass(f);
  }
  EXPECT_FALSE(f.term().TimeWarningShown);
  AdvanceToElapsed(f, 8740);
  Key(f, 'k');
  Pass(f);
  EXPECT_TRUE(f.term().TimeWarningShown);
  EXPECT_EQ(f.Captured(), "\r\nWarning only 2 minutes left!!!\r\n\n");
  AdvanceToElapsed(f, 10900);
  Key(f, 'k');
  EXPECT_EQ(Pass(f), 'k');
  AdvanceToElapsed(f, 10925);
  EXPECT_FALSE(f.bbs().Exists("SXDOOR.1"));
  EXPECT_EQ(EndCode(f), 0);
  EXPECT_EQ(WrittenBack(f).SecondsLeft(), 0);
  EXPECT_EQ(WrittenBack(f).CarrierLost(), 0);
  EXPECT_EQ(f.Captured(), "\r\nWarning only 2 minutes left!!!\r\n\n");  // nothing more is shown
}

TEST(KeyLoop, IdleLimitEndsTheRunAfter5465Ticks) {
  RunFixture f;
  AdvanceToElapsed(f, 100);
  Key(f, 'k');
  Pass(f);
  AdvanceToElapsed(f, 100 + 5459);
  EXPECT_EQ(Pass(f), 0);
  AdvanceToElapsed(f, 100 + 5465);
  EXPECT_EQ(EndCode(f), 0);
  EXPECT_EQ(WrittenBack(f).SecondsLeft(), 3600 - 305);
}

TEST(KeyLoop, WaitingInReadLineEndsOnInactivity) {
  RunFixture f;
  // The manual clock moves on whenever the PC would sleep, so a waiting
  // loop reaches the idle limit by itself.
  try {
    ReadLine(f.run(), 10);
    FAIL() << "ReadLine returned";
  } catch (const pc::ProgramHalt& h) {
    EXPECT_EQ(h.code, 0);
  }
  // At the first tick that makes 300 seconds (5460 * 5 / 91), and with a
  // sleep only when the status line's minutes change (and the one after a
  // change, which the refresh draws), not one a second nor one a tick.
  EXPECT_EQ(Elapsed(f), 5460);
  EXPECT_LE(f.pc().sleeps(), 12u);  // five minutes, at most two sleeps a minute
}

TEST(KeyLoop, WaitingWakesEveryTickWhileAHandlerIsOnTheTimer) {
  RunFixture f;
  struct Counter {
    int ticks = 0;
    static void Tick(void* self) { ++static_cast<Counter*>(self)->ticks; }
  } counter;
  f.pc().SetIntVec(pc::kTimerVector, pc::Isr{&Counter::Tick, &counter});
  const uint64_t sleeps = f.pc().sleeps();
  while (Elapsed(f) < 100) GetKey(f.run());
  EXPECT_GE(f.pc().sleeps() - sleeps, 99u);
  EXPECT_GE(counter.ticks, 99);
}

TEST(KeyLoop, AltHAndAltXEndTheRun) {
  for (uint8_t scan : {kScanAltH, kScanAltX}) {
    RunFixture f;
    f.StartCapture();
    f.clock().AdvanceTicks(364);  // 20 s
    Sysop(f, scan);
    EXPECT_EQ(EndCode(f), 0);
    EXPECT_EQ(WrittenBack(f).SecondsLeft(), 3580);
    EXPECT_EQ(WrittenBack(f).CarrierLost(), 0);
    EXPECT_FALSE(f.run().door.Capture.IsOpen());  // closed by DoorDone
  }
}

TEST(KeyLoop, AltQCreatesThenAppendsTheCaptureFile) {
  RunFixture f;
  DrawStatus(f);
  Sysop(f, kScanAltQ);
  Pass(f);
  EXPECT_TRUE(f.bbs().Exists("SXCAP1.CAP"));
  EXPECT_EQ(f.info().CaptureOn(), 1);
  EXPECT_EQ(f.Cells(1, 61, 14), "Flags:[AscQf-]");
  SendRemote(f.run(), "first\r\n");
  Sysop(f, kScanAltQ);
  Pass(f);
  EXPECT_EQ(f.info().CaptureOn(), 0);
  EXPECT_FALSE(f.run().door.Capture.IsOpen());
  EXPECT_EQ(f.Cells(1, 61, 14), "Flags:[Ascqf-]");
  SendRemote(f.run(), "not captured\r\n");
  Sysop(f, kScanAltQ);
  Pass(f);
  SendRemote(f.run(), "second\r\n");
  EXPECT_EQ(f.Captured(), "first\r\nsecond\r\n");
}

// A capture directory that is missing, or a file the door may not write:
// one line for the sysop, capture stays off, the run goes on.
TEST(KeyLoop, AltQWithAnUnusableCaptureFileSaysSoAndGoesOn) {
  struct Case {
    const char* what;
    bool missingDirectory;
    const char* line;
  };
  const Case cases[] = {
      {"missing directory", true, "\xFE Capture file not opened: 3"},
      {"read-only file", false, "\xFE Capture file not opened: 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunFixture f(test::RunOptions{.remote = true});
    DrawStatus(f);
    if (c.missingDirectory) {
      f.config().SetCaptureDirectory(f.bbs().path("missing"));
    } else {
      f.bbs().WriteBytes("SXCAP1.CAP", {'o', 'l', 'd'});
      chmod(f.bbs().path("SXCAP1.CAP").c_str(), 0444);
    }
    f.PlaceAt(7, 5);  // screen row 7, mid-line: the note takes a line of its own
    Sysop(f, kScanAltQ);
    EXPECT_EQ(Pass(f), 0);
    EXPECT_EQ(f.info().CaptureOn(), 0);
    EXPECT_FALSE(f.run().door.Capture.IsOpen());
    EXPECT_EQ(f.Cells(1, 61, 14), "Flags:[Ascqf-]");
    EXPECT_EQ(f.Row(8), c.line);
    Sysop(f, kScanAltQ);  // a second try says it again, and the run goes on
    EXPECT_EQ(Pass(f), 0);
    EXPECT_EQ(f.Row(9), c.line);
    EXPECT_EQ(f.Received().find("Capture"), std::string::npos);  // nothing of it reached the caller
    if (!c.missingDirectory) {
      EXPECT_EQ(f.Captured(), "old");
    }
  }
}

TEST(KeyLoop, F10HidesAndShowsTheStatusLineKeepingTheCursor) {
  RunFixture f;
  DrawStatus(f);
  f.PlaceAt(5, 8);  // screen row 10
  const std::string name = f.Row(1);
  Sysop(f, kScanF10);
  EXPECT_EQ(Pass(f), 0);
  pc::Console& con = f.console();
  EXPECT_EQ(f.info().StatusLineOn(), 0);
  EXPECT_EQ(con.windTop(), 1);
  EXPECT_EQ(con.windBottom(), 25);
  EXPECT_EQ(con.WhereX(), 5);
  EXPECT_EQ(con.WhereY(), 10);
  EXPECT_EQ(f.SharedAttr(1, 1, 80), 0);
  EXPECT_EQ(f.Row(1), "");
  Pass(f);  // refreshes draw nothing while it is hidden
  Sysop(f, kScanF10);
  Pass(f);
  EXPECT_EQ(f.info().StatusLineOn(), 1);
  EXPECT_EQ(con.windTop(), 3);
  EXPECT_EQ(con.WhereX(), 5);
  EXPECT_EQ(con.WhereY(), 8);
  EXPECT_EQ(f.Row(1), name);
  EXPECT_EQ(f.Attr(1, 29), 0x1F);  // page 4's backdrop under the gaps
}

// Output that ends in the status rows while the line is hidden (a macro
// that clears the screen) goes on below the line once it is back.
TEST(KeyLoop, F10BackMovesTheTrackedCursorOutOfTheStatusRows) {
  for (int row : {1, 2}) {
    SCOPED_TRACE(row);
    RunFixture f;
    DrawStatus(f);
    Sysop(f, kScanF10);
    Pass(f);
    f.PlaceAt(7, row);
    Sysop(f, kScanF10);
    Pass(f);
    const std::string name = f.Row(1);
    PrintColour(f.run(), "after");
    EXPECT_EQ(f.Row(1), name);
    EXPECT_EQ(f.term().CursorRow, row + 2);
    EXPECT_EQ(f.Row(row + 2).substr(6, 5), "after");
  }
}

}  // namespace
}  // namespace zk
