// The wire side of an emulated UART: the connection to the caller. A line
// moves bytes between the host (a socket, a pty, a serial device, a test)
// and the UART, and presents the modem status lines. A line that has host
// descriptors watches them on the host loop it was built with.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zk::pc {

class SerialLine {
 public:
  // What the UART hears from its line between register accesses; the UART
  // installs itself on Attach.
  class Listener {
   public:
    // DCD, CTS, DSR or RI has changed.
    virtual void ModemInputsChanged() = 0;
    // Received bytes have come in (Available() has grown): an unpaced UART
    // takes them now rather than on its next pass.
    virtual void BytesArrived() = 0;
    // The line is being destroyed: nothing of it may be used from now on.
    virtual void LineGone() = 0;

   protected:
    ~Listener() = default;
  };

  virtual ~SerialLine() {
    if (listener_) listener_->LineGone();
  }
  void set_listener(Listener* listener) { listener_ = listener; }

  // Received data waiting for the UART. The UART takes bytes only as its
  // receiver has room, so nothing is lost between the host and the UART.
  virtual std::size_t Available() const = 0;
  virtual uint8_t Peek() const = 0;  // the next byte; only when Available() > 0
  virtual void Consume() = 0;        // removes that byte
  // A byte that has left the UART's transmitter towards the caller.
  virtual void Transmit(uint8_t byte) = 0;

  // Modem status lines as the line presents them.
  virtual bool Dcd() const = 0;
  virtual bool Cts() const { return true; }
  virtual bool Dsr() const { return true; }
  virtual bool Ri() const { return false; }

  // What the UART drives: DTR and RTS from MCR, the line settings from the
  // divisor and LCR, and the break bit of LCR.
  virtual void SetModemControl(bool /*dtr*/, bool /*rts*/) {}
  virtual void SetLineSettings(uint32_t /*baud*/, uint8_t /*lcr*/) {}
  virtual void SetBreak(bool /*on*/) {}

  // The program has begun to use the port (its first register access since
  // the line was attached): a line that waits for its caller waits now.
  virtual void Answer() {}
  // False while the caller is still to come (the line shows a call that
  // is not there yet): said so in the trace rather than "carrier on".
  virtual bool CallerPresent() const { return true; }

  // The far end runs RTS/CTS flow control: it sends only while RTS is
  // raised and raises CTS only while it has room, so the program on the
  // port should honour both (a modem strapped for hardware flow control).
  virtual bool FlowControlled() const { return false; }

 protected:
  // A line tells its UART whenever a modem input changes (the UART does not
  // look for changes on its own).
  void NotifyModemInputs() const {
    if (listener_) listener_->ModemInputsChanged();
  }
  void NotifyBytesArrived() const {
    if (listener_) listener_->BytesArrived();
  }

 private:
  Listener* listener_ = nullptr;
};

}  // namespace zk::pc
