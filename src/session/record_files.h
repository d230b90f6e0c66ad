// The record files on the PC's DOS files: where a node's file lies, and the
// one rule for moving a record: read or write it whole, else the run ends
// with the run-time error of the DOS error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/pc.h"
#include "platform/text.h"

namespace zk {

// dir\<prefix><node><suffix>, as in SYSTEM\CONFIG.1 or SXCAP1.CAP, kept whole
// however long the directory.
std::string NodeFilePath(std::string_view dir, std::string_view prefix, std::string_view node,
                         std::string_view suffix = {});

void ReadRecordOrStop(pc::Pc& pc, std::string_view path, uint8_t accessAndSharing, void* buf, std::size_t n,
                      pc::DosFiles::Use use = pc::DosFiles::Use::ReadsAndWrites);
void WriteRecordOrStop(pc::Pc& pc, std::string_view path, const void* buf, std::size_t n);

// The same for a record block (data() and size()).
template <typename Record>
void ReadRecordOrStop(pc::Pc& pc, std::string_view path, Record& record,
                      uint8_t accessAndSharing = pc::kOpenReadWrite,
                      pc::DosFiles::Use use = pc::DosFiles::Use::ReadsAndWrites) {
  ReadRecordOrStop(pc, path, accessAndSharing, record.data(), record.size(), use);
}
template <typename Record>
void WriteRecordOrStop(pc::Pc& pc, std::string_view path, const Record& record) {
  WriteRecordOrStop(pc, path, record.data(), record.size());
}

}  // namespace zk
