#include "app/pager_settings.h"

#include "platform/text_ops.h"

namespace zk {

namespace {

void WriteSettings(Run& r, const std::string& path, const std::array<Text, kChatMacroCount>& macros) {
  PagerSettings s;
  for (std::size_t k = 0; k < kChatMacroCount; ++k) s.SetMacro(k, macros[k]);
  int err = r.pc.dos().WriteRecord(path, s.data(), s.size());
  if (err != pc::kDosOk) r.pc.RunError(err);
}

}  // namespace

std::string PagerSettingsPath(Run& r) {
  return pc::DosFiles::JoinPath(r.pager.PagerConfig.WorkDirectory().view(), kSettingsFileName);
}

void LoadPagerSettings(Run& r) {
  const std::string path = PagerSettingsPath(r);
  auto& macros = r.pager.ChatMacros;
  if (!FileExists(r.pc, path)) {
    for (std::size_t k = 0; k < kChatMacroCount; ++k) macros[k] = Text(kDefaultChatMacros[k]);
    WriteSettings(r, path, macros);
    return;
  }
  PagerSettings s;
  int err = r.pc.dos().ReadRecord(path, pc::kOpenReadWrite, s.data(), s.size());
  if (err != pc::kDosOk) r.pc.RunError(err);
  for (std::size_t k = 0; k < kChatMacroCount; ++k) macros[k] = s.Macro(k);
}

void SavePagerSettings(Run& r) {
  WriteSettings(r, PagerSettingsPath(r), r.pager.ChatMacros);
}

}  // namespace zk
