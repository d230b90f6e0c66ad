// Turns what a terminal sends for the keys typed on it into the key words
// of the PC keyboard (high byte scan code, low byte ASCII; 0 for an extended
// key). Fed one byte at a time with the time it arrived, since a lone Esc is
// told from the start of a key sequence only by the pause after it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "host/cp437/cp437.h"
#include "platform/pc.h"

namespace zk::host {

// The codes CSI 23~ to CSI 34~ mean different keys on different terminals:
// on xterm-like terminals and the Linux console CSI 23~/24~ are F11/F12 and
// CSI 25~ onwards Shift-F1 to Shift-F8; on rxvt CSI 23~ onwards are
// Shift-F1 to Shift-F10. Every other encoding is read on every terminal.
enum class KeyFlavour { Xterm, Rxvt };
KeyFlavour KeyFlavourForTerm(std::string_view term);

class KeyDecoder {
 public:
  static constexpr int64_t kEscTimeoutNs = 50'000'000;  // lone Esc vs. a sequence
  // A sequence begun but never finished is dropped after this long.
  static constexpr int64_t kSequenceTimeoutNs = 1'000'000'000;

  explicit KeyDecoder(KeyFlavour flavour = KeyFlavour::Xterm) : flavour_(flavour) {}

  // One byte from the terminal, received at nowNs.
  void Feed(uint8_t byte, int64_t nowNs);
  // Resolves what the passing of time decides: a lone Esc, a stalled
  // sequence. Call when NextDueNs() has passed.
  void Poll(int64_t nowNs);
  // When Poll has something to decide, or INT64_MAX.
  int64_t NextDueNs() const;

  // Key words decoded so far, oldest first.
  bool TakeKey(uint16_t& keyWord);
  bool HasKeys() const { return !keys_.empty(); }
  std::size_t keyCount() const { return keys_.size(); }
  // A key sequence or a UTF-8 character has begun and is not finished.
  bool InSequence() const { return state_ != State::Ground || utf8_.pending(); }

 private:
  enum class State { Ground, Esc, Csi, Ss3, LinuxF };
  void Ground(uint8_t byte);
  void AfterEsc(uint8_t byte, int64_t nowNs);
  void InCsi(uint8_t byte);
  void InSs3(uint8_t byte);
  void FinishCsi(uint8_t final);
  void FinishSs3(uint8_t final);
  bool EmitCursorKey(uint8_t final, int mods);
  bool EmitRxvtArrow(uint8_t final, int mods);
  void Emit(uint16_t keyWord) { keys_.push_back(keyWord); }
  void StartSequence(State s);
  void Drop() { state_ = State::Ground; }

  KeyFlavour flavour_;
  State state_ = State::Ground;
  int64_t escAtNs_ = 0;      // when the Esc that began the current state came
  std::string params_;       // parameter bytes of the sequence in progress
  bool overflow_ = false;    // the sequence grew too long to be a key
  Utf8Decoder utf8_;
  std::deque<uint16_t> keys_;
};

// Moves the keys decoded so far into the PC's keyboard buffer as far as it
// has room; the rest wait in the decoder. True when any key moved.
inline bool DeliverKeys(KeyDecoder& decoder, pc::Pc& pc) {
  bool any = false;
  uint16_t key;
  while (pc.keyboard().room() > 0 && decoder.TakeKey(key)) {
    pc.PushKey(key);
    any = true;
  }
  return any;
}

// When the keys held in decoder need the host loop again: at once when
// some wait and the keyboard buffer has room for them, else when the
// passing of time decides a key sequence (INT64_MAX: nothing to do).
inline int64_t KeysDueNs(const KeyDecoder& decoder, std::size_t room, int64_t nowNs) {
  return decoder.HasKeys() && room > 0 ? nowNs : decoder.NextDueNs();
}

}  // namespace zk::host
