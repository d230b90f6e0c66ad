// Feeds arbitrary bytes through Print to the local ANSI interpreter, in
// pieces, so that sequences are split across calls as they are in a run.
#include <cstddef>
#include <cstdint>

#include "fuzz_run.h"
#include "term/ansi.h"
#include "term/output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  zk::fuzz::FuzzRun f(data[0]);
  // The second byte sets the piece length (1 to 16 characters).
  const std::size_t piece = (data[1] & 0x0F) + 1;
  for (std::size_t i = 2; i < size; i += piece) {
    const std::size_t n = std::min(piece, size - i);
    zk::Print(*f.run, zk::Text(std::string_view(reinterpret_cast<const char*>(data + i), n)));
    const zk::TermState& t = f.run->term;
    if (t.AnsiState > zk::kAnsiCollecting || t.AnsiParams.size() > zk::kAnsiParamsMax) std::abort();
    f.CheckCursors();
  }
  return 0;
}
