// Writes arbitrary texts with PrintColour (every fourth with PrintDirect),
// each up to 255 characters, ending at a line feed or the length limit.
#include <cstddef>
#include <cstdint>

#include "fuzz_run.h"
#include "platform/pc.h"
#include "term/colour_codes.h"
#include "term/output.h"

namespace {
constexpr uint16_t kEnterKey = 0x1C0D;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  zk::fuzz::FuzzRun f(data[0]);
  std::size_t i = 1;
  int n = 0;
  try {
    while (i < size) {
      zk::Text text;
      while (i < size && text.size() < zk::Text::kCapacity) {
        const char c = static_cast<char>(data[i++]);
        text += c;
        if (c == '\n') break;
      }
      // Each pause prompt (Ctrl-A) of a colour text waits for Enter or
      // space: have one typed for each.
      bool prompts = false;
      if (n % 4 != 0)
        for (std::size_t k = 0; k < text.size(); ++k)
          if (text[k] == zk::kCtrlA) {
            f.pc->PushKey(kEnterKey);
            prompts = true;
          }
      switch (n++ % 4) {
        case 0: zk::PrintDirect(*f.run, text); break;
        case 1: zk::PrintColourLn(*f.run, text); break;
        default:
          zk::PrintColour(*f.run, text);
          // Codes and words never count more than their characters (a
          // prompt's own text counts on after a Ctrl-A).
          if (!prompts && f.run->term.VisibleCount > text.size()) std::abort();
      }
      f.CheckCursors();
    }
  } catch (const zk::pc::ProgramHalt&) {
    // A prompt that ended the run: every prompt gets its key, and the
    // caller has time left, so this is a fault.
    std::abort();
  }
  return 0;
}
