// The records tool's input of any content: the record file it shows or
// changes (a config, door or node record, or a file of another size) and
// the Field=value assignments it is given. Each command succeeds or is
// refused with status 2; a refused `set` leaves the file as it was, a
// successful one leaves a record of the same size.
//
// Input: a byte choosing the file's size (bits 0-1: config, door, node, or
// the rest of the input as it is), up to four assignments, each ended by a
// line feed, then the file's bytes.
#include <iostream>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../tools/rec/records_tool.h"
#include "fuzz_input.h"
#include "session/records.h"
#include "support/bbs_fixture.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tool's JSON and its messages are not what is looked at here (the
// fuzzer's own report goes to standard error as before).
std::ofstream gNowhere("/dev/null");
[[maybe_unused]] const bool kQuiet = [] {
  std::cout.rdbuf(gNowhere.rdbuf());
  std::cerr.rdbuf(gNowhere.rdbuf());
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static constexpr std::size_t kSizes[] = {zk::ConfigRecord::kSize, zk::DoorRecord::kSize, zk::NodeRecord::kSize, 0};
  static constexpr const char* kKinds[] = {"config", "door", "node", "door"};
  zk::fuzz::Input in(data, size);
  const uint8_t choice = in.Byte();
  std::vector<std::string> sets;
  for (int i = 0; i < 4 && !in.empty() && (choice & (0x10 << i)); ++i) sets.emplace_back(in.Part('\n'));
  std::string bytes(in.Rest());
  if (const std::size_t want = kSizes[choice & 3]) bytes.resize(want);

  zk::test::TempBbs bbs;
  const std::string file = bbs.path("RECORD.1");
  zk::fuzz::WriteFile(file, bytes);
  RunRecordsTool({"show", file});
  RunRecordsTool({"show", "--reveal", file});

  std::vector<std::string> args = {"set", file};
  args.insert(args.end(), sets.begin(), sets.end());
  const int status = RunRecordsTool(args);
  const std::string after = ReadAll(file);
  if (status != 0 && status != 2) std::abort();
  if (status != 0 && after != bytes) std::abort();
  if (status == 0 && after.size() != bytes.size()) std::abort();

  args = {"new", "--force", kKinds[choice & 3], bbs.path("NEW.1")};
  args.insert(args.end(), sets.begin(), sets.end());
  const int made = RunRecordsTool(args);
  if (made != 0 && made != 2) std::abort();
  return 0;
}
