// A sample BBS in a fresh temporary directory and a door run on a manual
// clock, for tests that run the door's start-up, flow and shutdown in
// process and then look at the exit code, the screen and the files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/run.h"
#include "platform/pc.h"
#include "support/screen_text.h"
#include "support/term_fixture.h"
#include "session/records.h"

namespace zk::test {

class TempBbs {
 public:
  // CONFIG and SXDOOR records with a sysop, a caller and a local run whose
  // work directory is the temporary directory itself.
  TempBbs();
  ~TempBbs();
  TempBbs(const TempBbs&) = delete;
  TempBbs& operator=(const TempBbs&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  ConfigRecord config;
  DoorRecord door;

  void WriteConfig(const std::string& name = "CONFIG.1") const;
  void WriteDoor(const std::string& name = "SXDOOR.1") const;
  void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::vector<uint8_t> ReadBytes(const std::string& name) const;
  // A record file read whole; a file of another size gives a zero record.
  template <typename R>
  R ReadRecordFile(const std::string& name) const {
    R rec;
    std::vector<uint8_t> b = ReadBytes(name);
    if (b.size() == R::kSize) std::copy(b.begin(), b.end(), rec.bytes.begin());
    return rec;
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
  // Names of the files in the directory, sorted.
  std::vector<std::string> Files() const;

 private:
  std::filesystem::path dir_;
};

// A PC on a manual clock with the given parameters and environment (and no
// process environment), and the run on it.
struct DoorRun {
  DoorRun(std::vector<std::string> args, std::map<std::string, std::string> env, uint32_t startTicks = 1000);
  std::unique_ptr<pc::Pc> pc;
  std::unique_ptr<Run> run;
};

}  // namespace zk::test
