// A remote run (the caller on a serial port with an in-memory line) and a
// way to type as the caller.
#pragma once

#include <string_view>

#include "platform/memory_line.h"
#include "serial/port_record.h"
#include "support/run_fixture.h"

namespace zk::test {

inline RunOptions Remote(RunOptions o = {}) {
  o.remote = true;
  return o;
}

struct CallerRun : RunFixture {
  explicit CallerRun(RunOptions o = {}) : RunFixture(Remote(o)) {}
  // Bytes from the caller, moved into the receive ring.
  void Send(std::string_view bytes) {
    line().Send(bytes);
    for (int i = 0; i < 8; ++i) pc().Service();
  }
};

}  // namespace zk::test
