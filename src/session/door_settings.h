// The sysop's settings for what a drop file does not say: the sysop's and
// the BBS's names, the door's work directory (Zelkoran.Dat, NODE.<n>, the
// capture file), the number of nodes, whether the sysop can be paged, where
// the help, greeting, farewell and song files are, which of the caller's
// names to show and how to read DOOR32.SYS line 9. A TOML file; every key is
// optional.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/door_files.h"

namespace zk {

inline constexpr const char* kDoorSettingsFileName = "zelkoran.toml";
inline constexpr const char* kSystemDoorSettingsFile = "/etc/zelkoran/zelkoran.toml";

struct DoorSettings {
  std::string sysopName;  // empty: the drop file's, or a default
  std::string bbsName;    // empty: the drop file's
  std::string bbsId;      // the BBS's short name on the broker; empty: the host name
  std::string workDirectory = ".";
  int nodeCount = 0;  // 0: as many as the node's own number
  bool sysopAvailable = true;
  DoorFiles files;
  bool useAlias = false;       // caller_name = "alias"
  bool door32Seconds = false;  // door32_time = "seconds"
  // The files the settings name (help, greeting, farewell, song): key and
  // path, in the order given, so that one that is missing can be told.
  std::vector<std::pair<std::string, std::string>> namedFiles;
};

// Parses the text of a settings file named name. On failure returns false
// and sets error to one line: "NAME:LINE: what is wrong".
bool ParseDoorSettings(std::string_view name, std::string_view content, DoorSettings& out,
                       std::string& error);

// The files to try, in order, when no --config is given: zelkoran.toml in
// the current directory, $XDG_CONFIG_HOME/zelkoran/zelkoran.toml (the XDG
// default ~/.config when it is unset), /etc/zelkoran/zelkoran.toml.
std::vector<std::string> SettingsSearchPath(const std::function<std::string(std::string_view)>& getEnv);

}  // namespace zk
