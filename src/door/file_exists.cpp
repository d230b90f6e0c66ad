/*
 * Tests for a file by its DOS attributes; directories, volume labels and failed queries count as
 * absent.
 */
#include "app/run.h"
#include "door/text_ops.h"

namespace zk {

bool FileExists(Run& r, const Text& name) {
  uint8_t attr = 0;
  if (r.pc.dos().GetAttributes(name.view(), attr) != pc::kDosOk) return false;
  return (attr & (pc::kAttrDirectory | pc::kAttrVolumeLabel)) == 0;
}

}  // namespace zk
