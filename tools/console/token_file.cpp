/*
 * Loads the token from its file, or makes both when the file is missing. The file is opened first
 * and judged through that descriptor, so the checks and the text concern the same file. On the
 * reading path the caller's token changes only after owner, mode and shape have all passed.
 */
#include "token_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zk::console_tool {

namespace {

constexpr std::size_t kMinTokenChars = 32;
constexpr std::size_t kMaxTokenChars = 64;

bool TokenShape(const std::string& t) {
  if (t.size() < kMinTokenChars || t.size() > kMaxTokenChars) return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string Why(const std::string& path, const std::string& what) {
  return "--token-file " + path + ": " + what;
}

}  // namespace

std::string NewToken() {
  unsigned char raw[16];
  // 16 bytes give 32 digits, just the minimum TokenShape accepts; a short or failed read gives "".
  if (getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) return "";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string t;
  for (unsigned char b : raw) {
    // High half first: byte 0xA7 becomes "a7".
    t += kHex[b >> 4];
    t += kHex[b & 15];
  }
  return t;
}

bool TokenFromFile(const std::string& path, std::string& token, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) {
    token = NewToken();
    if (token.empty()) {
      error = Why(path, "no random token could be made");
      return false;
    }
    // O_EXCL makes this fail if the file has appeared since the first open. fd is then negative,
    // and the cleanup below leaves that other file alone.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    const std::string line = token + "\n";
    // The umask can take bits away from the mode given to open; fchmod sets exactly 0600.
    const bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0 &&
                    ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    const int saved = errno;
    if (fd >= 0) ::close(fd);
    if (!ok) {
      error = Why(path, std::string("cannot be made: ") + std::strerror(saved));
      if (fd >= 0) ::unlink(path.c_str());
      return false;
    }
    return true;
  }
  if (fd < 0) {
    error = Why(path, std::string("cannot be read: ") + std::strerror(errno));
    return false;
  }
  struct stat st {};
  // Room for 64 digits and "\r\n". A longer run of digits fills all 66 bytes and fails TokenShape
  // by its length.
  char buf[kMaxTokenChars + 2];
  ssize_t n = ::fstat(fd, &st) == 0 ? ::read(fd, buf, sizeof buf) : -1;
  ::close(fd);
  if (n < 0) {
    error = Why(path, std::string("cannot be read: ") + std::strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    error = Why(path, "is not a file of this user's");
    return false;
  }
  // Any permission for group or others refuses the file: 0640 fails, 0600 and 0400 pass.
  if (st.st_mode & 077) {
    error = Why(path, "may be read by others; chmod 600 it");
    return false;
  }
  std::string text(buf, static_cast<std::size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!TokenShape(text)) {
    error = Why(path, "holds no token (32 to 64 hex digits on one line)");
    return false;
  }
  token = text;
  return true;
}

}  // namespace zk::console_tool
