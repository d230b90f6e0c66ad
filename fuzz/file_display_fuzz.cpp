// A text file of any content shown to a caller: the display's line splitting
// (line ends of every kind, Ctrl-Z, lines longer than the screen or than a
// text holds, colour codes), its More prompt answered by the keys of the
// input, with and without the status line, in ANSI and plain mode. No
// crash, no leak, the cursors stay on the screen, and the display ends.
//
// Input: a byte of choices (bit 0 nonstop, bit 1 status line, bit 2 ANSI,
// bit 3 a remote run whose output goes to the caller), the keys up to a
// line feed, then the file.
#include "fuzz_input.h"
#include "support/run_fixture.h"
#include "term/file_display.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  zk::fuzz::Input in(data, size);
  const uint8_t choice = in.Byte();
  const std::string_view keys = in.Part('\n');
  zk::test::RunOptions o;
  o.statusLine = choice & 2;
  o.ansi = choice & 4;
  o.remote = choice & 8;
  zk::test::RunFixture f(o);
  const std::string path = f.bbs().path("SHOWN.TXT");
  zk::fuzz::WriteFile(path, in.Rest());
  zk::fuzz::PushKeys(f.pc(), keys);
  zk::fuzz::UntilHalt([&] { zk::ShowFile(f.run(), zk::Text(path), choice & 1); });
  zk::fuzz::CheckCursors(f.run());
  if (o.remote) f.Received();
  return 0;
}
