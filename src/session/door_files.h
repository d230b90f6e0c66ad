// The door's own text and song files: help (the sysop's menu), greeting and
// farewell (the chat), the page alert's song. By default they are in the
// current directory; the settings of a drop-file start may put them
// elsewhere.
#pragma once

#include <string>

namespace zk {

struct DoorFiles {
  std::string help = "zelkoran.hlp";
  std::string greeting = "zelkoran.beg";
  std::string farewell = "zelkoran.end";
  std::string song = "zelkoran.hsc";
};

}  // namespace zk
