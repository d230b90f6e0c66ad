/*
 * Remembers the modem, line and break settings driven before a caller arrives and replays them on
 * the connection Answer obtains; later changes are stored and passed straight on.
 */
#include "host/line/line_answer.h"

namespace zk::host {

void AnsweringLine::Answer() {
  if (line_ || !wait_) return;
  line_ = wait_();
  wait_ = nullptr;
  line_->set_listener(this);
  line_->SetModemControl(dtr_, rts_);
  // Until SetLineSettings has been called, baud_ is merely its initial 0.
  if (haveSettings_) line_->SetLineSettings(baud_, lcr_);
  line_->SetBreak(break_);
}

void AnsweringLine::SetModemControl(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  if (line_) line_->SetModemControl(dtr, rts);
}

void AnsweringLine::SetLineSettings(uint32_t baud, uint8_t lcr) {
  haveSettings_ = true;
  baud_ = baud;
  lcr_ = lcr;
  if (line_) line_->SetLineSettings(baud, lcr);
}

void AnsweringLine::SetBreak(bool on) {
  break_ = on;
  if (line_) line_->SetBreak(on);
}

}  // namespace zk::host
