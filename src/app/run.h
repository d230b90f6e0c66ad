// One door run: the PC it runs on and the state of every subsystem. A run is
// built by the program's start-up (or by a test) and lives until the end.
#pragma once

#include "app/pager_state.h"
#include "door/door_state.h"
#include "platform/pc.h"
#include "platform/run_events.h"
#include "screen/video_state.h"
#include "serial/serial_state.h"
#include "term/term_state.h"

namespace zk {

struct Run {
  explicit Run(pc::Pc& machine) : pc(machine) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  pc::Pc& pc;
  VideoState video;
  SerialState serial;
  DoorState door;
  TermState term;
  PagerState pager;
  pc::RunEvents events;  // the run's listeners outside the PC (consoles, page hook)
};

}  // namespace zk
