#include "app/sysop_page.h"

namespace zk {

bool PageSysop(Run& r) {
  // The sysop has said he cannot be paged: no field, no alert. The sysop's
  // Alt-C works on DoorInfo and does not change this copy.
  if (!r.pager.PagerInfo.SysopAvailableOn()) return false;

  // PENDING: the reason field and the alert (music or speaker, the bar, the
  // space bar as the answer) come with the page itself. Until then an
  // available sysop is not alerted and the page goes unanswered.
  return false;
}

}  // namespace zk
