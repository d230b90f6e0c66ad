#include "app/node_stats.h"

#include "platform/text_ops.h"
#include "session/records.h"
#include "term/colour_codes.h"
#include "term/output.h"

namespace zk {

namespace {

// A node's activity: 0 shows nothing, 1 to 3 a node without a caller, 4 and
// up the caller on the node.
constexpr uint8_t kFirstCallerActivity = 4;

}  // namespace

void ShowNodeStats(Run& r) {
  PrintLn(r, "");
  PrintColourLn(r, "@X01---(@X06Zelkoran NodeStats@X01)---------------------------@X07");
  const ConfigRecord& config = r.pager.PagerConfig;
  const int count = config.NodeCount();
  for (int n = 1; n <= count; ++n) {
    const Text t = IntToStr(n);
    const Text path(pc::DosFiles::JoinPath(config.WorkDirectory().view(), ("Node." + t).view()));
    if (!FileExists(r.pc, path)) continue;
    NodeRecord node;
    int err = r.pc.dos().ReadRecord(path.view(), pc::kOpenReadWrite, node.data(), node.size());
    if (err != pc::kDosOk) r.pc.RunError(err);
    const uint8_t activity = node.Activity();
    if (activity >= kFirstCallerActivity) {
      PrintColourLn(r, "@X02 " + t + " @X05-@X03 " + node.UserName() + " @X05-@X03 " + node.UserLocation() + "@X07");
    } else if (activity != 0) {
      PrintColourLn(r, "@X02 " + t + " @X05-@X03 No Caller @X05-@X03 No Location@X07");
    }
  }
}

}  // namespace zk
