// A procedure of the PC's programs: a function and its context, standing
// for a far code address. Comparable, so that a saved vector or exit step
// can be checked and put back.
#pragma once

namespace zk::pc {

struct FarProc {
  void (*fn)(void* ctx) = nullptr;
  void* ctx = nullptr;
  explicit operator bool() const { return fn != nullptr; }
  friend bool operator==(const FarProc&, const FarProc&) = default;
};

}  // namespace zk::pc
