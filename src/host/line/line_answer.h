// A line whose caller is still to come: a listening socket nobody has
// connected to, or a pty no terminal program has opened. It waits for the
// caller only when the program first uses its port (Answer), so that a run
// that never opens the port, a local run or one whose configuration names
// another port, starts at once. Until then it presents the lines of a call
// the BBS has already answered and keeps what the UART drives; from then on
// it is the connection itself.
#pragma once

#include <functional>
#include <memory>

#include "platform/serial_line.h"

namespace zk::host {

class AnsweringLine : public pc::SerialLine, private pc::SerialLine::Listener {
 public:
  // Waits for the caller and gives the connection (never null).
  using Wait = std::function<std::unique_ptr<pc::SerialLine>()>;
  explicit AnsweringLine(Wait wait) : wait_(std::move(wait)) {}

  void Answer() override;
  bool CallerPresent() const override { return line_ != nullptr; }
  // The connection once answered, else null.
  pc::SerialLine* connection() const { return line_.get(); }

  std::size_t Available() const override { return line_ ? line_->Available() : 0; }
  uint8_t Peek() const override { return line_->Peek(); }
  void Consume() override { line_->Consume(); }
  void Transmit(uint8_t byte) override {
    if (line_) line_->Transmit(byte);
  }
  bool Dcd() const override { return !line_ || line_->Dcd(); }
  bool Cts() const override { return !line_ || line_->Cts(); }
  bool Dsr() const override { return !line_ || line_->Dsr(); }
  bool Ri() const override { return line_ && line_->Ri(); }
  void SetModemControl(bool dtr, bool rts) override;
  void SetLineSettings(uint32_t baud, uint8_t lcr) override;
  void SetBreak(bool on) override;
  // Both kinds that wait are stream lines.
  bool FlowControlled() const override { return !line_ || line_->FlowControlled(); }

 private:
  // The connection's modem changes reach the UART through this line.
  void ModemInputsChanged() override { NotifyModemInputs(); }
  void BytesArrived() override { NotifyBytesArrived(); }
  void LineGone() override {}

  Wait wait_;
  std::unique_ptr<pc::SerialLine> line_;
  // What the UART has driven so far, for the connection when it comes.
  bool dtr_ = false, rts_ = false, break_ = false, haveSettings_ = false;
  uint32_t baud_ = 0;
  uint8_t lcr_ = 0;
};

}  // namespace zk::host
