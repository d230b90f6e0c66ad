// Names of the PC's keys as a sysop reads them: "Shift-F3", "Alt-X",
// "Ctrl-PgUp", "Enter", "Ctrl-A", "a". One table, used by the trace and by
// the tests of everything that makes or takes key words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zk::pc {

// The name of a key word (high byte scan code, low byte character; 0 for an
// extended key). A key with a character is named by it, whatever its scan
// code; an extended key by its scan code ("Key 5Fh" for one without a name).
std::string KeyName(uint16_t keyWord);

// The name of a character as a caller's terminal sends it.
std::string CharKeyName(uint8_t ch);

// The key word of an extended key's name ("F1", "Alt-X"); nullopt for any
// other name.
std::optional<uint16_t> ExtendedKeyWord(std::string_view name);

}  // namespace zk::pc
