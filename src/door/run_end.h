// The one end of a door run, which every way out of a started run passes:
// it hands the caller back to the BBS as that kind of end does, clears the
// node of a drop-file start, and ends the program with the exit code.
//
// What each end writes back:
// - Pager: the pager's normal end (page or direct chat finished). The
//   pager's copy of the caller's record goes to dooredit.<node> (a drop-file
//   start: its DOOR.SYS gets that copy's security level and the time left);
//   SXDOOR.<node> stays as the BBS wrote it; the capture file is closed; the
//   port is left to the serial layer's exit step.
// - KeyLoop: an end inside the key loop (carrier lost, hang-up signal, time
//   used up, idle, Alt-H, Alt-X): DoorDone writes the door lifecycle's copy
//   with the seconds left to SXDOOR.<node> (a drop-file start: its DOOR.SYS)
//   and drains and closes the port; dooredit.<node> is not written.
// - Either, after a drop-file start: NODE.<node> says "No Caller" (activity
//   kActivityNoCaller, no name, no location); there nobody else writes it.
//   After a records start the BBS owns the NODE files.
#pragma once

#include <cstdint>
#include <string>

#include "session/records.h"
#include "term/term_context.h"

namespace zk {

inline constexpr uint8_t kActivityNoCaller = 2;

enum class RunEndKind { Pager, KeyLoop };

struct RunEnd {
  RunEndKind kind = RunEndKind::KeyLoop;
  int exitCode = 0;
  // Pager only: the pager's copy of the caller's record, and where it goes.
  const DoorRecord* pagerInfo = nullptr;
  std::string doorEditPath;
};

[[noreturn]] void EndRun(TermContext& r, const RunEnd& end);
// The key loop's end (the door's EndRunStep): EndRun of kind KeyLoop, exit code 0.
[[noreturn]] void EndRunInKeyLoopStep(TermContext& r);

// NODE.<node> of a drop-file start with nobody on the node.
void ClearNodeStatus(TermContext& r);

}  // namespace zk
