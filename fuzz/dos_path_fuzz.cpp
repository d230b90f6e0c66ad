// DOS paths of any shape mapped to host paths, with drive C: on a directory
// of its own and drive D: set to any value: no crash, and a path on C: never
// leads out of C:'s directory ("." and ".." work within the drive).
//
// Input: the value of ZELKORAN_DRIVE_D up to a line feed, then the path.
#include <string>

#include "fuzz_input.h"
#include "platform/dos_files.h"
#include "support/bbs_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  zk::fuzz::Input in(data, size);
  const std::string driveD(in.Part('\n'));
  const std::string_view dosPath = in.Rest();
  static zk::test::TempBbs drive;  // files of the sample BBS: CONFIG.1, SXDOOR.1
  [[maybe_unused]] static const bool made = [] {
    drive.WriteConfig();
    drive.WriteDoor();
    std::filesystem::create_directories(drive.dir() / "Sub" / "Deeper");
    return true;
  }();
  const std::string root = drive.dir().string();
  zk::pc::DosFiles dos([&](std::string_view name) {
    if (name == "ZELKORAN_DRIVE_C") return root;
    if (name == "ZELKORAN_DRIVE_D") return driveD;
    return std::string();
  });
  std::string host;
  const int err = dos.MapPath(dosPath, host);
  const bool onC = dosPath.size() >= 2 && (dosPath[0] == 'C' || dosPath[0] == 'c') && dosPath[1] == ':';
  if (err == zk::pc::kDosOk && onC && host.compare(0, root.size(), root) != 0) std::abort();
  uint8_t attr = 0;
  dos.GetAttributes(dosPath, attr);
  const std::string joined = zk::pc::DosFiles::JoinPath(dosPath, "CONFIG.1");
  if (joined.size() < 8 || joined.compare(joined.size() - 8, 8, "CONFIG.1") != 0) std::abort();
  return 0;
}
