/*
 * Takes keys one at a time from GetKey and folds each into the line through EditLineKey, which
 * returns the new text and echoes the change. One shared loop serves the three readers, which
 * differ only in the echo of Enter and in the mask.
 */
#include "term/line_input.h"

#include "term/key_loop.h"
#include "term/output.h"

namespace zk {

namespace {


constexpr char kHiddenEcho = '*';

Text ReadEditedLine(TermContext& r, uint8_t maxLength, bool echoEnter, char mask = 0) {
  Text line;
  for (;;) {
    const uint8_t key = GetKey(r);
    // An Enter that is not echoed goes to EditLineKey, where 13 is below 32 and changes nothing.
    if (key == kKeyEnter && echoEnter)
      PrintLn(r, "");
    else
      line = EditLineKey(r, line, key, maxLength, mask);
    if (key == kKeyEnter || r.term.InputInterrupted) return line;
  }
}

}  // namespace

Text EditLineKey(TermContext& r, const Text& line, uint8_t key, uint8_t maxLength, char mask) {
  Text out = line;
  if (key == kKeyBackspace) {
    if (!out.empty()) {
      out.PopBack();
      Print(r, kEraseOne);
    }
  } else if (key == kKeyCtrlX) {
    // Erased before the line is cleared, because the count is its length.
    EraseChars(r, static_cast<uint8_t>(out.size()));
    out = Text();
  } else if (key >= 32) {
    if (out.size() < maxLength) {
      out += static_cast<char>(key);
      Print(r, Text::Char(mask ? mask : static_cast<char>(key)));
    }
  }
  return out;
}

Text ReadLine(TermContext& r, uint8_t maxLength) { return ReadEditedLine(r, maxLength, true); }

Text ReadField(TermContext& r, uint8_t maxLength) { return ReadEditedLine(r, maxLength, false); }

Text ReadHiddenLine(TermContext& r, uint8_t maxLength) {
  return ReadEditedLine(r, maxLength, true, kHiddenEcho);
}

}  // namespace zk
