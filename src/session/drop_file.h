// The drop files today's BBS packages write for a door: DOOR32.SYS (11
// lines), DOOR.SYS (31 lines, or 52 in the extended form) and DORINFO1.DEF
// (or DORINFO<n>.DEF, 13 lines). The format is known by name or content: a
// DORINFO by its name or by its port ("COM1", "COM0" for a local run) and
// baud line ("38400 BAUD,N,8,1") on lines 4 and 5; a DOOR.SYS begins with
// its port ("COM1:", "COM0:"), a DOOR32.SYS with its comm type number. Lines end in CR LF or
// LF; a Ctrl-Z ends the file. Parsing only: what the values mean for the
// run, and how far they can be trusted, is the business of the drop-file
// start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

enum class DropFormat { Door32, DoorSys, DorInfo };

inline constexpr int kDoor32Lines = 11;
inline constexpr int kDoorSysLines = 31;
inline constexpr int kDoorSysExtendedLines = 52;
inline constexpr int kDorInfoLines = 13;

// The line numbers (from 1) of the fields read.
namespace door32_line {
inline constexpr int kCommType = 1, kHandle = 2, kBaud = 3, kBbsSoftware = 4, kRealName = 6, kAlias = 7,
                     kSecurity = 8, kTimeLeft = 9, kEmulation = 10, kNode = 11;
}
namespace doorsys_line {
inline constexpr int kPort = 1, kBaud = 2, kNode = 4, kFullName = 10, kLocation = 11, kPassword = 14,
                     kSecurity = 15, kSecondsLeft = 18, kMinutesLeft = 19, kGraphics = 20, kPageLength = 21,
                     kUploads = 28, kDownloads = 29, kSysopName = 35, kAlias = 36, kKbUploaded = 48,
                     kKbDownloaded = 49;
}
namespace dorinfo_line {
inline constexpr int kBbsName = 1, kSysopFirst = 2, kSysopLast = 3, kPort = 4, kBaud = 5, kNetworked = 6,
                     kFirstName = 7, kLastName = 8, kLocation = 9, kGraphics = 10, kSecurity = 11,
                     kMinutesLeft = 12, kFossil = 13;
}

struct DropFile {
  DropFormat format = DropFormat::Door32;
  int lineCount = 0;  // lines the file has (not counting what follows a Ctrl-Z)

  // DOOR32.SYS only: the comm type (0 local, 1 serial, 2 telnet) and the
  // comm or socket handle. Neither can be trusted alone.
  int32_t commType = 0;
  int32_t handle = -1;
  // DOOR.SYS and DORINFO: n of "COMn:" or "COMn"; 0 is a local run.
  int32_t comPort = 0;

  int32_t baud = 0;
  int32_t node = 0;         // as written, not range-checked
  int nodeLine = 0;         // where it was written; 0: in the name (DORINFO<n>.DEF)
  std::string bbsSoftware;  // DOOR32.SYS: the BBS package and its version
  std::string realName;
  std::string alias;      // DOOR32.SYS; DOOR.SYS in the extended form
  std::string location;   // DOOR.SYS
  std::string password;   // DOOR.SYS
  std::string sysopName;  // DOOR.SYS in the extended form; DORINFO
  std::string bbsName;    // DORINFO
  int32_t security = 0;   // clamped to 0 to 255
  // DOOR32.SYS line 9 as written (minutes, or seconds for some packages);
  // DOOR.SYS line 18, seconds; DORINFO line 12, minutes. Never negative.
  int32_t timeLeft = 0;
  bool ansi = false;  // DOOR32 emulation 1 or more; DOOR.SYS "GR"; DORINFO graphics 1 or more
  std::optional<int32_t> pageLength;                 // DOOR.SYS
  std::optional<int32_t> uploads, downloads;         // DOOR.SYS
  std::optional<double> uploadBytes, downloadBytes;  // DOOR.SYS in the extended form
};

// Parses the bytes of a drop file. On failure returns false and sets error
// to one line naming the file (as given in name), the line and the fault.
// A name DORINFO<n>.DEF (any case, any directory) makes it a DORINFO of
// node n (DORINFO.DEF: no node).
bool ParseDropFile(std::string_view name, std::string_view content, DropFile& out, std::string& error);

// A DOOR.SYS with the fields the door changes put in: the security level
// (line 15) and the time left (line 18 in seconds, line 19 in minutes).
// Every other byte, line ends and anything after a Ctrl-Z included, stays
// as it was.
std::string DoorSysWithChanges(std::string_view content, int security, int32_t secondsLeft);

}  // namespace zk
