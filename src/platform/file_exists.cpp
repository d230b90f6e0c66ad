/*
 * Asks DOS for the name's attributes; a failed query, a directory or a volume label gives false.
 */
#include "platform/pc.h"
#include "platform/text_ops.h"

namespace zk {

bool FileExists(pc::Pc& pc, std::string_view name) {
  uint8_t attr = 0;
  if (pc.dos().GetAttributes(name, attr) != pc::kDosOk) return false;
  return (attr & (pc::kAttrDirectory | pc::kAttrVolumeLabel)) == 0;
}

}  // namespace zk
