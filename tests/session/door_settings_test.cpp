/*
 * Checks the settings parser and the list of places a settings file is looked for.
 * ParseDoorSettings turns TOML text into a DoorSettings, or returns false with a one-line message
 * that starts with the file name and line. SettingsSearchPath is given a lookup function for
 * environment variables, so the tests need no real environment or files.
 */
#include "session/door_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace zk {
namespace {

TEST(DoorSettings, EveryKeyRead) {
  DoorSettings s;
  std::string err;
  const char* text = R"(# the door's settings
sysop_name = "Marta Vell"
bbs_name = "Fog Harbour"
work_directory = "/srv/door"
node_count = 4
sysop_available = false
help_file = "/usr/share/zelkoran/zelkoran.hlp"
greeting_file = "g.beg"
farewell_file = "f.end"
song_file = "s.hsc"
caller_name = "alias"
door32_time = "seconds"
)";
  ASSERT_TRUE(ParseDoorSettings("z.toml", text, s, err)) << err;
  EXPECT_EQ(s.sysopName, "Marta Vell");
  EXPECT_EQ(s.bbsName, "Fog Harbour");
  EXPECT_EQ(s.workDirectory, "/srv/door");
  EXPECT_EQ(s.nodeCount, 4);
  EXPECT_FALSE(s.sysopAvailable);
  EXPECT_EQ(s.files.help, "/usr/share/zelkoran/zelkoran.hlp");
  EXPECT_EQ(s.files.greeting, "g.beg");
  EXPECT_EQ(s.files.farewell, "f.end");
  EXPECT_EQ(s.files.song, "s.hsc");
  EXPECT_TRUE(s.useAlias);
  EXPECT_TRUE(s.door32Seconds);
  EXPECT_EQ(s.source, "z.toml");

  // s still holds the values of the first parse. They must not survive into the second, so each
  // parse has to start from the defaults, here "." and "zelkoran.hlp".
  ASSERT_TRUE(ParseDoorSettings("empty.toml", "", s, err)) << err;
  EXPECT_EQ(s.workDirectory, ".");
  EXPECT_TRUE(s.sysopAvailable);
  EXPECT_FALSE(s.useAlias);
  EXPECT_EQ(s.files.help, "zelkoran.hlp");
}

TEST(DoorSettings, BadInputIsOneLineWithFileAndLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"sysop_name = \"A\"\nsysop_nmae = \"B\"\n", "z.toml:2: unknown key \"sysop_nmae\""},
      {"\n\nnode_count = 300\n", "z.toml:3: node_count must be a whole number from 1 to 255"},
      {"caller_name = \"handle\"\n", "z.toml:1: caller_name must be \"real\" or \"alias\", not \"handle\""},
      {"sysop_available = \"yes\"\n", "z.toml:1: sysop_available must be true or false"},
      {"work_directory = \"\"\n", "z.toml:1: work_directory must not be empty"},
      {"\n[door]\nsysop_name = \"A\"\n", "z.toml:2: unknown key \"door\""},
  };
  for (auto [text, error] : cases) {
    DoorSettings s;
    std::string err;
    EXPECT_FALSE(ParseDoorSettings("z.toml", text, s, err)) << text;
    EXPECT_EQ(err, error);
  }
  // The TOML library's own complaint, on one line with the line number.
  DoorSettings s;
  std::string err;
  EXPECT_FALSE(ParseDoorSettings("z.toml", "sysop_name = \"A\"\nnode_count = = 3\n", s, err));
  // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
  // text belongs to the library and is left open.
  EXPECT_EQ(err.rfind("z.toml:2: ", 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), std::string::npos) << err;
}

TEST(DoorSettings, SearchPath) {
  std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/m"}};
  // Captures env by reference, so the erase and clear below change what later calls see.
  auto get = [&](std::string_view n) {
    auto it = env.find(std::string(n));
    return it == env.end() ? std::string() : it->second;
  };
  EXPECT_EQ(SettingsSearchPath(get),
            (std::vector<std::string>{"zelkoran.toml", "/x/cfg/zelkoran/zelkoran.toml",
                                      "/etc/zelkoran/zelkoran.toml"}));
  // XDG_CONFIG_HOME wins while it is set, and HOME with .config stands in for it afterwards. With
  // neither set, the per-user entry is left out altogether, so the list shrinks from three to two.
  env.erase("XDG_CONFIG_HOME");
  EXPECT_EQ(SettingsSearchPath(get)[1], "/home/m/.config/zelkoran/zelkoran.toml");
  env.clear();
  EXPECT_EQ(SettingsSearchPath(get),
            (std::vector<std::string>{"zelkoran.toml", "/etc/zelkoran/zelkoran.toml"}));
}

}  // namespace
}  // namespace zk
