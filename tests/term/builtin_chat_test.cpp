#include "term/builtin_chat.h"

#include <gtest/gtest.h>

#include <string>

#include "key_loop_support.h"
#include "support/term_fixture.h"
#include "term/key_loop.h"

namespace zk {
namespace {

using test::TermFixture;

const std::string kGreeting = "\r\n\nThis is Sysop, How can I help you?\r\n";
const std::string kExitEnd = "\r\n\nEnding Chat.\r\n";  // after "@X07", which ASC drops
const std::string kKeyEnd = "\r\n\nEnding Chat.\r\n";

std::string Erase(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\b \b";
  return s;
}

struct ChatFixture : TermFixture {
  explicit ChatFixture(bool ansi = false) : TermFixture(test::RunOptions{.ansi = ansi}) { StartCapture(); }
  void Type(const std::string& keys) {
    for (char c : keys) pc().PushKey(pc::KeyWord(0, static_cast<uint8_t>(c)));
  }
  // F1, the keys, and the pass that runs the chat. Returns what the caller
  // received from the chat, greeting and end left off.
  std::string Chat(const std::string& keys, const std::string& end = "\rexit\r") {
    pc().PushKey(pc::ExtendedKey(kScanF1));
    Type(keys + end);
    EXPECT_EQ(GetKey(ctx()), 0);
    EXPECT_TRUE(term().InputInterrupted);
    EXPECT_FALSE(term().ChatActive);
    std::string got = Captured();
    EXPECT_EQ(got.substr(0, kGreeting.size()), kGreeting);
    const std::string tail = "\r\nexit\r\n" + kExitEnd;
    if (end == "\rexit\r" && got.size() >= tail.size() + kGreeting.size() &&
        got.compare(got.size() - tail.size(), tail.size(), tail) == 0)
      return got.substr(kGreeting.size(), got.size() - kGreeting.size() - tail.size());
    return got.substr(kGreeting.size());
  }
};

TEST(BuiltInChat, ExitInAnyCaseEndsTheChatOnlyAsTheWholeLine) {
  struct Case {
    std::string keys;
    bool ends;
  };
  const Case cases[] = {
      {"exit\r", true}, {"EXIT\r", true}, {"eXiT\r", true}, {"exix\bt\r", true},
      {" exit\r", false}, {"exit now\r", false}, {"exit \r", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ChatFixture f;
    f.pc().PushKey(pc::ExtendedKey(kScanF1));
    f.Type(c.keys);
    if (!c.ends) f.pc().PushKey(pc::ExtendedKey(kScanF1));  // end it with F1 instead
    GetKey(f.ctx());
    EXPECT_FALSE(f.term().ChatActive);
    const std::string got = f.Captured();
    const std::string tail = c.ends ? "\r\n" + kExitEnd : kKeyEnd;
    ASSERT_GE(got.size(), tail.size());
    EXPECT_EQ(got.substr(got.size() - tail.size()), tail);
    EXPECT_EQ(got.find("Ending Chat"), got.size() - tail.size() + tail.find("Ending Chat"));
  }
}

TEST(BuiltInChat, StartMarksTheRecordAndRedrawsTheStatusLine) {
  ChatFixture f;
  f.info().SetPageActive(1);
  f.info().SetChattedWithSysop(0);
  f.Chat("");
  EXPECT_EQ(f.info().ChattedWithSysop(), 1);
  EXPECT_EQ(f.info().PageActive(), 0);
  EXPECT_EQ(f.Cells(1, 1, 11), "Oskar Brand");  // page 1 drawn
  EXPECT_EQ(f.Attr(1, 1), 0x1F);                 // not blinking: the page was answered
}

TEST(BuiltInChat, F1AndEscEndTheChatFromTheKeyboard) {
  for (uint8_t scan : {kScanF1, uint8_t(0)}) {
    ChatFixture f;
    f.pc().PushKey(pc::ExtendedKey(kScanF1));
    f.Type("hi");
    if (scan)
      f.pc().PushKey(pc::ExtendedKey(scan));
    else
      f.Type("\x1b");
    f.Type("z");
    EXPECT_EQ(GetKey(f.ctx()), 0);
    EXPECT_TRUE(f.term().InputInterrupted);
    EXPECT_EQ(f.Captured(), kGreeting + "hi" + kKeyEnd);
    EXPECT_EQ(GetKey(f.ctx()), 'z');  // keys after the chat are the program's again
  }
}

TEST(BuiltInChat, EndingWhenNoChatRunsOnlySaysSo) {
  ChatFixture f;
  BuiltInChat(f.ctx());
  EXPECT_EQ(f.Captured(), kKeyEnd);
}

TEST(BuiltInChat, EditingKeys) {
  ChatFixture f;
  // Backspace on an empty line still erases one step; Ctrl-X the whole line;
  // other control keys do nothing.
  EXPECT_EQ(f.Chat("\bab\x01\x02\x18" "cd\b"), Erase(1) + "ab" + Erase(2) + "cd" + Erase(1));
}

TEST(BuiltInChat, TabStops) {
  struct Case {
    std::size_t before;
    std::size_t spaces;
  };
  for (const Case c : {Case{0, 8}, Case{5, 3}, Case{8, 8}, Case{78, 2}, Case{79, 0}}) {
    SCOPED_TRACE(c.before);
    ChatFixture f;
    const std::string text(c.before, 'a');
    EXPECT_EQ(f.Chat(text + "\t"), text + std::string(c.spaces, ' '));
  }
}

TEST(BuiltInChat, WordWrapAtEightyColumns) {
  struct Case {
    const char* name;
    std::string keys;
    std::string sent;
  };
  const std::string w74(74, 'w');
  const std::string w79(79, 'w');
  const Case cases[] = {
      {"last word moves down", w74 + " abcde", w74 + " abcd" + Erase(5) + "\r\nabcde"},
      {"the moved word goes on", w74 + " abcdefg", w74 + " abcd" + Erase(5) + "\r\nabcdefg"},
      {"space as the 80th empties the line", w79 + " x", w79 + " x"},
      {"one long word is not carried", w79 + "wx", w79 + "wx"},
      // A TAB to 80 columns, then a character: the 81-character line wraps
      // by the same rule (the space before it is the last one).
      {"after a tab to 80", std::string(75, 'a') + "\tb", std::string(75, 'a') + "     " + Erase(1) + "\r\nb"},
      {"after a tab, a word carried",
       std::string(60, 'a') + " bbbbbbbbbbb\tc",
       std::string(60, 'a') + " bbbbbbbbbbb" + std::string(8, ' ') + Erase(1) + "\r\nc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatFixture f;
    EXPECT_EQ(f.Chat(c.keys), c.sent);
  }
}

TEST(BuiltInChat, WrapChatLineRules) {
  TermFixture f;
  Text line = Text::Repeat('a', 50) + " " + Text::Repeat('b', 29);  // 80, space at 51
  EXPECT_TRUE(WrapChatLine(f.ctx(), line));
  EXPECT_EQ(line, Text::Repeat('b', 29));
  line = Text::Repeat('a', 79);
  EXPECT_FALSE(WrapChatLine(f.ctx(), line));
  EXPECT_EQ(line.size(), 79u);
  line = Text::Repeat('a', 80) + "b";  // 81 without a space
  EXPECT_FALSE(WrapChatLine(f.ctx(), line));
  EXPECT_EQ(line, "");
}

TEST(BuiltInChat, TheChatNeverEndsForInactivity) {
  ChatFixture f;
  f.info().SetSecondsLeft(100000);
  f.pc().PushKey(pc::ExtendedKey(kScanF1));
  // Inside the chat the manual clock runs on while it waits; the sysop
  // ends it only after ten minutes.
  test::Timeline late(f.pc());
  late.At(600'000 * test::kMs, [&] { f.pc().keyboard().Push(pc::ExtendedKey(kScanF1)); });
  EXPECT_EQ(GetKey(f.ctx()), 0);
  EXPECT_EQ(late.done(), 1u);
  EXPECT_FALSE(f.term().ChatActive);
}

}  // namespace
}  // namespace zk
