// What terminal I/O works on: the PC, the run's data (records, caller's
// port, capture file), its own state, and the contexts of the layers under
// it, which a TermContext converts to where a call goes down to them. It
// holds nothing of the layers above; where the key loop ends the run, it
// runs the step the door installed.
#pragma once

#include <functional>

#include "platform/pc.h"
#include "screen/screen_context.h"
#include "serial/serial_context.h"
#include "session/session_context.h"
#include "term/term_state.h"

namespace zk {

struct TermContext {
  TermContext(pc::Pc& machine, SerialState& serialState, VideoState& videoState, DoorState& doorState,
              TermState& termState)
      : pc(machine),
        door(doorState),
        term(termState),
        serialContext{machine, serialState},
        screenContext{machine, videoState},
        sessionContext{machine, doorState} {}
  TermContext(const TermContext&) = delete;
  TermContext& operator=(const TermContext&) = delete;

  operator SerialContext&() { return serialContext; }    // NOLINT(implicit)
  operator ScreenContext&() { return screenContext; }    // NOLINT(implicit)
  operator SessionContext&() { return sessionContext; }  // NOLINT(implicit)

  pc::Pc& pc;
  DoorState& door;
  TermState& term;
  SerialContext serialContext;
  ScreenContext screenContext;
  SessionContext sessionContext;
  // Hands the caller back to the BBS before the key loop ends the run
  // (carrier lost, time up, idle, the sysop's hang-up and exit keys); the
  // door installs its shutdown here. Unset, the run just ends.
  void (*EndRunStep)(TermContext& r) = nullptr;
  // Runs once start-up has made the node this run's, before the caller's
  // port is set up: where the host opens what belongs to the node (the
  // sysop's console socket). Unset: nothing.
  std::function<void()> NodeTakenStep;
};

}  // namespace zk
