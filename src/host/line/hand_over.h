// Where a BBS package has put the caller of a door it started with a drop
// file, as a line of the ZELKORAN_COM<n> grammar. In order: the sysop's own
// --line; a socket named by DOOR_SOCKET_FD; a local run for a drop file
// that says so (DOOR.SYS "COM0:", DORINFO "COM0", DOOR32.SYS comm type 0)
// unless DOOR32.SYS line 2 holds a socket; standard input and output when
// both are terminals (the pty a package relays to the caller, even where it
// also left the caller's socket open and named it on line 2); the handle
// of DOOR32.SYS line 2 when that descriptor is a socket (whatever line 1
// says, as packages fill it in differently); otherwise standard input and
// output, when they can be a caller's line (open, not /dev/null, not the
// sysop's console).
#pragma once

#include <optional>
#include <string>

namespace zk::host {

inline constexpr const char* kSocketFdVariable = "DOOR_SOCKET_FD";

struct HandOverFacts {
  std::string lineOption;         // --line SPEC as given (already checked); empty: none
  std::string socketFdVariable;   // the value of DOOR_SOCKET_FD; empty: unset
  std::optional<int> dropHandle;  // DOOR32.SYS line 2
  bool localDropFile = false;     // DOOR.SYS "COM0:", DORINFO "COM0", or DOOR32.SYS comm type 0
  std::string consolePath;        // the sysop's console device (ZELKORAN_CONSOLE tty:PATH), if any
};

struct HandedOver {
  bool local = false;  // no caller's line: a local run
  std::string spec;    // otherwise the line
};

// False with error set (one line) when DOOR_SOCKET_FD is bad or no line
// can be found for a remote caller.
bool FindHandedOverLine(const HandOverFacts& facts, HandedOver& out, std::string& error);

// An open descriptor that is a socket.
bool IsSocketFd(int fd);

// Standard input, output and error that a package left closed are opened on
// /dev/null, so that no file the door opens later takes their numbers (and
// a message meant for standard error lands in it).
void FillClosedStandardDescriptors();

}  // namespace zk::host
