// The key decoder on any input at any pace: no crash, and what comes out is
// always a key word a PC keyboard could give (Esc only as the Esc key, no
// key word of all zeros, nothing left pending once the time-outs are over).
#include <cstdint>
#include <cstdlib>

#include "host/console/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  zk::host::KeyDecoder d(data[0] & 1 ? zk::host::KeyFlavour::Rxvt : zk::host::KeyFlavour::Xterm);
  int64_t now = 0;
  // Bytes after a 0xFE are a pause: the next byte says how many milliseconds.
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFE && i + 1 < size) {
      now += static_cast<int64_t>(data[++i]) * 1'000'000;
      d.Poll(now);
      continue;
    }
    d.Feed(data[i], now);
  }
  d.Poll(now + zk::host::KeyDecoder::kSequenceTimeoutNs);
  if (d.NextDueNs() != INT64_MAX) std::abort();
  uint16_t w;
  while (d.TakeKey(w)) {
    if (w == 0) std::abort();
    if ((w & 0xFF) == 0x1B && w != 0x011B) std::abort();
  }
  return 0;
}
