#include "session/record_files.h"

namespace zk {

Text NodeFilePath(const Text& dir, const Text& prefix, const Text& node, const Text& suffix) {
  const Text name = prefix + node + suffix;
  return Text(pc::DosFiles::JoinPath(dir.view(), name.view()));
}

void ReadRecordOrStop(pc::Pc& pc, std::string_view path, uint8_t accessAndSharing, void* buf, std::size_t n) {
  const int err = pc.dos().ReadRecord(path, accessAndSharing, buf, n);
  if (err != pc::kDosOk) pc.RunError(err);
}

void WriteRecordOrStop(pc::Pc& pc, std::string_view path, const void* buf, std::size_t n) {
  const int err = pc.dos().WriteRecord(path, buf, n);
  if (err != pc::kDosOk) pc.RunError(err);
}

}  // namespace zk
