#include "app/sysop_menu.h"

#include <gtest/gtest.h>

#include <string>

#include "app/pager_chat.h"
#include "app/pager_fixture.h"
#include "serial/port_record.h"

namespace zk {
namespace {

using test::PagerFixture;
using test::Trigger;

test::RunOptions Plain() {
  test::RunOptions o;
  o.ansi = false;
  return o;
}

// The menu on its own, with these local keys; what it sent.
std::string Menu(PagerFixture& f, const std::string& keys) {
  f.Local(keys);
  SysopMenu(f.run(), f.run().pager.ChatMacros);
  return f.Sent();
}

TEST(SysopMenu, CommandKeysInEitherCase) {
  const std::string colours =
      "\r\n---- Sysopcolor: [.oOo.] ---------- ---- Usercolor: [.oOo.] ----------\r\n"
      "Change (S)ysopcolor, (U)sercolor or (R)andomcolors? >: \r\n";
  struct Case {
    std::string keys, sent;
  } cases[] = {
      {"c\r", colours},
      {"C\r", colours},
      {"o", "\r\nSorry, OLMs not fully supported yet\r\n"},
      {"O", "\r\nSorry, OLMs not fully supported yet\r\n"},
      {"h", "Help for the sysop\r\n"},
      {"H", "Help for the sysop\r\n"},
      {"z", ""},
      {"\x1b", ""},
      {"\r", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    PagerFixture f(Plain());
    f.Put("zelkoran.hlp", "Help for the sysop\r\n");
    EXPECT_EQ(Menu(f, c.keys), c.sent);
    EXPECT_FALSE(f.pc().KeyPressed());
  }
}

TEST(SysopMenu, NodeListFromEitherCase) {
  for (const char* key : {"n", "N"}) {
    PagerFixture f(Plain());
    f.run().pager.PagerConfig.SetNodeCount(0);
    Menu(f, key);
    EXPECT_FALSE(f.pc().KeyPressed());  // taken; the list itself is the node statistics' own
  }
}

TEST(SysopMenu, HelpKeyWithoutTheFileShowsNothing) {
  PagerFixture f(Plain());
  EXPECT_EQ(Menu(f, "h"), "");
}

TEST(SysopMenu, MacroKeysSetTheMacroEvenToEmpty) {
  PagerFixture f(Plain());
  auto& m = f.run().pager.ChatMacros;
  m[5] = "old five";
  m[3] = "old three";
  EXPECT_EQ(Menu(f, "5\r"), "\r\nEnter new macro #5 >: \r\n");
  EXPECT_EQ(m[5], "");
  Menu(f, "3" + std::string(45, 'q') + "\r");
  EXPECT_EQ(m[3], std::string(40, 'q'));
}

TEST(SysopMenu, ColourAnswers) {
  struct Case {
    std::string keys;
    const char* sysop;
    const char* user;
  } cases[] = {
      {"cs\r@X1E\r", "@X1E", "@X05"},
      {"cS\r@X1E7\r", "@X1E", "@X05"},  // four characters at most
      {"cu\rred!\r", "@X02", "red!"},  // not a code: stored as typed
      {"cu\r\r", "@X02", ""},
      {"cx\r", "@X02", "@X05"},
      {"c\r", "@X02", "@X05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    PagerFixture f(Plain());
    Menu(f, c.keys);
    EXPECT_EQ(f.run().pager.SysopColour, c.sysop);
    EXPECT_EQ(f.run().pager.UserColour, c.user);
    EXPECT_FALSE(f.run().pager.RandomColours);
  }
}

TEST(SysopMenu, RandomColoursTwiceTurnOnAndOff) {
  PagerFixture f(Plain());
  auto head = [](char answer) {
    return "\r\n---- Sysopcolor: [.oOo.] ---------- ---- Usercolor: [.oOo.] ----------\r\n"
           "Change (S)ysopcolor, (U)sercolor or (R)andomcolors? >: " +
           std::string(1, answer) + "\r\n";
  };
  const std::string on = head('r') + "Randomcolors turned ON.\r\n";
  EXPECT_EQ(Menu(f, "cr\r"), on);
  EXPECT_TRUE(f.run().pager.RandomColours);
  EXPECT_EQ(Menu(f, "cR\r"), on + head('R') + "Randomcolors turned OFF.\r\n");
  EXPECT_FALSE(f.run().pager.RandomColours);
}

TEST(SysopMenu, ColourAnswersChangeTheChat) {
  // An @X answer colours that side's keys; a non-code answer is printed
  // before each of them; an empty one leaves the colour last set.
  PagerFixture f;
  f.Local("\x01" "cs\r@X1E\r" "s" "\x01" "cu\rab\r");
  f.Caller("u");
  f.Local("\x01" "cs\r\r" "t");
  f.Caller("\x1b");
  PagerChat(f.run());
  // The sysop's keys come first: "s" in yellow on blue, "t" in the colour
  // the menu left (its light grey), the caller's "u" and Esc after "ab".
  int sRow = 0, tRow = 0;
  for (int row = 3; row <= 25; ++row) {
    if (f.Row(row) == "s") sRow = row;
    if (f.Row(row) == "tabuab") tRow = row;
  }
  ASSERT_NE(sRow, 0) << test::ScreenText(f.pc());
  ASSERT_GT(tRow, sRow) << test::ScreenText(f.pc());
  EXPECT_EQ(f.Attr(sRow, 1), 0x1E);
  EXPECT_EQ(f.Attr(tRow, 1), 0x07);
}

TEST(SysopMenu, UserEditorBehindItsPasswordFromEitherCase) {
  for (const char* key : {"u", "U"}) {
    test::RunOptions o = Plain();
    o.args = {"1", "", "", "1", "Secret"};
    PagerFixture f(o);
    Menu(f, std::string(key) + "sECRET\r" "2\r" "Lakeside\r");
    EXPECT_EQ(f.run().pager.PagerInfo.UserLocation(), "Lakeside");
    EXPECT_EQ(f.info().UserLocation(), "Fenwick Harbour");  // the door's copy is not touched
  }
}

TEST(SysopMenu, BuiltInChatFromTheMenuHearsTheCaller) {
  PagerFixture f(Plain());
  f.Local("\x01" "7");
  f.When([&] { return f.term().LocalKeysOnly; }, [&] { f.LocalScan(0x3B); });  // F1 at the macro prompt
  Trigger& talked = f.When([&] { return f.term().ChatActive; }, [&] { f.Caller("hey\rEXIT\r"); });
  f.When([&] { return talked.done() && !f.term().ChatActive; }, [&] { f.Caller("\x1b"); });
  PagerChat(f.run());
  EXPECT_NE(f.Sent().find("hey\r\n"), std::string::npos) << f.Sent();
  EXPECT_EQ(f.run().pager.ChatMacros[7], "");  // the prompt ended with what was typed
  EXPECT_FALSE(f.term().LocalKeysOnly);
}

TEST(SysopMenu, TakesOnlyLocalKeysAndTheCallersWait) {
  PagerFixture f(Plain());
  f.Local("\x01" "7");
  // While the sysop types the macro, the caller types too: those keys stay
  // in the port and reach the chat after the menu.
  f.When([&] { return f.term().LocalKeysOnly; }, [&] { f.Caller("x\x01" "c"); });
  f.When([&] { return f.term().LocalKeysOnly && f.port()->inCount == 3; }, [&] { f.Local("fine\r"); });
  f.When([&] { return !f.term().LocalKeysOnly && f.run().pager.ChatMacros[7] == "fine"; },
         [&] { f.Caller("\x1b"); });
  PagerChat(f.run());
  const std::string sent = f.Sent();
  EXPECT_NE(sent.find("Enter new macro #7 >: fine\r\nxc\r\n"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("Sysopcolor"), std::string::npos) << sent;
  EXPECT_FALSE(f.term().LocalKeysOnly);
}

}  // namespace
}  // namespace zk
