#include "app/node_stats.h"

#include "door/node_lock.h"
#include "platform/text_ops.h"
#include "session/record_files.h"
#include "session/records.h"
#include "term/colour_codes.h"
#include "term/output.h"

namespace zk {

namespace {

// A node's activity: 0 shows nothing, 1 to 3 a node without a caller, 4 and
// up the caller on the node.
constexpr uint8_t kFirstCallerActivity = 4;
constexpr const char* kUnknownNode = "Unknown";

}  // namespace

void ShowNodeStats(Run& r) {
  PrintLn(r, "");
  PrintColourLn(r, "@X01---(@X06Zelkoran NodeStats@X01)---------------------------@X07");
  const ConfigRecord& config = r.pager.PagerConfig;
  const int count = config.NodeCount();
  for (int n = 1; n <= count; ++n) {
    const Text t = IntToStr(n);
    const std::string path = NodeFilePath(config.WorkDirectory().view(), "Node.", t.view());
    if (!FileExists(r.pc, path)) continue;
    // Another node's file is only read here. One that cannot be read whole
    // (short, or being written by a BBS that does not replace it at once)
    // tells nothing about its node, which is shown as unknown.
    NodeRecord node;
    if (r.pc.dos().ReadRecord(path, pc::kOpenReadWrite, node.data(), node.size(),
                              pc::DosFiles::Use::OnlyReads) != pc::kDosOk) {
      r.pc.dos().TakeFailure();
      PrintColourLn(r, "@X02 " + t + " @X05-@X03 " + kUnknownNode + "@X07");
      continue;
    }
    const uint8_t activity = node.Activity();
    // After a drop-file start only door runs write these files: a caller on
    // a node that no run holds is one a killed run left behind.
    const bool leftBehind =
        r.door.Drop && activity >= kFirstCallerActivity && !NodeInUse(r, config.WorkDirectory().view(), n);
    if (activity >= kFirstCallerActivity && !leftBehind) {
      PrintColourLn(r, "@X02 " + t + " @X05-@X03 " + node.UserName() + " @X05-@X03 " + node.UserLocation() + "@X07");
    } else if (activity != 0) {
      PrintColourLn(r, "@X02 " + t + " @X05-@X03 No Caller @X05-@X03 No Location@X07");
    }
  }
}

}  // namespace zk
