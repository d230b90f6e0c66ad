// The caller's bytes in the key loop, at any pace: ESC sequences whole,
// split across passes or cut off by a pause, and everything else. Every
// pass gives at most one cursor key, and only with Esc; no crash, no leak.
//
// Input: the caller's bytes; a 0xFE and the byte after it are a pause of
// that many ticks.
#include "fuzz_input.h"
#include "support/run_fixture.h"
#include "term/key_loop.h"

namespace {

constexpr uint8_t kPause = 0xFE;
constexpr int kPassesAfterInput = 8;

void CheckPass(zk::Run& r, uint8_t key) {
  const zk::CursorFlagSet& c = r.term.CursorFlags;
  const int flags = c.Up + c.Down + c.Left + c.Right + c.Home + c.End;
  if (flags > 1 || (flags == 1 && key != zk::kKeyEsc)) std::abort();
}

// Passes until the bytes sent are taken, then a few more.
void Passes(zk::test::RunFixture& f) {
  zk::Run& r = f.run();
  for (int idle = 0; idle < kPassesAfterInput;) {
    f.pc().NoteActivity();
    r.term.QuietUntilTick = zk::kNoQuietTick;
    const uint8_t key = zk::GetKey(r);
    CheckPass(r, key);
    if (key == 0 && f.line().pending() == 0) ++idle;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  zk::test::RunOptions o;
  o.remote = true;
  zk::test::RunFixture f(o);
  zk::fuzz::UntilHalt([&] {
    std::string chunk;
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] == kPause && i + 1 < size) {
        f.line().Send(chunk);
        chunk.clear();
        Passes(f);
        f.clock().AdvanceTicks(data[++i] & 0x1F);
        continue;
      }
      chunk += static_cast<char>(data[i]);
    }
    f.line().Send(chunk);
    Passes(f);
  });
  return 0;
}
