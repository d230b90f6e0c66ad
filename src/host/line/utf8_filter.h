// Code page 437 to UTF-8 for callers whose terminals speak UTF-8: the door's
// bytes 80h-FFh leave as the characters the PC shows for them, and what the
// caller types comes back as code page 437 bytes. Bytes below 80h pass
// unchanged both ways, so control characters and ANSI sequences keep their
// meaning.
#pragma once

#include "host/cp437/cp437.h"
#include "host/line/line_filter.h"

namespace zk::host {

// What a typed character without a code page 437 form becomes.
inline constexpr char kUnmappableChar = '?';

class Utf8Filter : public LineFilter {
 public:
  void Outgoing(std::string_view in, std::string& out) override;
  void Incoming(std::string_view in, std::string& out, std::string& toWire) override;

 private:
  Utf8Decoder decoder_;
};

}  // namespace zk::host
