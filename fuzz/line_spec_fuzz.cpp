// ZELKORAN_COM<n> values of any shape: each is accepted, or refused with one
// line that names the variable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/line/line_spec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view value(reinterpret_cast<const char*>(data), size);
  zk::host::LineSpec spec;
  std::string error;
  if (zk::host::ParseLineSpec(3, value, spec, error)) {
    if (!error.empty()) std::abort();
    if (spec.base && (*spec.base < 0x100 || *spec.base > 0xFFF8)) std::abort();
    if (spec.irq && (*spec.irq < 2 || *spec.irq > 15)) std::abort();
  } else if (error.rfind("ZELKORAN_COM3: ", 0) != 0 || error.find('\n') != std::string::npos) {
    std::abort();
  }
  return 0;
}
