// A serial line held in memory, for tests: the test is the far end. It sends
// bytes towards the UART, reads what the UART transmitted, sets the modem
// status lines and sees what the UART drives (DTR, RTS, line settings, break).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/serial_line.h"

namespace zk::pc {

class MemoryLine : public SerialLine {
 public:
  // ---- The far end ----
  void Send(std::string_view bytes);  // towards the UART
  void SendByte(uint8_t byte);
  std::size_t pending() const { return in_.size() - inPos_; }  // sent, not yet taken by the UART
  const std::string& transmitted() const { return out_; }      // everything the UART sent
  std::string TakeTransmitted();                                // ... and forget it

  void set_dcd(bool on) { SetInput(dcd_, on); }
  void set_cts(bool on) { SetInput(cts_, on); }
  void set_dsr(bool on) { SetInput(dsr_, on); }
  void set_ri(bool on) { SetInput(ri_, on); }

  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  bool breakOn() const { return break_; }
  int breaks() const { return breaks_; }  // times the break went on
  uint32_t baud() const { return baud_; }  // 0 until the UART sets it
  uint8_t lcr() const { return lcr_; }     // word, stop and parity bits of LCR

  // ---- SerialLine ----
  std::size_t Available() const override { return pending(); }
  uint8_t Peek() const override { return static_cast<uint8_t>(in_[inPos_]); }
  void Consume() override;
  void Transmit(uint8_t byte) override { out_.push_back(static_cast<char>(byte)); }
  bool Dcd() const override { return dcd_; }
  bool Cts() const override { return cts_; }
  bool Dsr() const override { return dsr_; }
  bool Ri() const override { return ri_; }
  void SetModemControl(bool dtr, bool rts) override {
    dtr_ = dtr;
    rts_ = rts;
  }
  void SetLineSettings(uint32_t baud, uint8_t lcr) override;
  void SetBreak(bool on) override;

 private:
  void SetInput(bool& line, bool on) {
    if (line == on) return;
    line = on;
    NotifyModemInputs();
  }

  std::string in_;
  std::size_t inPos_ = 0;
  std::string out_;
  bool dcd_ = true, cts_ = true, dsr_ = true, ri_ = false;
  bool dtr_ = false, rts_ = false, break_ = false;
  int breaks_ = 0;
  uint32_t baud_ = 0;
  uint8_t lcr_ = 0;
};

}  // namespace zk::pc
