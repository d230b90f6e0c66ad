#include "host/line/utf8_filter.h"

namespace zk::host {

void Utf8Filter::Outgoing(std::string_view in, std::string& out) {
  for (char ch : in) {
    auto b = static_cast<uint8_t>(ch);
    if (b < 0x80) out.push_back(ch);
    else AppendCp437AsUtf8(out, b);
  }
}

void Utf8Filter::Incoming(std::string_view in, std::string& out, std::string&) {
  for (char ch : in) {
    char32_t c = 0;
    if (!decoder_.Feed(static_cast<uint8_t>(ch), c)) continue;
    int b = UnicodeToCp437(c);
    out.push_back(b < 0 ? kUnmappableChar : static_cast<char>(b));
  }
}

}  // namespace zk::host
