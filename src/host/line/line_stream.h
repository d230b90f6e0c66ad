// A caller connection over host descriptors: a socket, a pty, a serial
// device, or standard input and output. Bytes from the UART are gathered and
// written in blocks; received bytes are read in blocks into a host buffer
// that the UART drains as its receiver has room. The end of the connection
// (end of file, reset, hang-up) is the loss of carrier.
//
// The line acts as a modem with RTS/CTS flow control: it offers received
// bytes to the UART only while the UART raises RTS (the rest waits here and
// in the connection), and it lowers CTS while more than kOutputHigh of the
// UART's output waits for the connection, raising it again below kOutputLow.
// A program that honours both loses nothing however fast the caller types
// or however slowly the caller reads.
//
// The descriptors are watches on the host loop: the input while the line
// may read, the output only while written bytes wait for the connection.
// What the UART hands the line during a pass leaves in one write, in the
// loop's moment before a sleep, or after kFlushDelayNs on a pass while the
// program keeps busy.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/line/line_filter.h"
#include "platform/clock.h"
#include "platform/host_loop.h"
#include "platform/serial_line.h"

namespace zk::host {

class StreamLine : public pc::SerialLine {
 public:
  enum class FdKind { Socket, Other };
  // Takes ownership of the descriptors (inFd may equal outFd); they are
  // closed when the line goes, after the last output has been written (for
  // at most kCloseGraceMs). Descriptors that are not sockets are switched
  // to non-blocking mode for the life of the line. The line watches them on
  // loop (and keeps its times on the loop's clock) while it lives.
  StreamLine(pc::HostLoop& loop, int inFd, int outFd, FdKind kind);
  ~StreamLine() override;
  StreamLine(const StreamLine&) = delete;
  StreamLine& operator=(const StreamLine&) = delete;

  // Filters in the order bytes from the UART pass them (the wire last).
  void AddFilter(std::unique_ptr<LineFilter> filter);
  // The connection is up: filters send their greeting.
  void Start();

  std::size_t Available() const override { return rts_ ? Buffered() : 0; }
  uint8_t Peek() const override { return static_cast<uint8_t>(in_[inPos_]); }
  void Consume() override;
  void Transmit(uint8_t byte) override;
  bool Dcd() const override { return carrier_; }
  bool Cts() const override { return !outputHeld_; }
  void SetModemControl(bool dtr, bool rts) override;
  bool FlowControlled() const override { return true; }

  // The connection is gone for reasons of its own (a hang-up signal): carrier
  // drops and nothing more is read or accepted; output accepted before still
  // leaves if the connection takes it.
  void HangUp();
  // Writes everything gathered so far, as far as the connection takes it.
  void Flush();
  // Bytes accepted from the UART that the connection has not taken yet.
  std::size_t PendingOutput() const { return stagedLen_ + out_.size() - outPos_; }

  // Gathered output is written once this much has come together, or when
  // the first of it has waited kFlushDelayNs.
  static constexpr std::size_t kWriteBlock = std::size_t{16} * 1024;
  static constexpr int64_t kFlushDelayNs = 1'000'000;
  // Host reads take up to kReadBlock at a time, and stop while this much
  // received data is still waiting for the UART.
  static constexpr std::size_t kReadBlock = std::size_t{64} * 1024;
  static constexpr std::size_t kInputHigh = std::size_t{64} * 1024;
  // CTS drops while more than kOutputHigh of output waits for the
  // connection and rises again once less than kOutputLow does.
  static constexpr std::size_t kOutputHigh = std::size_t{64} * 1024;
  static constexpr std::size_t kOutputLow = std::size_t{16} * 1024;
  // A program that ignores CTS while this much output backs up has a caller
  // who takes nothing: the line drops the carrier rather than hold ever more.
  static constexpr std::size_t kOutputLimit = 8u << 20;
  // When the line closes, what is still gathered gets this long to leave.
  static constexpr int kCloseGraceMs = 2000;

 protected:
  pc::HostLoop& loop() { return loop_; }
  pc::Clock& clock() { return clock_; }
  int inFd() const { return inFd_; }
  int outFd() const { return outFd_; }
  // Off while the far end is still to come (a pty nobody has opened, whose
  // master would only report a hang-up): the descriptors are not watched.
  void set_connected(bool on) {
    connected_ = on;
    UpdateWatches();
  }

 private:
  // What a poll found on the input (its events when it is also the output).
  void InputReady(short revents);
  // The watches' events as the line now stands.
  void UpdateWatches();
  // mayEnd: the poll did not rule out the far end's close, so a short read
  // is followed by another that may find it.
  bool ReadInput(bool mayEnd);
  bool WriteOutput();
  void FilterOutgoing();
  void LoseCarrier();
  void StopWriting();  // the connection takes no more: output dropped, carrier gone
  bool HasOutput() const { return stagedLen_ != 0 || outPos_ < out_.size(); }
  std::size_t Buffered() const { return in_.size() - inPos_; }
  // The first byte of a new gathering is on its way: the flush timer starts.
  void StartGathering();
  // CTS from the output waiting; true when it changed.
  bool UpdateOutputHeld();
  void FinishOutput();

  pc::HostLoop& loop_;
  pc::Clock& clock_;
  int inFd_;
  int outFd_;
  FdKind kind_;
  int inFlags_ = -1, outFlags_ = -1;  // file status flags to put back
  std::vector<std::unique_ptr<LineFilter>> filters_;

  bool carrier_ = true;
  bool rts_ = true;          // the UART lets the line hand it received bytes
  bool outputHeld_ = false;  // CTS is low: the output waiting is over kOutputHigh
  bool writable_ = true;       // writes still reach the far end
  bool writeBlocked_ = false;  // the connection took no more; wait for POLLOUT
  bool connected_ = true;
  int inWatch_ = -1;
  int outWatch_ = -1;    // only when the output is a descriptor of its own
  int flushTimer_ = -1;  // a pass timer: gathered output has waited kFlushDelayNs
  int beforeSleep_ = -1;

  std::unique_ptr<char[]> readBuf_;  // kReadBlock bytes, once the first read comes
  // From the UART, not yet through the filters: stagedLen_ bytes of a
  // kWriteBlock buffer, there once the first byte comes.
  std::unique_ptr<char[]> staged_;
  std::size_t stagedLen_ = 0;
  std::string out_;     // for the wire, from outPos_
  std::size_t outPos_ = 0;
  std::string in_;      // for the UART, from inPos_
  std::size_t inPos_ = 0;
  std::string raw_, tmp_, reply_;  // scratch for the filter stages
};

}  // namespace zk::host
