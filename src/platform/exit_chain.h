// The run time's chain of exit procedures, Halt and run-time errors.
//
// As in the DOS run time, the chain is one variable, ExitProc: a step that
// installs itself saves the previous value and puts itself there; when it
// runs, it puts the saved value back. Halt calls ExitProc until it is empty,
// so every step runs once, most recent first, on a normal end and after a
// run-time error alike.
#pragma once

#include "platform/far_proc.h"

namespace zk::pc {

// One step of the chain.
using ExitStep = FarProc;

// Thrown by Halt once the chain has run; the program's main catches it and
// ends the process with the code. A test catches it to inspect the run.
struct ProgramHalt {
  int code;
};

}  // namespace zk::pc
