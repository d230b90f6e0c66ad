// Code page 437 to UTF-8 for callers whose terminals speak UTF-8: the door's
// bytes 80h-FFh leave as the characters the PC shows for them, and what the
// caller types comes back as code page 437 bytes. Bytes below 80h pass
// unchanged both ways, so control characters and ANSI sequences keep their
// meaning.
//
// Where one line carries callers of both kinds (a package that converts the
// door's output for each caller but passes their typing through), the
// incoming side can take both: a complete UTF-8 sequence becomes its code
// page 437 character, every other byte is taken as code page 437 itself.
// A lead byte waits for the bytes that decide it.
#pragma once

#include <cstdint>

#include "host/cp437/cp437.h"
#include "host/line/line_filter.h"

namespace zk::host {

// What a typed character without a code page 437 form becomes.
inline constexpr char kUnmappableChar = '?';

class Utf8Filter : public LineFilter {
 public:
  enum class Out { Utf8, Cp437 };  // Cp437: the door's bytes leave unchanged
  enum class In { Utf8, Mixed };   // Mixed: UTF-8 or code page 437

  Utf8Filter() = default;
  Utf8Filter(Out out, In in) : out_(out), in_(in) {}

  void Outgoing(std::string_view in, std::string& out) override;
  void Incoming(std::string_view in, std::string& out, std::string& toWire) override;

 private:
  void IncomingMixed(uint8_t b, std::string& out);

  Out out_ = Out::Utf8;
  In in_ = In::Utf8;
  Utf8Decoder decoder_;
  // Mixed: the bytes of a sequence begun but not yet complete.
  uint8_t held_[4] = {};
  int heldCount_ = 0;
  int heldNeed_ = 0;  // its whole length
};

}  // namespace zk::host
