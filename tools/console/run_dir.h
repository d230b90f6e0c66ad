// Which run directory the console tool trusts. Whoever may write to the
// directory may leave a socket in it: a directory another user made (the
// fallback in /tmp made first by someone else), or one others may write
// to, could hold a socket that stands in for a door and hears every key the
// sysop types.
#pragma once

#include <sys/types.h>

#include <string>

namespace zk::console_tool {

enum class RunDirTrust { Missing, Trusted, Refused };

// Who may serve the sockets of a trusted run directory: its owner and root,
// and in a group's directory that the group may write to, the group's
// members.
struct RunDirPeers {
  uid_t owner = 0;
  gid_t group = 0;
  bool groupMembers = false;
  bool Allowed(uid_t uid, gid_t gid) const;
  std::string Describe() const;  // "the run directory's owner bbs (or a member of zelkoran)"
};

// Trusted: a directory (not a link) of the tool's own user or root that
// nobody else may write to; in group mode (ZELKORAN_CONSOLE_GROUP set, or
// the shared run directory the administrator makes) also one of that group
// (the shared directory's own group), which the tool's user is in, that
// others cannot write. peers is then who may serve its sockets. Refused:
// why holds one line naming the directory and its owner.
RunDirTrust CheckRunDirectory(const std::string& dir, RunDirPeers& peers, std::string& why);

// The name of a user, "uid N" when it has none.
std::string UserName(uid_t uid);

}  // namespace zk::console_tool
