// The pager's settings file, Zelkoran.Dat in the BBS's work directory: the
// ten chat macros and nothing else. Every node whose configuration names the
// same work directory shares the file; the chat loads it when it starts and
// writes it back when it ends, so the last chat to end wins.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "app/run.h"
#include "platform/text.h"
#include "session/records.h"

namespace zk {

inline constexpr char kSettingsFileName[] = "Zelkoran.Dat";

// The file's one record: ten macro slots of text[40], no header. Bytes after
// a macro's length carry no meaning; a record we write has them zero.
struct PagerSettings : RecordBlock<kChatMacroCount * 41> {
  static constexpr std::size_t kSlotWidth = 41;  // length byte + 40 characters
  Text Macro(std::size_t k) const { return GetText(kSlotWidth * k, kSlotWidth - 1); }
  void SetMacro(std::size_t k, const Text& t) { PutText(kSlotWidth * k, kSlotWidth - 1, t); }
};
static_assert(sizeof(PagerSettings) == 410);

// The macros written into a new settings file.
inline constexpr std::array<std::string_view, kChatMacroCount> kDefaultChatMacros = {
    "Peace brother!",
    ".. and love to you too ..",
    "we nuke for fun you know",
    "VUNK rewls",
    "killing in the name",
    "harhar.. you suck",
    "all we need is weed..",
    "ITS...",
    "bleh..",
    ".. (fading glimmerton music)..",
};

// WorkDirectory of PagerConfig joined with the file name.
std::string PagerSettingsPath(Run& r);

// Fills ChatMacros from the file; a missing file is first created holding
// the default macros. A file that cannot be opened, read or written, or is
// shorter than its record, ends the run with a run-time error.
void LoadPagerSettings(Run& r);
// Rewrites the file whole with ChatMacros (atomically: another node reading
// it meanwhile sees the old record or the new one, never a part).
void SavePagerSettings(Run& r);

}  // namespace zk
