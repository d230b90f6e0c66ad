// Line input edited by any keys: ReadLine, ReadField and the masked line,
// with any length limit. What comes back never exceeds the limit and holds
// no control character; the cursors stay on the screen.
//
// Input: a byte for the form (bits 0-1: line, field, masked), a byte for the
// limit, then the keys (a 0 makes the next byte an extended key's scan code).
#include "fuzz_input.h"
#include "support/run_fixture.h"
#include "term/line_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  zk::fuzz::Input in(data, size);
  const uint8_t form = in.Byte() % 3;
  const uint8_t limit = in.Byte();
  zk::test::RunFixture f;
  zk::fuzz::PushKeys(f.pc(), in.Rest());
  zk::fuzz::UntilHalt([&] {
    for (int line = 0; line < 4; ++line) {
      zk::Run& r = f.run();
      const zk::Text got = form == 0 ? zk::ReadLine(r, limit) : form == 1 ? zk::ReadField(r, limit) : zk::ReadHiddenLine(r, limit);
      if (got.size() > limit) std::abort();
      for (std::size_t i = 0; i < got.size(); ++i)
        if (got.byte(i) < 32) std::abort();
      zk::fuzz::CheckCursors(r);
    }
  });
  return 0;
}
