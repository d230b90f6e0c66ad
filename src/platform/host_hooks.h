// Where the PC model meets the host's sound: the sinks for the speaker and
// the bell.
#pragma once

namespace zk::pc {

// The PC speaker and the console bell.
class SpeakerSink {
 public:
  virtual ~SpeakerSink() = default;
  virtual void Tone(unsigned hz) = 0;  // 0 = off
  virtual void Bell() = 0;
};

}  // namespace zk::pc
