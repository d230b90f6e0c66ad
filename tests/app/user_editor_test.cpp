/*
 * Types keys ahead on the simulated keyboard, runs the record editor or its password gate, and
 * then checks the pager's copy of the record and the rows on the screen. EditorRun fills the
 * door's record first and copies it to PagerInfo, so a test can tell the edited copy from the one
 * the door keeps. A call to UserEditor handles one option and returns, which is why some tests
 * call it several times on the same run. The last test uses a PagerFixture in its place, because
 * it needs a caller with keys of his own.
 */
#include "app/user_editor.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/pager_fixture.h"
#include "platform/bios.h"
#include "serial/port_record.h"
#include "support/run_fixture.h"

namespace zk {
namespace {

using test::RunFixture;
using test::RunOptions;

// A chat's run: the pager's copy of the caller's record filled in.
struct EditorRun : RunFixture {
  explicit EditorRun(std::vector<std::string> args = {}, std::map<std::string, std::string> environment = {})
      : RunFixture(RunOptions{.args = std::move(args), .environment = std::move(environment)}) {
    DoorRecord& p = info();
    p.SetUserPassword("hunter");
    p.SetConfAccess("ABC");
    p.SetUploadCount(7);
    p.SetUploadBytes(12345);
    p.SetDownloadCount(3);
    p.SetDownloadBytes(999);
    // The copy comes after the setters, so that both records start out equal. From here on they
    // are separate: pager() reaches the one the editor changes, info() the one it must leave
    // alone.
    run().pager.PagerInfo = p;
  }
  DoorRecord& pager() { return run().pager.PagerInfo; }
  // Keys typed on the local keyboard.
  void Type(const std::string& keys) {
    // The keys go in with scan code 0 and the character alone, so this serves for text and control
    // characters but not for extended keys.
    for (char c : keys) pc().PushKey(pc::KeyWord(0, static_cast<uint8_t>(c)));
  }
  // Every row of the output window, joined with line feeds.
  std::string Window() {
    std::string s;
    for (int row = 3; row <= 25; ++row) s += Row(row) + "\n";
    // Drops the empty rows at the bottom. On a window of nothing but line feeds the search gives
    // npos, and npos + 1 wraps to 0, so the whole string is erased and the result is empty.
    s.erase(s.find_last_not_of('\n') + 1);
    return s;
  }
};

TEST(PadText, CutsOrFills) {
  EXPECT_EQ(PadText("abc", 5), "abc  ");
  EXPECT_EQ(PadText("abcdef", 4), "abcd");
  EXPECT_EQ(PadText("", 2), "  ");
  EXPECT_EQ(PadText("ab", 2), "ab");
}

// Each field has a fixed width, and text and numbers lose what does not fit at the right: the name
// keeps 25 characters, and the count 12345 shows as 1234 in its four columns. Byte totals are
// rounded to whole numbers first, 41.5 to 42. The password shows as one star a character, six for
// "hunter". Enter alone at the option prompt ends the editor without a change.
TEST(UserEditor, ShowsTheRecord) {
  EditorRun f;
  f.pager().SetUploadBytes(123456789012.0);  // 12 digits: the first 11 shown
  f.pager().SetDownloadCount(12345);
  f.pager().SetDownloadBytes(41.5);
  f.pager().SetUserName("A Name Longer Than Twenty-Five");
  f.pager().SetTempSysopAccess(1);
  f.Type("\r");
  UserEditor(f.run());
  EXPECT_EQ(f.Window(),
            "\n"
            "---- Usereditor -------------------------------------------------------------\n"
            "1) Name ... [A Name Longer Than Twenty] 5) Uploads ... [   7] / [12345678901]\n"
            "2) Location [Fenwick Harbour          ] 6) Downloads . [1234] / [         42]\n"
            "3) Password [******                   ] 7) Temp Free Leech .............. [ ]\n"
            "4) Userlevels ......... [ABC]  /  [ 20] 8) Temp Sysop Access ............ [X]\n"
            "-----------------------------------------------------------------------------\n"
            "Enter option to change (1-8) >:");
}

// Negative values this small keep their sign when rounded, and plain formatting would print them
// as -0. The field must hold ten blanks and a bare 0.
TEST(UserEditor, ATotalRoundingToZeroShowsZero) {
  EditorRun f;
  f.pager().SetUploadBytes(-0.4);
  f.pager().SetDownloadBytes(-0.0);
  f.Type("\r");
  UserEditor(f.run());
  EXPECT_NE(f.Row(5).find("] / [          0]"), std::string::npos) << f.Row(5);
  EXPECT_NE(f.Row(6).find("] / [          0]"), std::string::npos) << f.Row(6);
}

// Conference access is printed without padding, unlike the name and location. With one letter in
// place of three, the text after it stands two columns further left.
TEST(UserEditor, AOneLetterConfAccessMovesTheRestOfItsLine) {
  EditorRun f;
  f.pager().SetConfAccess("A");
  f.Type("\r");
  UserEditor(f.run());
  EXPECT_EQ(f.Row(8), "4) Userlevels ......... [A]  /  [ 20] 8) Temp Sysop Access ............ [ ]");
}

// Each case gives the typed keys and the change they should make to a record that is otherwise
// untouched. A level is accepted from 0 to 255, and anything else keeps the old one. Counts and
// byte totals change for a positive number alone, so 0, letters, negatives and a bare Enter keep
// them. Text fields take what was typed, even nothing. Typing stops at the field's limit: ABCD
// becomes ABC, 1000 becomes 100, and a password ends at 15 characters.
TEST(UserEditor, Answers) {
  struct Case {
    const char* keys;
    std::function<void(DoorRecord&)> expect;  // changes from the record as set up
  };
  const Case cases[] = {
      {"4\rxy\r0\r", [](DoorRecord& d) { d.SetConfAccess("xy"), d.SetSecurityLevel(0); }},
      {"4\rABC\r255\r", [](DoorRecord& d) { d.SetSecurityLevel(255); }},
      {"4\rABC\r256\r", [](DoorRecord&) {}},
      {"4\rABC\r-1\r", [](DoorRecord&) {}},
      {"4\rABC\rabc\r", [](DoorRecord&) {}},
      {"4\r\r\r", [](DoorRecord& d) { d.SetConfAccess(""); }},
      {"4\rABCD\r1000\r", [](DoorRecord& d) { d.SetSecurityLevel(100); }},  // the limits cut what is typed
      {"5\r0\r0\r", [](DoorRecord&) {}},
      {"5\r9999\r2147483647\r", [](DoorRecord& d) { d.SetUploadCount(9999), d.SetUploadBytes(2147483647); }},
      {"5\rx\r-5\r", [](DoorRecord&) {}},
      {"5\r\r1\r", [](DoorRecord& d) { d.SetUploadBytes(1); }},
      {"6\r12\r\r", [](DoorRecord& d) { d.SetDownloadCount(12); }},
      {"6\r0\r55\r", [](DoorRecord& d) { d.SetDownloadBytes(55); }},
      {"2\r\r", [](DoorRecord& d) { d.SetUserLocation(""); }},
      {"2\rNew Place\r", [](DoorRecord& d) { d.SetUserLocation("New Place"); }},
      {"3\rsesame\r", [](DoorRecord& d) { d.SetUserPassword("sesame"); }},
      {"3\r1234567890123456\r", [](DoorRecord& d) { d.SetUserPassword("123456789012345"); }},
      {"3\r\r", [](DoorRecord& d) { d.SetUserPassword(""); }},
      {"7\r", [](DoorRecord& d) { d.SetTempFreeLeech(1); }},
      {"8\r", [](DoorRecord& d) { d.SetTempSysopAccess(1); }},
      {"1\r", [](DoorRecord&) {}},
      {"9\r", [](DoorRecord&) {}},
      {"\r", [](DoorRecord&) {}},
  };
  for (const Case& c : cases) {
    EditorRun f;
    DoorRecord expected = f.pager();
    c.expect(expected);
    f.Type(c.keys);
    UserEditor(f.run());
    // The whole records are compared, so a stray change to a field that the case does not mention
    // fails too.
    EXPECT_TRUE(f.pager().bytes == expected.bytes) << c.keys;
    EXPECT_FALSE(f.pc().KeyPressed()) << c.keys;  // every key was taken
    // The status line keeps the values the BBS passed.
    EXPECT_EQ(f.info().SecurityLevel(), 20) << c.keys;
  }
}

// The same run is used for all three calls: the second 7 has to find the flag set by the first.
// The messages stay on the screen one below the other, so they can be looked for at the end.
TEST(UserEditor, FlagsToggleWithAMessage) {
  EditorRun f;
  f.Type("7\r");
  UserEditor(f.run());
  EXPECT_TRUE(f.pager().TempFreeLeechOn());
  f.Type("7\r");
  UserEditor(f.run());
  EXPECT_FALSE(f.pager().TempFreeLeechOn());
  f.Type("8\r");
  UserEditor(f.run());
  const std::string screen = f.Window();
  EXPECT_NE(screen.find("Temp free leech is now ON."), std::string::npos);
  EXPECT_NE(screen.find("Temp free leech is now OFF."), std::string::npos);
  EXPECT_NE(screen.find("Temp sysopaccess is now ON."), std::string::npos);
}

TEST(UserEditor, ANewPasswordShowsAsStars) {
  EditorRun f;
  f.StartCapture();
  // Two backspaces take "pw" away again, and Ctrl-X (\x18) then clears "xyz", which leaves "open".
  // The escape ends before the o because that is no hex digit; a word starting with a to f here
  // would be read as part of it.
  f.Type("3\rpw\b\bxyz\x18open\r");
  UserEditor(f.run());
  EXPECT_EQ(f.pager().UserPassword(), "open");
  EXPECT_EQ(f.Row(11), "Enter new password >: ****");
  // What was typed must not reach the capture either, neither the erased start nor the final
  // password.
  EXPECT_EQ(f.Captured().find("pw"), std::string::npos);
  EXPECT_EQ(f.Captured().find("open"), std::string::npos);
}

TEST(UserEditor, OptionOneLeavesTheNameAsItIs) {
  EditorRun f;
  f.Type("1\r");
  UserEditor(f.run());
  EXPECT_EQ(f.pager().UserName(), "Oskar Brand");
  EXPECT_EQ(f.Row(11), "The user name can not be changed here.");
}

// The keys "secret" and Enter are typed in each case and the gate opens in all of them, so what
// tells the cases apart is whether the keys are still waiting. Parameter 4 must be exactly 1; 01
// leaves the gate off. In the case with both passwords, "secret" would not match "Other", so
// opening proves that the variable was used.
TEST(EditorPassword, OnlyAskedWhenSwitchedOnAndSet) {
  // The password from parameter 5 or ZELKORAN_EDITOR_PASSWORD, which wins;
  // parameter 4 switches the gate on either way.
  struct Case {
    std::vector<std::string> args;
    const char* variable;
    bool asked;
  };
  const Case cases[] = {
      {{}, "", false},
      {{"1", "0", "0", "1", ""}, "", false},
      {{"1", "0", "0", "0", "Secret"}, "", false},
      {{"1", "0", "0", "01", "Secret"}, "", false},
      {{"1", "0", "0", "1", "Secret"}, "", true},
      {{"1", "0", "0", "1"}, "Secret", true},
      {{"1", "0", "0", "1", "Other"}, "Secret", true},
      {{"1", "0", "0", "0"}, "Secret", false},
  };
  for (const Case& c : cases) {
    EditorRun f(c.args, {{kEditorPasswordVariable, c.variable}});
    f.Type("secret\r");
    EXPECT_TRUE(EditorPasswordGate(f.run()));
    EXPECT_EQ(f.pc().KeyPressed(), !c.asked);
  }
}

// Backspace is a character of the answer here, not an edit: "Secrex", backspace and "t" make eight
// stars and do not match. A trailing blank counts as well, which gives seven stars and a refusal.
TEST(EditorPassword, MatchesInEitherCaseAndTakesBackspaceAsTyped) {
  struct Case {
    const char* keys;
    bool opens;
    const char* shown;
  };
  const Case cases[] = {
      {"sECRET\r", true, "Enter Password to usereditor >: ******"},
      {"Secrex\bt\r", false, "Enter Password to usereditor >: ********"},
      {"\r", false, "Enter Password to usereditor >:"},
      {"Secret \r", false, "Enter Password to usereditor >: *******"},
  };
  for (const Case& c : cases) {
    EditorRun f({"1", "", "", "1", "Secret"});
    f.Type(c.keys);
    EXPECT_EQ(EditorPasswordGate(f.run()), c.opens) << c.keys;
    EXPECT_EQ(f.Row(4), c.shown) << c.keys;
    EXPECT_EQ(f.Row(5), c.opens ? "" : "Wrong Password Entered!") << c.keys;
  }
}

TEST(EditorPassword, AWrongPasswordKeepsTheEditorShut) {
  EditorRun f({"1", "", "", "1", "Secret"});
  DoorRecord before = f.pager();
  f.Type("guess\r7\r");
  UserEditor(f.run());
  EXPECT_TRUE(f.pager().bytes == before.bytes);
  EXPECT_EQ(f.Window().find("Usereditor"), std::string::npos);
  EXPECT_TRUE(f.pc().KeyPressed());  // the 7 and Enter are left for the chat
  // The keys left by the refused attempt have to go first, or the next password prompt would read
  // "7" as its answer.
  f.pc().keyboard().Clear();
  f.Type("secret\r7\r");
  UserEditor(f.run());
  EXPECT_TRUE(f.pager().TempFreeLeechOn());
}

TEST(UserEditor, TakesOnlyTheSysopsKeys) {
  test::RunOptions o;
  o.ansi = false;
  o.args = {"1", "", "", "1", "Secret"};
  test::PagerFixture f(o);
  // If the editor read these 15 keys, they would pass the gate and set the access to X and the
  // level to 255. The unchanged level and the full port afterwards show that none was taken.
  const std::string callerKeys = "Secret\r4\rX\r255\r";
  f.Caller(callerKeys);
  // The sysop answers once the caller's keys are all in: the right password,
  // then Enter alone at the option prompt.
  f.When([&] { return f.port()->inCount == callerKeys.size(); }, [&] { f.Local("secret\r\r"); });
  UserEditor(f.run());
  EXPECT_EQ(f.run().pager.PagerInfo.SecurityLevel(), 20);
  EXPECT_EQ(f.run().pager.PagerInfo.ConfAccess(), "");
  EXPECT_EQ(f.port()->inCount, callerKeys.size());  // left for the chat
  EXPECT_FALSE(f.term().LocalKeysOnly);
  const std::string sent = f.Sent();
  EXPECT_NE(sent.find("Enter Password to usereditor >: ******\r\n---- Usereditor"), std::string::npos) << sent;
  EXPECT_NE(sent.find("Enter option to change (1-8) >: \r\n"), std::string::npos) << sent;
}

}  // namespace
}  // namespace zk
