#include "run_dir.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/console/console_protocol.h"

namespace zk::console_tool {

namespace {

bool InGroup(gid_t gid) {
  if (::getegid() == gid) return true;
  int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  n = ::getgroups(n, groups.data());
  return n > 0 && std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

std::string GroupName(gid_t gid) {
  const group* g = ::getgrgid(gid);
  return g ? std::string(g->gr_name) : "gid " + std::to_string(gid);
}

}  // namespace

std::string UserName(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return pw ? std::string(pw->pw_name) : "uid " + std::to_string(uid);
}

RunDirTrust CheckRunDirectory(const std::string& dir, uid_t& owner, std::string& why) {
  struct stat st {};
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
  owner = st.st_uid;
  const bool ours = st.st_uid == ::geteuid() || st.st_uid == 0;
  if (ours && (st.st_mode & 022) == 0) return RunDirTrust::Trusted;
  const char* groupName = std::getenv(host::console::kGroupVariable);
  if (groupName && *groupName) {
    const group* g = ::getgrnam(groupName);
    if (g && st.st_gid == g->gr_gid && InGroup(g->gr_gid) && (st.st_mode & 002) == 0) return RunDirTrust::Trusted;
    why = "not using the run directory " + whose + ": it is neither yours nor of the group " + groupName +
          " (which you are in), or others may write to it";
    return RunDirTrust::Refused;
  }
  why = "not using the run directory " + whose + (ours ? ": others may write to it" : ": it is not yours");
  return RunDirTrust::Refused;
}

}  // namespace zk::console_tool
