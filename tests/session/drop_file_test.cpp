/*
 * Checks how the text of the three drop file formats becomes a DropFile, and how a DOOR.SYS is
 * rewritten with a new level and time. The tests build file contents in memory and pass them with
 * a name, since both name and content can decide the format. Good input is compared field by
 * field; bad input must fail with a message that gives the file, the line and the fault. The
 * write-back test parses its own output again to close the circle.
 */
#include "session/drop_file.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

// The line end follows every line, the last one included. A test that needs a file without a final
// line end has to strip it.
std::string Join(std::initializer_list<std::string_view> lines, std::string_view end = "\r\n") {
  std::string s;
  for (std::string_view l : lines) (s += l) += end;
  return s;
}

// A DOOR.SYS of n lines: the given lines (1-based), "x" elsewhere.
std::string DoorSys(int n, std::initializer_list<std::pair<int, std::string_view>> set) {
  std::vector<std::string> lines(static_cast<std::size_t>(n), "x");
  // These lines are read as numbers, where the filler "x" would be refused. The check against n
  // leaves out 48 and 49 in a short file of 31 lines.
  for (int k : {2, 4, 15, 18, 19, 21, 28, 29, 48, 49})
    if (k <= n) lines[static_cast<std::size_t>(k - 1)] = "0";
  lines[0] = "COM1:";
  lines[19] = "GR";
  // The caller's lines go in last and so win over the defaults. Each k must lie between 1 and n.
  for (auto [k, v] : set) lines[static_cast<std::size_t>(k - 1)] = std::string(v);
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// The line order is what the test below relies on: comm type, handle, baud, BBS software, a fifth
// line no test checks, real name, alias, security, time left, ANSI and node.
const std::string kDoor32 =
    Join({"2", "7", "115200", "Some BBS 1.0", "12", "Oskar Brand", "oskar", "310", "45", "1", "3"});

TEST(DropFile, Door32ByContentWithCrLf) {
  DropFile f;
  std::string err;
  ASSERT_TRUE(ParseDropFile("door32.sys", kDoor32, f, err)) << err;
  EXPECT_EQ(f.format, DropFormat::Door32);
  EXPECT_EQ(f.commType, 2);
  EXPECT_EQ(f.handle, 7);
  EXPECT_EQ(f.baud, 115200);
  EXPECT_EQ(f.bbsSoftware, "Some BBS 1.0");
  EXPECT_EQ(f.realName, "Oskar Brand");
  EXPECT_EQ(f.alias, "oskar");
  EXPECT_EQ(f.security, 255);  // 310, clamped
  EXPECT_EQ(f.timeLeft, 45);
  EXPECT_TRUE(f.ansi);
  EXPECT_EQ(f.node, 3);
}

TEST(DropFile, Door32QuirksOfTheHandOver) {
  // Line 1 and 2 as packages write them, LF only, blanks around numbers,
  // a trailing Ctrl-Z: all parse; what they mean is decided later.
  DropFile f;
  std::string err;
  // The Ctrl-Z follows the last line end, so it must not count as a twelfth line or spoil the node
  // number.
  std::string s = Join({"0", "-1", "0", "B", "1", "Ann", "ann", " 20 ", "546", "0", "1"}, "\n") + "\x1A";
  ASSERT_TRUE(ParseDropFile("DOOR32.SYS", s, f, err)) << err;
  EXPECT_EQ(f.commType, 0);
  EXPECT_EQ(f.handle, -1);
  EXPECT_EQ(f.security, 20);
  EXPECT_EQ(f.timeLeft, 546);
  EXPECT_FALSE(f.ansi);
}

TEST(DropFile, DoorSysShortAndExtended) {
  DropFile f;
  std::string err;
  std::string s = DoorSys(31, {{1, "COM0:"},
                               {2, "38400"},
                               {4, "2"},
                               {10, "Oskar Brand"},
                               {11, "Fenwick"},
                               {14, "SECRET"},
                               {15, "-5"},
                               {18, "3600"},
                               {20, "ng"},
                               {21, "23"},
                               {28, "4"},
                               {29, "9"}});
  ASSERT_TRUE(ParseDropFile("DOOR.SYS", s, f, err)) << err;
  EXPECT_EQ(f.format, DropFormat::DoorSys);
  EXPECT_EQ(f.comPort, 0);
  EXPECT_EQ(f.baud, 38400);
  EXPECT_EQ(f.node, 2);
  EXPECT_EQ(f.location, "Fenwick");
  EXPECT_EQ(f.password, "SECRET");
  EXPECT_EQ(f.security, 0);
  EXPECT_EQ(f.timeLeft, 3600);
  EXPECT_FALSE(f.ansi);
  EXPECT_EQ(f.pageLength, 23);
  EXPECT_EQ(f.uploads, 4);
  EXPECT_EQ(f.downloads, 9);
  // Thirty-one lines end before the byte totals on 48 and 49, so the field stays without a value,
  // which is different from a total of 0.
  EXPECT_FALSE(f.uploadBytes);
  EXPECT_TRUE(f.sysopName.empty());

  // The same DropFile is parsed into again, so the port and the ANSI flag from the short file have
  // to be replaced: 0 becomes 1, and false becomes true.
  s = DoorSys(52, {{35, "Marta Vell"}, {36, "ob"}, {48, "10"}, {49, "2048"}});
  ASSERT_TRUE(ParseDropFile("DOOR.SYS", s, f, err)) << err;
  EXPECT_EQ(f.comPort, 1);
  EXPECT_TRUE(f.ansi);
  EXPECT_EQ(f.sysopName, "Marta Vell");
  EXPECT_EQ(f.alias, "ob");
  EXPECT_EQ(f.uploadBytes, 10240.0);
  EXPECT_EQ(f.downloadBytes, 2048.0 * 1024);
}

// Names take two lines each, first then last: the sysop on 2 and 3, the caller on 7 and 8.
// Location, graphics, security and minutes follow on 9 to 12.
const std::string kDorInfo = Join({"Fog BBS", "Marta", "Vell", "COM2", "38400 BAUD,N,8,1", "0", "OSKAR",
                                   "de Brand", "Fenwick Harbour", "1", "310", "45", "-1"});

TEST(DropFile, DorInfoByNameOrByLines4And5) {
  struct Case {
    const char* name;
    std::string content;
    int32_t node;
  };
  // The node comes from the digits in the file name, with any directory ignored: dorinfo12.def
  // gives 12. Without digits it is 0. The last case also has LF ends, lower case, empty last names
  // and negative minutes. It is used again below by its index 3, so its place in the table
  // matters.
  const Case cases[] = {
      {"/bbs/temp1/DORINFO1.DEF", kDorInfo, 1},
      {"dorinfo12.def", kDorInfo, 12},
      {"drop.txt", kDorInfo, 0},  // by content; no node in the name
      {"DORINFO.DEF", Join({"B", "S", "", "com0", "0 baud", "0", "Ann", "", "", "0", "5", "-3", "0"}, "\n"),
       0},
  };
  for (const Case& c : cases) {
    DropFile f;
    std::string err;
    ASSERT_TRUE(ParseDropFile(c.name, c.content, f, err)) << c.name << ": " << err;
    EXPECT_EQ(f.format, DropFormat::DorInfo) << c.name;
    EXPECT_EQ(f.node, c.node) << c.name;
    // No line of a DORINFO holds the node, so there is no line number to record.
    EXPECT_EQ(f.nodeLine, 0) << c.name;
  }
  DropFile f;
  std::string err;
  ASSERT_TRUE(ParseDropFile("DORINFO1.DEF", kDorInfo, f, err)) << err;
  EXPECT_EQ(f.bbsName, "Fog BBS");
  EXPECT_EQ(f.sysopName, "Marta Vell");
  EXPECT_EQ(f.comPort, 2);
  EXPECT_EQ(f.baud, 38400);
  EXPECT_EQ(f.realName, "OSKAR de Brand");  // the case as written
  EXPECT_EQ(f.location, "Fenwick Harbour");
  EXPECT_TRUE(f.ansi);
  EXPECT_EQ(f.security, 255);
  EXPECT_EQ(f.timeLeft, 45);  // minutes
  ASSERT_TRUE(ParseDropFile("DORINFO.DEF", cases[3].content, f, err)) << err;
  EXPECT_EQ(f.comPort, 0);  // a local run
  EXPECT_EQ(f.realName, "Ann");
  // An empty last name adds no trailing blank.
  EXPECT_EQ(f.sysopName, "S");
  EXPECT_FALSE(f.ansi);
  // The file says -3 minutes; time left never goes below 0.
  EXPECT_EQ(f.timeLeft, 0);
}

TEST(DropFile, MalformedDorInfoNamesTheLine) {
  // Starts from thirteen valid lines and spoils just one, counted from 1, so the expected message
  // can come from that line alone.
  auto with = [](int line, std::string_view value) {
    std::vector<std::string> l = {"B", "S", "V", "COM1", "2400 BAUD,N,8,1", "0", "A", "B", "C",
                                  "1", "5", "9", "0"};
    l[static_cast<std::size_t>(line - 1)] = std::string(value);
    std::string s;
    for (const std::string& x : l) s += x + "\r\n";
    return s;
  };
  struct Case {
    std::string content;
    std::string error;
  };
  // Graphics of -1 is an error, unlike a security level or time out of range, which is clamped.
  const Case cases[] = {
      {Join({"B", "S", "V", "COM1"}), "DORINFO1.DEF: line 5: missing; a DORINFO has 13 lines"},
      {with(4, "LPT1"), "DORINFO1.DEF: line 4: port \"LPT1\" is not COMn (COM0 for a local run)"},
      {with(5, "fast"), "DORINFO1.DEF: line 5: baud line \"fast\" is not like \"38400 BAUD,N,8,1\""},
      {with(10, "-1"), "DORINFO1.DEF: line 10: graphics -1 is not 0 or more"},
      {with(11, "boss"), "DORINFO1.DEF: line 11: security level \"boss\" is not a number"},
      {with(12, "lots"), "DORINFO1.DEF: line 12: minutes left \"lots\" is not a number"},
  };
  for (const Case& c : cases) {
    DropFile f;
    std::string err;
    EXPECT_FALSE(ParseDropFile("DORINFO1.DEF", c.content, f, err)) << c.error;
    EXPECT_EQ(err, c.error);
  }
}

TEST(DropFile, MalformedNamesFileLineAndFault) {
  struct Case {
    std::string content;
    std::string error;
  };
  const Case cases[] = {
      {"", "d.sys: line 1: missing; the file is empty"},
      {"hello\r\n",
       "d.sys: line 1: \"hello\" is neither a DOOR32.SYS comm type nor a DOOR.SYS port (COMn:); a DORINFO "
       "has COMn and a "
       "baud line on lines 4 and 5"},
      {Join({"2", "5", "0"}), "d.sys: line 4: missing; a DOOR32.SYS has 11 lines"},
      {Join({"2", "5", "0", "B", "1", "A", "a", "high", "10", "1", "1"}),
       "d.sys: line 8: security level \"high\" is not a number"},
      {Join({"2", "5", "0", "B", "1", "A", "a", "10", "10", "1", "one\t"}),
       "d.sys: line 11: node number \"one\\x09\" is not a number"},
      {DoorSys(30, {}), "d.sys: line 31: missing; a DOOR.SYS has 31 lines"},
      {DoorSys(31, {{18, "lots"}}), "d.sys: line 18: seconds left \"lots\" is not a number"},
      {DoorSys(31, {{20, "COLOR"}}), "d.sys: line 20: graphics \"COLOR\" is not GR, NG or 7E"},
      {DoorSys(52, {{49, "?"}}), "d.sys: line 49: KB downloaded \"?\" is not a number"},
  };
  for (const Case& c : cases) {
    DropFile f;
    std::string err;
    EXPECT_FALSE(ParseDropFile("d.sys", c.content, f, err)) << c.content;
    EXPECT_EQ(err, c.error);
  }
}

TEST(DropFile, DoorSysWriteBackChangesOnlyLevelAndTime) {
  // Mixed line ends, a last line without one and bytes after a Ctrl-Z all
  // come back as they were.
  std::string s = DoorSys(52, {{15, "20"}, {18, "3600"}, {19, "60"}});
  s.replace(s.find("x\r\n"), 3, "x\n");
  s.pop_back();
  s.pop_back();
  s += "\x1A junk";
  std::string out = DoorSysWithChanges(s, 99, 3299);
  std::string expect = s;
  auto put = [&](std::string_view from, std::string_view to, std::size_t after) {
    std::size_t at = expect.find(from, after);
    expect.replace(at, from.size(), to);
    return at;
  };
  // Lines 15, 18 and 19 are the only ones that held these values.
  std::size_t at = put("\r\n20\r\n", "\r\n99\r\n", 0);
  at = put("\r\n3600\r\n", "\r\n3299\r\n", at);
  put("\r\n60\r\n", "\r\n54\r\n", at);
  EXPECT_EQ(out, expect);
  DropFile f;
  std::string err;
  ASSERT_TRUE(ParseDropFile("DOOR.SYS", out, f, err)) << err;
  EXPECT_EQ(f.security, 99);
  EXPECT_EQ(f.timeLeft, 3299);
  // Out of range: the level held to 0 to 255, no time below 0.
  ASSERT_TRUE(ParseDropFile("DOOR.SYS", DoorSysWithChanges(s, 300, -7), f, err)) << err;
  EXPECT_EQ(f.security, 255);
  EXPECT_EQ(f.timeLeft, 0);
}

}  // namespace
}  // namespace zk
