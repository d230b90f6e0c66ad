/*
 * Decides from one lstat whether a run directory may be used, and fills in who may serve sockets
 * there. A directory of the user's or root's own, writable by its owner alone, passes at once;
 * otherwise only group mode can still accept it. Callers hand the resulting RunDirPeers to each
 * NodeLink, which tests its peer with Allowed.
 */
#include "run_dir.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/console/console_protocol.h"

namespace zk::console_tool {

namespace {

std::string GroupName(gid_t gid) {
  const group* g = ::getgrgid(gid);
  return g ? std::string(g->gr_name) : "gid " + std::to_string(gid);
}

}  // namespace

std::string UserName(uid_t uid) {
  // The entry lies in storage that the next lookup may overwrite, so the name is copied at once.
  const passwd* pw = ::getpwuid(uid);
  return pw ? std::string(pw->pw_name) : "uid " + std::to_string(uid);
}

bool RunDirPeers::Allowed(uid_t uid, gid_t gid) const {
  return uid == owner || uid == 0 || (groupMembers && host::console::UserInGroup(uid, gid, group));
}

std::string RunDirPeers::Describe() const {
  return "the run directory's owner " + UserName(owner) + (groupMembers ? " (or a member of " + GroupName(group) + ")" : "");
}

RunDirTrust CheckRunDirectory(const std::string& dir, RunDirPeers& peers, std::string& why) {
  struct stat st {};
  // lstat does not follow a link, so a link to a good directory fails the S_ISDIR test below.
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return RunDirTrust::Missing;
    why = "cannot look at the run directory " + dir + ": " + std::strerror(errno);
    return RunDirTrust::Refused;
  }
  const std::string whose = dir + " (owner " + UserName(st.st_uid) + ", group " + GroupName(st.st_gid) + ")";
  if (!S_ISDIR(st.st_mode)) {
    why = "not using the run directory " + whose + ": it is not a directory";
    return RunDirTrust::Refused;
  }
  peers = RunDirPeers{st.st_uid, st.st_gid, false};
  const bool ours = st.st_uid == ::geteuid() || st.st_uid == 0;
  // 022 is write permission for group and others: 0755 passes here, 0775 goes on to the group
  // test.
  if (ours && (st.st_mode & 022) == 0) return RunDirTrust::Trusted;
  // Group mode: the console group named, or the shared directory's own.
  const char* groupName = std::getenv(host::console::kGroupVariable);
  const bool named = groupName && *groupName;
  if (named || dir == host::console::kSharedRunDir) {
    const group* g = named ? ::getgrnam(groupName) : ::getgrgid(st.st_gid);
    if (g && st.st_gid == g->gr_gid && host::console::UserInGroup(::geteuid(), ::getegid(), g->gr_gid) &&
        (st.st_mode & 002) == 0) {
      // With 0775 the group's members may serve sockets too; with 0755 they cannot create any, so
      // only the owner and root count.
      peers.groupMembers = (st.st_mode & 020) != 0;
      return RunDirTrust::Trusted;
    }
    why = "not using the run directory " + whose + ": it is neither yours nor of the group " +
          (named ? std::string(groupName) : GroupName(st.st_gid)) + " with you in it, or others may write to it";
    return RunDirTrust::Refused;
  }
  why = "not using the run directory " + whose + (ours ? ": others may write to it" : ": it is not yours");
  return RunDirTrust::Refused;
}

}  // namespace zk::console_tool
