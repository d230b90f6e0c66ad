// One door run: the PC it runs on and the state of every subsystem. A run is
// built by the program's start-up (or by a test) and lives until the end.
// It is the composition root: it hands each layer below the application
// the narrow context of that layer (a Run converts to each of them), and
// installs the door's shutdown as the step that ends the run in the key loop.
#pragma once

#include "app/pager_state.h"
#include "door/door_lifecycle.h"
#include "platform/pc.h"
#include "platform/run_events.h"
#include "screen/video_state.h"
#include "serial/serial_state.h"
#include "session/door_state.h"
#include "term/term_context.h"
#include "term/term_state.h"

namespace zk {

struct Run {
  explicit Run(pc::Pc& machine) : pc(machine), context(machine, serial, video, door, term) {
    InstallDoorSteps(context);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  operator TermContext&() { return context; }                    // NOLINT(implicit)
  operator SerialContext&() { return context.serialContext; }    // NOLINT(implicit)
  operator ScreenContext&() { return context.screenContext; }    // NOLINT(implicit)
  operator SessionContext&() { return context.sessionContext; }  // NOLINT(implicit)

  pc::Pc& pc;
  VideoState video;
  SerialState serial;
  DoorState door;
  TermState term;
  PagerState pager;
  pc::RunEvents events;  // the run's listeners outside the PC (consoles, page hook)
  TermContext context;   // after the states it refers to
};

}  // namespace zk
