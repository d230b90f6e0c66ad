// A drop file or a settings file of arbitrary bytes: each parses or is
// refused with one line, never more; a DOOR.SYS that parses still parses
// after the door's write-back, with the values written and as many lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "session/door_settings.h"
#include "session/drop_file.h"

namespace {

void CheckOneLine(const std::string& error) {
  if (error.empty() || error.find('\n') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string error;
  if (data[0] & 1) {
    zk::DoorSettings settings;
    if (!zk::ParseDoorSettings("z.toml", text, settings, error)) CheckOneLine(error);
    return 0;
  }
  zk::DropFile file;
  if (!zk::ParseDropFile("drop.sys", text, file, error)) {
    CheckOneLine(error);
    return 0;
  }
  if (file.security < 0 || file.security > 255 || file.timeLeft < 0) std::abort();
  if (file.format != zk::DropFormat::DoorSys) return 0;
  const int security = data[0] >> 1;
  const int32_t seconds = static_cast<int32_t>(size * 37);
  zk::DropFile again;
  if (!zk::ParseDropFile("drop.sys", zk::DoorSysWithChanges(text, security, seconds), again, error))
    std::abort();
  if (again.security != security || again.timeLeft != seconds || again.lineCount != file.lineCount) std::abort();
  return 0;
}
