// The browser console's token kept in a file across restarts, so that a
// bookmark survives them: made with a new token and mode 0600 on first
// use; afterwards read, and refused when others may read it.
#pragma once

#include <string>

namespace zk::console_tool {

// A new random token (32 hex digits), or "" when none could be made.
std::string NewToken();

// The token in path, made there when the file is missing. False with error
// (one line naming the file) when it cannot be read or made, holds no
// token, or is not the user's own with mode 0600 or stricter.
bool TokenFromFile(const std::string& path, std::string& token, std::string& error);

}  // namespace zk::console_tool
