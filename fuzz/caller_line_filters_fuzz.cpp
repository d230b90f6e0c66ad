// The caller line's stages on arbitrary bytes, in pieces as reads split
// them: what the telnet stage sends decodes back to the same data at a
// telnet peer (with Enter folded to one CR), the UTF-8 stage's output
// converts back to the same code page 437 bytes, and incoming bytes never
// grow on their way to the UART.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/line/telnet_filter.h"
#include "host/line/utf8_filter.h"

namespace {

// A client's Enter as the UART sees it: the LF or NUL after a CR dropped.
std::string FoldEnter(std::string_view s) {
  std::string out;
  bool afterCr = false;
  for (char c : s) {
    if (afterCr && (c == '\n' || c == '\0')) {
      afterCr = false;
      continue;
    }
    afterCr = c == '\r';
    out.push_back(c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = (data[0] & 0x0F) + 1;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  // Incoming: arbitrary bytes from a caller.
  zk::host::TelnetFilter telnet;
  zk::host::Utf8Filter utf8;
  std::string greeting, replies;
  telnet.Start(greeting);
  for (std::size_t i = 0; i < input.size(); i += piece) {
    std::string_view part = input.substr(i, piece);
    std::string data1;
    telnet.Incoming(part, data1, replies);
    if (data1.size() > part.size()) std::abort();
    std::string data2;
    utf8.Incoming(data1, data2, replies);
    if (data2.size() > data1.size()) std::abort();
  }

  // Outgoing: the door's bytes through both stages, back at a peer.
  zk::host::Utf8Filter outUtf8, backUtf8;
  zk::host::TelnetFilter outTelnet, peer;
  std::string wire, back, peerReplies;
  for (std::size_t i = 0; i < input.size(); i += piece) {
    std::string encoded;
    outUtf8.Outgoing(input.substr(i, piece), encoded);
    outTelnet.Outgoing(encoded, wire);
  }
  peer.Incoming(wire, back, peerReplies);
  std::string bytes;
  backUtf8.Incoming(back, bytes, peerReplies);
  if (bytes != FoldEnter(input)) std::abort();
  return 0;
}
