// Which run directory the console tool trusts. Whoever owns the directory
// owns the sockets in it: a directory another user made (the fallback in
// /tmp made first by someone else), or one others may write to, could hold
// a socket that stands in for a door and hears every key the sysop types.
#pragma once

#include <sys/types.h>

#include <string>

namespace zk::console_tool {

enum class RunDirTrust { Missing, Trusted, Refused };

// Trusted: a directory (not a link) of the tool's own user or root that
// nobody else may write to; in group mode (ZELKORAN_CONSOLE_GROUP set) also
// one of that group, which the tool's user is in, that others cannot write.
// owner is then the directory's owner, the user every door behind its
// sockets must run as. Refused: why holds one line naming the directory
// and its owner.
RunDirTrust CheckRunDirectory(const std::string& dir, uid_t& owner, std::string& why);

// The name of a user, "uid N" when it has none.
std::string UserName(uid_t uid);

}  // namespace zk::console_tool
