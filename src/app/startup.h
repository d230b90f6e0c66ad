// The program from start-up to exit code, on a PC that main (or a test) has
// built and connected to its host parts.
#pragma once

#include "app/run.h"

namespace zk {

// The start-up order: the local screen (direct video), the serial layer, the
// UART driver and the tick timer, the door lifecycle (RunStartTick, the
// shared-open text device, DoorInit), the music component. Ends the program
// (through pc.Halt) when DoorInit refuses the run.
void StartUp(Run& r);

// StartUp, then the pager flow. Returns the exit code the run ended with.
int RunProgram(Run& r);

}  // namespace zk
