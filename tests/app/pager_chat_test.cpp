#include "app/pager_chat.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>
#include <string>

#include "app/pager_fixture.h"
#include "app/pager_settings.h"
#include "term/key_loop.h"

namespace zk {
namespace {

using test::PagerFixture;

const std::string kGreeting = "Marta Vell is here to chat with you!\r\n";
const std::string kFarewell = "\r\nWe will meet again Oskar Brand\r\n";

test::RunOptions Plain() {
  test::RunOptions o;
  o.ansi = false;
  return o;
}

// Runs the chat; what was sent between the greeting and the farewell.
std::string Chat(PagerFixture& f) {
  PagerChat(f.run());
  std::string s = f.Sent();
  EXPECT_EQ(s.rfind(kGreeting, 0), 0u) << s;
  EXPECT_GE(s.size(), kGreeting.size() + kFarewell.size()) << s;
  EXPECT_EQ(s.substr(s.size() - kFarewell.size()), kFarewell) << s;
  return s.substr(kGreeting.size(), s.size() - kGreeting.size() - kFarewell.size());
}

std::string Erase(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "\b \b";
  return s;
}

TEST(PagerChat, WordWrapAtSeventyEightCharacters) {
  const std::string w73(73, 'x'), w76(76, 'w'), w78(78, 'w');
  struct Case {
    const char* name;
    std::string typed, sent;
  } cases[] = {
      {"78th character stays on the line", w73 + " abcd", w73 + " abcd"},
      {"79th character wraps the word", w73 + " abcde", w73 + " abcd" + Erase(4) + "\r\nabcde"},
      {"77-character word moves whole", "a " + w76 + "w", "a " + w76 + Erase(76) + "\r\n" + w76 + "w"},
      {"78-character word is broken", w78 + "vu", w78 + "-\r\nvu"},
      {"blanks run past the end, the next character wraps", w78 + "  q", w78 + "  \r\nq"},
      {"Enter starts a fresh line", w73 + "\r" + w73 + "abcde", w73 + "\r\n" + w73 + "abcde"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PagerFixture f(Plain());
    f.Local(c.typed);
    f.Caller("\x1b");
    EXPECT_EQ(Chat(f), c.sent);
  }
}

TEST(PagerChat, BackspaceAlwaysErasesOneCharacter) {
  PagerFixture f(Plain());
  // On empty buffers, then after a wrap: the word and the line both shrink,
  // so the next wrap carries only what is left of the word.
  f.Local("\b" + std::string(70, 'x') + " abcdefg\b\bhij");
  f.Caller("\x1b");
  EXPECT_EQ(Chat(f), "\b \b" + std::string(70, 'x') + " abcdefg\b \b\b \bhi" + Erase(7) + "\r\nabcdehij");
}

TEST(PagerChat, CtrlBSendsAMacroOrDropsTheKey) {
  PagerFixture f(Plain());
  f.Local("\x02" "7" "\x02" "q" "\x02");
  f.Caller("3\x1b");  // the caller's key answers the sysop's Ctrl-B too
  EXPECT_EQ(Chat(f), "ITS...VUNK rewls");
  // The macro is not typed text: the line is still empty.
}

TEST(PagerChat, EscFromEitherSideAndTheCallersCursorKeyEndTheChat) {
  for (const char* caller : {"", "\x1b", "\x1b[A", "\x1b[B"}) {
    SCOPED_TRACE(caller);
    PagerFixture f(Plain());
    f.Local("hi");
    if (*caller) {
      f.Caller(std::string("yo") + caller + "later");
    } else {
      f.Local("\x1b" "after");
    }
    EXPECT_EQ(Chat(f), *caller ? "hiyo" : "hi");
    EXPECT_TRUE(f.bbs().Exists(kSettingsFileName));
  }
}

TEST(PagerChat, EachSideTypesInItsColour) {
  PagerFixture f;  // ANS: the codes colour the local screen too
  f.run().pager.SysopColour = "@X1E";
  f.Local("s");
  f.Caller("u\x1b");
  PagerChat(f.run());
  const int row = 4;  // under the greeting line
  EXPECT_EQ(f.Row(row), "su");
  EXPECT_EQ(f.Attr(row, 1), 0x1E);
  EXPECT_EQ(f.Attr(row, 2), 0x05);
}

// An extended key at the PC is the sysop's key, as anywhere else in the
// run; nothing of it is typed to the caller.
TEST(PagerChat, SysopKeysActAndTypeNothing) {
  struct Case {
    const char* name;
    uint8_t scan;
    std::function<void(PagerFixture&)> check;
  } cases[] = {
      {"F1: a chat is on already", kScanF1, [](PagerFixture& f) { EXPECT_FALSE(f.term().ChatActive); }},
      {"PgUp: five minutes more", kScanPgUp, [](PagerFixture& f) { EXPECT_EQ(f.info().SecondsLeft(), 3900); }},
      {"Alt-S: temporary sysop access", kScanAltS, [](PagerFixture& f) { EXPECT_EQ(f.info().TempSysopAccess(), 1); }},
      {"F10: the status line goes", kScanF10, [](PagerFixture& f) { EXPECT_FALSE(f.info().StatusLineOnOn()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PagerFixture f(Plain());
    f.info().SetSecondsLeft(3600);
    f.Local("a");
    f.LocalScan(c.scan);
    f.Local("b");
    f.Caller("\x1b");
    EXPECT_EQ(Chat(f), "ab");
    c.check(f);
  }
}

TEST(PagerChat, AltXHangsUpFromTheChat) {
  PagerFixture f(Plain());
  f.Local("a");
  f.LocalScan(kScanAltX);
  f.Local("b");
  try {
    PagerChat(f.run());
    FAIL() << "the chat went on";
  } catch (const pc::ProgramHalt& h) {
    EXPECT_EQ(h.code, 0);
  }
  EXPECT_EQ(f.Sent(), kGreeting + "a");  // no farewell: the run ended in the key loop
}

// The caller silent, the sysop typing every 10 seconds for 400 seconds: the
// run goes on while the sysop types and ends 300 seconds after the last key.
TEST(PagerChat, TheSysopTypingKeepsTheRunFromGoingIdle) {
  PagerFixture f(Plain());
  constexpr int64_t kSecond = 1'000'000'000;
  // A key every 10 seconds, on a timer of the host loop.
  struct Typist {
    PagerFixture& f;
    int64_t next;
    int left = 40;
    int timer = f.pc().loop().Timer(next, [this] { Type(); });
    ~Typist() { f.pc().loop().CancelTimer(timer); }
    void Type() {
      f.Local("k");
      next += 10 * kSecond;
      if (--left > 0) f.pc().loop().SetTimer(timer, next);
    }
  };
  const int64_t start = f.clock().NowNs();
  Typist typist{f, start + 10 * kSecond};
  try {
    PagerChat(f.run());
    FAIL() << "the chat ended";
  } catch (const pc::ProgramHalt& h) {
    EXPECT_EQ(h.code, 0);
  }
  EXPECT_EQ(typist.left, 0);
  EXPECT_EQ(f.Sent(), kGreeting + std::string(40, 'k'));
  // 300 seconds after the last key, give or take the tick it was noted in.
  const double ended = static_cast<double>(f.clock().NowNs() - start) / kSecond;
  EXPECT_GE(ended, 400 + 299.5);
  EXPECT_LE(ended, 400 + 301);
}

TEST(PagerChat, CallersCtrlADoesNothing) {
  PagerFixture f(Plain());
  f.Caller("\x01" "c" "\x01" "5\r" "\x1b");
  EXPECT_EQ(Chat(f), "c5\r\n");
  EXPECT_EQ(f.run().pager.ChatMacros[5], "harhar.. you suck");
}

TEST(PagerChat, GreetingAndFarewellFiles) {
  PagerFixture f(Plain());
  f.Put("zelkoran.beg", "Welcome to the chat\r\n");
  f.Put("zelkoran.end", "Bye now\r\n");
  f.Caller("\x1b");
  PagerChat(f.run());
  EXPECT_EQ(f.Sent(), "Welcome to the chat\r\nBye now\r\n");
}

TEST(PagerChat, MacrosComeFromTheSettingsFileAndGoBack) {
  PagerFixture f(Plain());
  f.Local("\x01" "4" "tea time\r" "\x02" "4");
  f.Caller("\x1b");
  EXPECT_EQ(Chat(f), "\r\nEnter new macro #4 >: tea time\r\ntea time");
  PagerSettings saved = f.bbs().ReadRecordFile<PagerSettings>(kSettingsFileName);
  EXPECT_EQ(saved.Macro(4), "tea time");
  EXPECT_EQ(saved.Macro(0), "Peace brother!");
}

TEST(PagerChat, RandomColoursRunTheSameSequenceOnAnUnseededMachine) {
  auto run = [] {
    PagerFixture f;  // ANS caller: the colour codes reach the caller
    f.Local("\x01" "c" "r\r" "abcdefghijkl\r\b");
    f.Caller("\x1b");
    PagerChat(f.run());
    return f.Sent();
  };
  const std::string first = run();
  EXPECT_EQ(run(), first);
  EXPECT_NE(first.find("Randomcolors turned ON."), std::string::npos) << first;

  // A new chat starts with random colours off.
  PagerFixture f;
  f.run().pager.RandomColours = true;  // a chat starts with random colours off
  f.Local("x");
  f.Caller("\x1b");
  PagerChat(f.run());
  EXPECT_EQ(f.Attr(4, 1), 0x02);  // the sysop's own colour
  // Black background, foregrounds 1 to 13, all of them drawn.
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    Text c = RandomColour(f.run());
    ASSERT_EQ(c.size(), 4u);
    ASSERT_EQ(c.Sub(0, 3), "@X0");
    ASSERT_NE(std::string("123456789ABCD").find(c[3]), std::string::npos);
    seen.insert(c.str());
  }
  EXPECT_EQ(seen.size(), 13u);
}

}  // namespace
}  // namespace zk
