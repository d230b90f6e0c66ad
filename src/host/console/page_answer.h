// Answering a page from outside the PC (the broker's answer topic, a
// console's answer): the page alert takes only the local space bar, so an
// answer is the space bar's key word put into the PC's keyboard, never a
// key of the caller's. Only a page that is up is answered, and only once.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "platform/run_events.h"

namespace zk::host {

// The space bar as the PC keyboard types it: scan code 39h, ASCII blank.
inline constexpr uint16_t kSpaceBarKeyWord = 0x3920;

class PageAnswer : public pc::RunEventSink {
 public:
  explicit PageAnswer(pc::Pc& pc) : pc_(pc) {}
  void OnRunEvent(const pc::RunEvent& event) override;
  bool up() const { return up_; }
  // True when a page was up and is now being answered.
  bool Answer();

 private:
  pc::Pc& pc_;
  bool up_ = false;
  bool answered_ = false;
};

}  // namespace zk::host
