// The options of a drop-file start, which come before the parameters of
// the door's command line:
//   zelkoran --dropfile FILE [--config FILE] [--line SPEC]
//            [--minutes N | --seconds N] [NODE] [DIRECT] [MUSIC] [ASKPW] [PASSWORD]
// "--opt VALUE" and "--opt=VALUE" both work; "--" ends the options. A
// command line that does not begin with an option is the records start,
// passed on untouched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zk {

struct DropOptions {
  bool dropStart = false;  // --dropfile given
  std::string dropFile;
  std::string configFile;  // empty: the search path
  std::string line;        // empty: as handed over
  std::optional<int32_t> minutes, seconds;
  std::vector<std::string> params;  // NODE DIRECT MUSIC ASKPW PASSWORD
  int firstParam = 0;               // index in args of params[0]
};

// args are the command line after the program name. On failure returns
// false with error set to one line.
bool ParseDropOptions(const std::vector<std::string>& args, DropOptions& out, std::string& error);

}  // namespace zk
