// A door run started from a drop file: the records the BBS's record files
// would give, built in memory from the drop file and the sysop's settings,
// and the DOOR.SYS write-back at the end of the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "session/door_settings.h"
#include "session/drop_file.h"
#include "session/records.h"

namespace zk::pc {
class Pc;
}

namespace zk {

// What the status line of a drop-file run is drawn in: white on blue, the
// caller's name yellow while paging.
inline constexpr uint8_t kDropStatusForeground = 15;
inline constexpr uint8_t kDropStatusBackground = 1;
inline constexpr uint8_t kDropStatusPaging = 14;
inline constexpr uint8_t kDropPageLength = 24;  // a DOOR32.SYS says none
inline constexpr uint8_t kDropComPort = 1;      // the handed-over line is always on the first port
inline constexpr const char* kDefaultSysopName = "The sysop";

struct DropTime {
  std::optional<int32_t> minutes, seconds;  // --minutes, --seconds
};

struct DropStart {
  ConfigRecord config;  // in place of CONFIG.<node>
  DoorRecord info;      // in place of SXDOOR.<node>
  DropFile file;
  std::string path;     // the drop file on the host
  std::string content;  // its bytes as read
  DoorSettings settings;
};

// The node a drop file names, for a command line without NODE. False with
// error naming file and line when it is not 1 to 255.
bool DropFileNode(const std::string& name, const DropFile& f, int& node, std::string& error);

// Builds the records of a run on `node`; localRun sets LocalMode.
DropStart BuildDropStart(const DropFile& f, const DoorSettings& s, const DropTime& t, int node,
                         bool localRun);

// At the end of a run: a DOOR.SYS gets the security level and the time left
// written back, atomically; a DOOR32.SYS is never written. A failure ends
// the program with the DOS error number.
void WriteBackDropFile(pc::Pc& pc, const DropStart& d, int security, int32_t secondsLeft);

}  // namespace zk
