/*
 * Builds the on-disk and in-memory surroundings for door tests. TempBbs makes a private directory,
 * fills sample records that point at it and moves record bytes to and from files there; DoorRun
 * sets up a PC and a Run on it without starting the run.
 */
#include "support/bbs_fixture.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zk::test {

TempBbs::TempBbs() {
  std::string templ = (std::filesystem::temp_directory_path() / "zk-bbs-XXXXXX").string();
  // mkdtemp replaces the X's in place, so templ needs a writable buffer and holds the real path
  // afterwards.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = templ;
  config = SampleConfig(dir_.string());
  door = SampleDoor();
}

TempBbs::~TempBbs() {
  std::error_code ec;
  // The error_code form reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(dir_, ec);
}

void TempBbs::WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void TempBbs::WriteConfig(const std::string& name) const {
  WriteBytes(name, std::vector<uint8_t>(config.bytes.begin(), config.bytes.end()));
}

void TempBbs::WriteDoor(const std::string& name) const {
  WriteBytes(name, std::vector<uint8_t>(door.bytes.begin(), door.bytes.end()));
}

std::vector<uint8_t> TempBbs::ReadBytes(const std::string& name) const {
  std::ifstream in(dir_ / name, std::ios::binary);
  // A file that cannot be opened yields an empty vector.
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> TempBbs::Files() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so tests could not compare the list unsorted.
  std::sort(names.begin(), names.end());
  return names;
}

DoorRun::DoorRun(std::vector<std::string> args, std::map<std::string, std::string> env, uint32_t startTicks) {
  pc::PcOptions o;
  o.clock = std::make_unique<pc::ManualClock>(startTicks);
  o.args = std::move(args);
  o.useProcessEnvironment = false;
  o.environment = std::move(env);
  pc = std::make_unique<pc::Pc>(std::move(o));
  run = std::make_unique<Run>(*pc);
}

}  // namespace zk::test
