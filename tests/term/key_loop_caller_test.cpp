// The key loop with a caller on the serial port.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "key_loop_support.h"
#include "term/builtin_chat.h"
#include "term/key_loop.h"

namespace zk {
namespace {

using test::CallerRun;
using test::EndCode;
using test::kMs;
using test::Pass;
using test::Timeline;
using test::WrittenBack;

// Folds the six flags into one value, so a test can compare it with a single expected key. With
// two or more flags set it gives 99, which equals no named key, so a stale flag left beside the
// right one still fails the comparison.
CursorKey FlagOf(const CursorFlagSet& c) {
  int n = c.Up + c.Down + c.Left + c.Right + c.Home + c.End;
  if (n != 1) return n == 0 ? CursorKey::None : static_cast<CursorKey>(99);
  return c.Up ? CursorKey::Up
         : c.Down ? CursorKey::Down
         : c.Left ? CursorKey::Left
         : c.Right ? CursorKey::Right
         : c.Home ? CursorKey::Home
                  : CursorKey::End;
}

TEST(KeyLoopCaller, CallerKeysAreReturnedUntranslated) {
  CallerRun f;
  EXPECT_EQ(Pass(f), 0);
  f.Send("a\xe9");
  EXPECT_EQ(Pass(f), 'a');
  EXPECT_FALSE(f.term().LastKeyLocal);
  EXPECT_EQ(Pass(f), 0xe9);
  // The string is built by length because a NUL written as a plain literal would end it at once
  // and send nothing.
  f.Send(std::string(1, '\0'));
  EXPECT_EQ(Pass(f), 0);  // a NUL reads as no key
  EXPECT_EQ(f.term().LastKeyTick, f.term().RunStartTick);
}

TEST(KeyLoopCaller, EscapeSequencesSetCursorFlags) {
  struct Case {
    const char* bytes;
    CursorKey flag;
  };
  // The flag depends on both characters after ESC: the first must be '[' and the second a known
  // letter. In the last row the second ESC is simply the first of the two characters and starts no
  // sequence of its own.
  const Case cases[] = {
      {"\x1b[A", CursorKey::Up},   {"\x1b[B", CursorKey::Down}, {"\x1b[D", CursorKey::Left},
      {"\x1b[C", CursorKey::Right}, {"\x1b[H", CursorKey::Home}, {"\x1b[K", CursorKey::End},
      {"\x1bxy", CursorKey::None},  {"\x1b[Z", CursorKey::None}, {"\x1b\x1b[", CursorKey::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes + 1);
    CallerRun f;
    // The trailing q shows where the sequence ended: if one character too few or too many were
    // taken, the second pass would not return it.
    f.Send(std::string(c.bytes) + "q");
    EXPECT_EQ(Pass(f), kKeyEsc);
    EXPECT_EQ(FlagOf(f.term().CursorFlags), c.flag);
    // Both characters after ESC are gone; the flag lasts one pass.
    EXPECT_EQ(Pass(f), 'q');
    EXPECT_EQ(FlagOf(f.term().CursorFlags), CursorKey::None);
  }
}

TEST(KeyLoopCaller, SequenceCharactersArrivingLaterAreWaitedFor) {
  CallerRun f;
  f.Send("\x1b");
  // The rest of the sequence arrives 200 ms later.
  Timeline later(f.pc());
  // The action fires inside the pass, while it waits for the rest of the sequence. The timeline is
  // declared after the run, so it is destroyed first and unregisters while the PC still exists.
  later.At(200 * kMs, [&] { f.line().Send("[A"); });
  EXPECT_EQ(Pass(f), kKeyEsc);
  EXPECT_TRUE(f.term().CursorFlags.Up);
}

TEST(KeyLoopCaller, ALoneEscapeGivesUpAfterHalfASecond) {
  CallerRun f;
  f.Send("\x1b");
  const int64_t start = f.pc().clock().NowNs();
  EXPECT_EQ(Pass(f), kKeyEsc);
  const int64_t waited = f.pc().clock().NowNs() - start;
  EXPECT_GE(waited, kEscSequenceWaitNs);
  // The 100 ms of slack allows for the wait ending a little after its limit.
  EXPECT_LT(waited, kEscSequenceWaitNs + 100'000'000);
  EXPECT_FALSE(f.term().CursorFlags.Any());
  EXPECT_EQ(f.term().HeldCallerCount, 0);
  f.Send("a");
  EXPECT_EQ(Pass(f), 'a');
}

TEST(KeyLoopCaller, EscapeAndOneCharacterKeepsTheCharacter) {
  CallerRun f;
  f.Send("\x1bx");
  EXPECT_EQ(Pass(f), kKeyEsc);
  EXPECT_FALSE(f.term().CursorFlags.Any());
  EXPECT_EQ(Pass(f), 'x');
  EXPECT_FALSE(f.term().LastKeyLocal);
  // The held x is handed out once; a further pass finds nothing.
  EXPECT_EQ(Pass(f), 0);
}

TEST(KeyLoopCaller, ACallerKeyBesideALocalKeyComesInTheNextPass) {
  CallerRun f;
  f.Send("c");
  f.pc().PushKey(pc::KeyWord(0, 'L'));
  EXPECT_EQ(Pass(f), 'L');
  EXPECT_TRUE(f.term().LastKeyLocal);
  EXPECT_EQ(Pass(f), 'c');
  EXPECT_FALSE(f.term().LastKeyLocal);

  // A cursor sequence keeps its flag for the pass that returns it, and a
  // sysop key displaces it the same way.
  f.Send("\x1b[A");
  // Both keys are pending in one pass. Had the two flags been mixed, FlagOf would give 99 instead
  // of Down.
  f.pc().PushKey(pc::ExtendedKey(kScanDown));
  EXPECT_EQ(Pass(f), 0);
  EXPECT_EQ(FlagOf(f.term().CursorFlags), CursorKey::Down);
  EXPECT_EQ(Pass(f), kKeyEsc);
  EXPECT_EQ(FlagOf(f.term().CursorFlags), CursorKey::Up);

  // ESC and one character, then a local key: both come back in order.
  f.Send("\x1b" "z");
  f.pc().PushKey(pc::KeyWord(0, 'L'));
  EXPECT_EQ(Pass(f), 'L');
  EXPECT_EQ(Pass(f), kKeyEsc);
  EXPECT_EQ(Pass(f), 'z');
  EXPECT_EQ(Pass(f), 0);
}

TEST(KeyLoopCaller, CarrierLossEndsTheRunAndMarksTheRecord) {
  CallerRun f;
  f.info().SetSecondsLeft(1000);
  f.clock().AdvanceTicks(182);  // 10 s
  f.Received();
  f.line().set_dcd(false);
  // The port is served before the pass, so the loss is already there to be seen when the pass
  // starts.
  for (int i = 0; i < 4; ++i) f.pc().Service();
  try {
    Pass(f);
    FAIL() << "the pass returned";
  } catch (const pc::ProgramHalt& h) {
    EXPECT_EQ(h.code, 0);
  }
  // DoorDone wrote the record with the flag and the seconds left.
  const DoorRecord d = WrittenBack(f);
  EXPECT_EQ(d.CarrierLost(), 1);
  // 182 ticks at about 18.2 a second are 10 s, so 1000 - 10 = 990.
  EXPECT_EQ(d.SecondsLeft(), 990);
  EXPECT_EQ(f.run().door.CallerPort, nullptr);  // released
  EXPECT_EQ(f.line().TakeTransmitted(), "");    // nothing is shown
}

TEST(KeyLoopCaller, CarrierLossWhileWaitingAfterEscape) {
  CallerRun f;
  f.Send("\x1b");
  Timeline drop(f.pc());
  // 100 ms lies within the half-second wait for the sequence, so the carrier drops in the middle
  // of the pass.
  drop.At(100 * kMs, [&] { f.line().set_dcd(false); });
  const int64_t dropAt = f.pc().clock().NowNs() + 100 * kMs;
  EXPECT_EQ(EndCode(f), 0);
  EXPECT_EQ(WrittenBack(f).CarrierLost(), 1);
  EXPECT_LT(f.pc().clock().NowNs() - dropAt, kEscSequenceWaitNs);
}

TEST(KeyLoopCaller, AStopFromTheHostEndsTheRunAsAHangUp) {
  // A caller on line: written back as a carrier loss; a local run: a plain end.
  for (bool local : {false, true}) {
    SCOPED_TRACE(local ? "local" : "remote");
    CallerRun f;
    f.info().SetLocalMode(local ? 1 : 0);
    EXPECT_EQ(Pass(f), 0);
    f.pc().RequestStop(pc::StopRequest::HangUp);
    EXPECT_EQ(EndCode(f), 0);
    EXPECT_EQ(WrittenBack(f).CarrierLost(), local ? 0 : 1);
  }
}

TEST(KeyLoopCaller, LocalModeNeverLooksAtThePort) {
  CallerRun f;
  f.info().SetLocalMode(1);
  // With the carrier down, a look at the port would end the run; a normal return of 0 and the byte
  // still counted in the ring show that neither was examined.
  f.line().set_dcd(false);
  f.Send("a");
  EXPECT_EQ(Pass(f), 0);
  EXPECT_EQ(f.run().door.CallerPort->inCount, 1);
}

TEST(KeyLoopCaller, ChatSidesAreColouredAtEachChange) {
  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi ? "ANS" : "ASC");
    CallerRun f(test::RunOptions{.ansi = ansi});
    f.StartCapture();
    f.pc().PushKey(pc::ExtendedKey(kScanF1));
    f.pc().PushKey(pc::KeyWord(0, 's'));
    // Then each side in turn, 100 ms apart.
    Timeline turns(f.pc());
    // The whole chat runs inside the one pass below, so both sides' typing has to come from the
    // timeline.
    turns.At(100 * kMs, [&] { f.line().Send("cc\r"); });
    turns.At(200 * kMs, [&] {
      f.pc().keyboard().Push(pc::KeyWord(0, 'S'));
      f.pc().keyboard().Push(pc::KeyWord(0, '\r'));
    });
    turns.At(300 * kMs, [&] { f.line().Send("exit\r"); });
    EXPECT_EQ(Pass(f), 0);
    EXPECT_FALSE(f.term().ChatActive);
    const std::string got = f.Captured();
    const std::string green = ansi ? "\x1b[32m" : "";
    const std::string magenta = ansi ? "\x1b[35m" : "";
    // A colour code is sent only when the side changes: "cc" gets one magenta code, not two.
    // Without ANSI both codes are empty and the expected text shrinks to "scc", "S" and "exit",
    // each ended by CR LF.
    EXPECT_NE(got.find(green + "s" + magenta + "cc\r\n" + green + "S\r\n" + magenta + "exit\r\n"), std::string::npos)
        << got;
    if (!ansi) {
      EXPECT_EQ(got.find('\x1b'), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace zk
