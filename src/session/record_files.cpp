/*
 * Builds the path of a node's file and moves whole records through the PC's DOS files, passing a
 * DOS error to RunError so that callers have no result to check.
 */
#include "session/record_files.h"

namespace zk {

std::string NodeFilePath(std::string_view dir, std::string_view prefix, std::string_view node,
                         std::string_view suffix) {
  std::string name(prefix);
  name.append(node).append(suffix);
  // The directory is joined last, so prefix, node and suffix form one file name.
  return pc::DosFiles::JoinPath(dir, name);
}

void ReadRecordOrStop(pc::Pc& pc, std::string_view path, uint8_t accessAndSharing, void* buf, std::size_t n,
                      pc::DosFiles::Use use) {
  const int err = pc.dos().ReadRecord(path, accessAndSharing, buf, n, use);
  if (err != pc::kDosOk) pc.RunError(err);
}

void WriteRecordOrStop(pc::Pc& pc, std::string_view path, const void* buf, std::size_t n) {
  const int err = pc.dos().WriteRecord(path, buf, n);
  if (err != pc::kDosOk) pc.RunError(err);
}

}  // namespace zk
