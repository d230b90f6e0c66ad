/*
 * Checks ParseDropOptions on argument lists it accepts and lists it refuses. The first test passes
 * one DropOptions through three calls, so it also shows that a parse replaces what the one before
 * left. The second gives each bad list a fresh object and compares the whole error text, so new
 * wording in the parser has to be repeated here.
 */
#include "app/drop_options.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

TEST(DropOptions, OptionsThenTheDoorsParameters) {
  DropOptions o;
  std::string err;
  ASSERT_TRUE(ParseDropOptions({"--dropfile", "/n/door32.sys", "--config=/e/z.toml", "--line", "fd:5,telnet",
                                "--minutes", "30", "2", "1"},
                               o, err))
      << err;
  EXPECT_TRUE(o.dropStart);
  EXPECT_EQ(o.dropFile, "/n/door32.sys");
  EXPECT_EQ(o.configFile, "/e/z.toml");
  EXPECT_EQ(o.line, "fd:5,telnet");
  EXPECT_EQ(o.minutes, 30);
  EXPECT_FALSE(o.seconds);
  EXPECT_EQ(o.params, (std::vector<std::string>{"2", "1"}));
  // An index into the argument list, counted from 0: --config= with its value is one entry and the
  // other three options take two each, so 1 + 6 = 7 entries come before "2".
  EXPECT_EQ(o.firstParam, 7);

  // The records start is passed on as it is, a node of "-1" included.
  ASSERT_TRUE(ParseDropOptions({"-1", "--dropfile"}, o, err));
  EXPECT_FALSE(o.dropStart);
  EXPECT_EQ(o.params, (std::vector<std::string>{"-1", "--dropfile"}));
  // "--" ends the options.
  ASSERT_TRUE(ParseDropOptions({"--dropfile=d", "--", "--3"}, o, err));
  EXPECT_EQ(o.params, (std::vector<std::string>{"--3"}));
}

TEST(DropOptions, Refusals) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--dropfile"}, "--dropfile needs a value"},
      {{"--dropfile="}, "--dropfile needs a value"},
      {{"--drop", "d"},
       "unknown option \"--drop\" (--dropfile, --config, --line, --minutes, --seconds; alone: --help, "
       "--version)"},
      {{"--line", "stdio", "1"},
       "--config, --line, --minutes and --seconds belong to a start with --dropfile FILE"},
      {{"--dropfile", "d", "--seconds", "-4"}, "--seconds: \"-4\" is not a whole number of seconds"},
      {{"--dropfile", "d", "--minutes", "99999999"},
       "--minutes: \"99999999\" is not a whole number of minutes"},
      {{"--dropfile", "d", "--minutes", "5", "--seconds", "5"}, "give --minutes or --seconds, not both"},
  };
  // The expected error is also the failure message, so a case that is wrongly accepted names
  // itself.
  for (const auto& [args, error] : cases) {
    DropOptions o;
    std::string err;
    EXPECT_FALSE(ParseDropOptions(args, o, err)) << error;
    EXPECT_EQ(err, error);
  }
}

}  // namespace
}  // namespace zk
