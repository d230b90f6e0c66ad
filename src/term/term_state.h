// Terminal I/O's run-wide state: tracked cursor, ANSI interpreter, colour codes, key loop flags, time readings.
#pragma once

namespace zk {

struct TermState {};

}  // namespace zk
