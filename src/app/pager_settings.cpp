/*
 * Carries the chat macros between memory and their one record on disk; first-time creation and
 * saving go through the same writer.
 */
#include "app/pager_settings.h"

#include "platform/text_ops.h"
#include "session/record_files.h"

namespace zk {

namespace {

// Builds the record afresh from all ten macros, so nothing is merged from the file's earlier
// content.
void WriteSettings(Run& r, const std::string& path, const std::array<Text, kChatMacroCount>& macros) {
  PagerSettings s;
  for (std::size_t k = 0; k < kChatMacroCount; ++k) s.SetMacro(k, macros[k]);
  WriteRecordOrStop(r.pc, path, s);
}

}  // namespace

std::string PagerSettingsPath(Run& r) {
  return pc::DosFiles::JoinPath(r.pager.PagerConfig.WorkDirectory().view(), kSettingsFileName);
}

void LoadPagerSettings(Run& r) {
  const std::string path = PagerSettingsPath(r);
  auto& macros = r.pager.ChatMacros;
  if (!FileExists(r.pc, path)) {
    // Memory gets the defaults too, so this branch can return without reading the new file back.
    for (std::size_t k = 0; k < kChatMacroCount; ++k) macros[k] = Text(kDefaultChatMacros[k]);
    WriteSettings(r, path, macros);
    return;
  }
  PagerSettings s;
  ReadRecordOrStop(r.pc, path, s);
  for (std::size_t k = 0; k < kChatMacroCount; ++k) macros[k] = s.Macro(k);
}

void SavePagerSettings(Run& r) {
  WriteSettings(r, PagerSettingsPath(r), r.pager.ChatMacros);
}

}  // namespace zk
