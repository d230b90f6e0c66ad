// The user editor driven by any keys: the option, the new values, and the
// numbers above all (security level, file counts and byte totals, typed in
// any form). A number out of its range or not a number changes nothing; no
// crash, no leak.
//
// Input: the sysop's keys (a 0 makes the next byte an extended key's scan
// code); the password gate is off.
#include "app/user_editor.h"
#include "fuzz_input.h"
#include "support/run_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  zk::test::RunFixture f;
  zk::DoorRecord& info = f.run().pager.PagerInfo;
  info = f.info();
  const zk::DoorRecord before = info;
  zk::fuzz::PushKeys(f.pc(), zk::fuzz::Input(data, size).Rest());
  zk::fuzz::UntilHalt([&] {
    for (int round = 0; round < 3; ++round) zk::UserEditor(f.run());
  });
  // Counts are whole numbers of at least 1 once changed.
  if (info.UploadCount() != before.UploadCount() && info.UploadCount() < 1) std::abort();
  if (info.DownloadCount() != before.DownloadCount() && info.DownloadCount() < 1) std::abort();
  if (info.UploadBytes() != before.UploadBytes() && !(info.UploadBytes() >= 1)) std::abort();
  if (info.DownloadBytes() != before.DownloadBytes() && !(info.DownloadBytes() >= 1)) std::abort();
  return 0;
}
