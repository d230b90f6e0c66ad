// The console tool's side of the protocol: whatever a door (or something
// that stands in for one) sends is decoded as the tool decodes it, and what
// the tool would print or paint from it is made: the peer's text with its
// control characters visible, screen rows into an image. Whatever decodes
// must encode again to a line that decodes to the same; no crash, no leak.
//
// Input: the lines a door sends.
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "host/console/console_protocol.h"

namespace console = zk::host::console;

namespace {

// Nothing of a control character is left in what is printed.
void CheckVisible(const std::string& text) {
  const std::string shown = console::Visible(text);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto c = static_cast<unsigned char>(shown[i]);
    if (c < 0x20 || c == 0x7F) std::abort();
    // U+0080 to U+009F, the C1 controls, as UTF-8.
    if (c == 0xC2 && i + 1 < shown.size() && (static_cast<unsigned char>(shown[i + 1]) & 0xE0) == 0x80) std::abort();
  }
}

void Use(const console::DoorMessage& m) {
  if (auto* s = std::get_if<console::Status>(&m)) {
    CheckVisible(s->caller);
    CheckVisible(s->reason);
  } else if (auto* e = std::get_if<console::Event>(&m)) {
    CheckVisible(e->caller);
    CheckVisible(e->reason.value_or(""));
  } else if (auto* e = std::get_if<console::Error>(&m)) {
    CheckVisible(e->message);
  } else if (auto* screen = std::get_if<console::Screen>(&m)) {
    zk::host::ScreenImage image;
    for (const auto& line : screen->lines)
      if (!console::DecodeRow(line.cells, image, line.row)) std::abort();
  } else if (auto* sound = std::get_if<console::Sound>(&m)) {
    if (console::BytesToSamples(sound->samples).size() * 2 != sound->samples.size()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  zk::fuzz::Input in(data, size);
  console::LineReader reader;
  reader.Feed(in.Rest());
  std::string line;
  while (reader.Next(line)) {
    console::DoorMessage m;
    console::DecodeError error;
    if (!console::Decode(line, m, error)) {
      if (error.kind == console::DecodeError::Kind::None || error.Describe().empty()) std::abort();
      CheckVisible(error.Describe());
      continue;
    }
    Use(m);
    const std::string again = console::Encode(m);
    console::DoorMessage back;
    if (!console::Decode(again, back, error) || console::Encode(back) != again) std::abort();
  }
  return 0;
}
