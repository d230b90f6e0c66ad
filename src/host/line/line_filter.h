// A stage between the UART and the wire that rewrites the byte stream: the
// telnet protocol, the code page 437 / UTF-8 conversion.
#pragma once

#include <string>
#include <string_view>

namespace zk::host {

class LineFilter {
 public:
  virtual ~LineFilter() = default;
  // What the filter sends of its own accord when the connection comes up.
  virtual void Start(std::string& /*toWire*/) {}
  // Bytes from the UART on their way to the caller: appended to out.
  virtual void Outgoing(std::string_view in, std::string& out) = 0;
  // Bytes from the caller on their way to the UART: appended to out. Answers
  // the filter owes the caller (protocol replies) go to toWire, past every
  // outgoing stage.
  virtual void Incoming(std::string_view in, std::string& out, std::string& toWire) = 0;
};

}  // namespace zk::host
