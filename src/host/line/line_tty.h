// A real serial device (tty:DEVICE) through termios: the UART's programmed
// speed, parity, data and stop bits are applied to the device, DTR and RTS
// follow the UART's MCR, and DCD, CTS, DSR and RI come from the device's
// modem lines. Flow control stays as the device was set up (crtscts is the
// BBS's choice), so the line asks for none of the UART driver's. When the
// line closes with DTR raised, the device keeps it raised (hang-up on close
// switched off), so the caller stays on line.
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "host/line/line_spec.h"
#include "host/line/line_stream.h"
#include "host/line/line_wait.h"

namespace zk::host {

class TtyLine : public StreamLine {
 public:
  TtyLine(pc::HostLoop& loop, int fd);
  ~TtyLine() override;

  bool Dcd() const override { return StreamLine::Dcd() && (modem_ & kCd); }
  bool Cts() const override { return modem_ & kCts; }
  bool Dsr() const override { return modem_ & kDsr; }
  bool Ri() const override { return modem_ & kRi; }
  bool FlowControlled() const override { return false; }
  void SetModemControl(bool dtr, bool rts) override;
  void SetLineSettings(uint32_t baud, uint8_t lcr) override;
  void SetBreak(bool on) override;
  // The device's speed and frame as LCR bits, to start the UART from them.
  bool DeviceSettings(uint32_t& baud, uint8_t& lcr) const;

  // The device's modem lines are read this often.
  static constexpr int64_t kModemPollNs = 20'000'000;

 private:
  static constexpr int kCd = 1, kCts = 2, kDsr = 4, kRi = 8;
  void ReadModemLines();
  // The modem lines' timer: read them, tell the UART of a change, and look
  // again while the carrier lasts.
  void PollModemLines();

  int modem_ = kCd | kCts | kDsr;
  bool dtr_ = true;
  int modemTimer_ = -1;
};

// Opens DEVICE; fails when it cannot be opened or is not a terminal.
std::unique_ptr<TtyLine> OpenTty(const LineSpec& spec, LineContext& ctx, std::string& error);

// The termios speed for a UART speed: the nearest the host knows.
speed_t NearestSpeed(uint32_t baud);

}  // namespace zk::host
