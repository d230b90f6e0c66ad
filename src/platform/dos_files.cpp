#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/text_ops.h"

namespace zk::pc {

struct DosFiles::OpenFile {
  int fd = -1;
  bool canRead = false;
  bool canWrite = false;
  std::string path;  // as opened, for the failure notes
};

namespace {

constexpr const char* kDriveVariablePrefix = "ZELKORAN_DRIVE_";
constexpr uint8_t kAccessMask = 0x07;
constexpr uint8_t kShareMask = 0x70;
constexpr uint8_t kShareShift = 4;
constexpr uint8_t kHighestSharingMode = 4;  // deny none
constexpr int kFirstHandle = 5;
constexpr int kTempNameAttempts = 100;

// DOS error of a failed host call.
int DosErrorOf(int err) {
  switch (err) {
    case ENOENT: return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    case EBADF: return kDosInvalidHandle;
    case EIO: return kDosGeneralFailure;
    default: return kDosAccessDenied;  // EACCES, EPERM, EROFS, EISDIR, ETXTBSY, ...
  }
}

bool IsFullDisk(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpCase(a[i]) != UpCase(b[i])) return false;
  return true;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The entry of directory `dir` that `name` designates: the exact name when it
// exists, otherwise the first (in byte order) of the names that differ from
// it only in case. False when there is none.
bool FindEntry(const std::string& dir, const std::string& name, std::string& found) {
  struct stat st {};
  if (lstat(Join(dir, name).c_str(), &st) == 0) {
    found = name;
    return true;
  }
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (SameIgnoringCase(n, name) && (!any || n < found)) {
      found = n;
      any = true;
    }
  }
  closedir(d);
  return any;
}

// A file that carries no write permission bit at all is read-only in the DOS
// sense, for every user (root included), as a DOS read-only attribute is.
bool ReadOnlyFile(const std::string& path, const struct stat& st) {
  return (st.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0;
}

// What is under a name: whether it is a link and whose, and the file it
// designates (links followed).
struct NameInfo {
  bool isLink = false;
  uid_t linkOwner = 0;
  bool targetExists = false;
  int targetErrno = 0;  // why there is no target
  struct stat target {};
};

NameInfo Examine(const std::string& host) {
  NameInfo n;
  struct stat lst {};
  if (lstat(host.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    n.isLink = true;
    n.linkOwner = lst.st_uid;
  }
  n.targetExists = stat(host.c_str(), &n.target) == 0;
  if (!n.targetExists) n.targetErrno = errno;
  return n;
}

// A link that somebody other than the program's user made.
bool ForeignLink(const NameInfo& n) { return n.isLink && n.linkOwner != geteuid(); }

std::string LinkRefusal(const std::string& host, const NameInfo& n) {
  return "Refused to write through the symbolic link " + host + ": it belongs to uid " +
         std::to_string(n.linkOwner) + ", not to this door's user (uid " + std::to_string(geteuid()) + ")";
}

std::string NotRegularRefusal(const std::string& host, mode_t mode) {
  const char* what = S_ISFIFO(mode)  ? "a FIFO"
                     : S_ISSOCK(mode) ? "a socket"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                                      : "no regular file";
  return "Refused " + host + ": it is " + what + ", not a regular file";
}

// The temporary file of a record rewrite: ".<name>.<pid>.<serial>.tmp" beside
// the record.
constexpr std::string_view kTempSuffix = ".tmp";

std::string TempName(const std::string& name, pid_t pid, unsigned serial) {
  return "." + name + "." + std::to_string(pid) + "." + std::to_string(serial) + std::string(kTempSuffix);
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The writer's process id when `entry` is a temporary file of the record
// `name` (its spelling matched without regard to case), else 0.
pid_t TempWriter(std::string_view entry, std::string_view name) {
  if (entry.size() < 1 + kTempSuffix.size() || entry.front() != '.' || !entry.ends_with(kTempSuffix)) return 0;
  std::string_view mid = entry.substr(1, entry.size() - 1 - kTempSuffix.size());
  std::size_t dot = mid.rfind('.');
  if (dot == std::string_view::npos || !AllDigits(mid.substr(dot + 1))) return 0;
  mid = mid.substr(0, dot);
  dot = mid.rfind('.');
  if (dot == std::string_view::npos || !SameIgnoringCase(mid.substr(0, dot), name)) return 0;
  std::string_view digits = mid.substr(dot + 1);
  pid_t pid = 0;
  if (!AllDigits(digits) || std::from_chars(digits.data(), digits.data() + digits.size(), pid).ec != std::errc{})
    return 0;
  return pid;
}

int OpenCloexec(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all n bytes unless the disk fills (or the write budget runs out);
// `written` counts what went out. Returns 0 or the errno of a failure other
// than a full disk.
int WriteAll(int fd, const uint8_t* p, std::size_t n, int64_t& budget, std::size_t& written) {
  written = 0;
  while (written < n) {
    std::size_t chunk = n - written;
    if (budget >= 0) chunk = std::min<std::size_t>(chunk, static_cast<std::size_t>(budget));
    if (chunk == 0) return 0;  // the simulated disk is full
    ssize_t w = write(fd, p + written, chunk);
    if (w < 0) {
      if (errno == EINTR) continue;
      return IsFullDisk(errno) ? 0 : errno;
    }
    if (w == 0) return 0;
    written += static_cast<std::size_t>(w);
    if (budget >= 0) budget -= w;
  }
  return 0;
}

}  // namespace

DosFiles::DosFiles(EnvLookup env, Tracer* trace) : env_(std::move(env)), trace_(trace) {}

DosFiles::~DosFiles() {
  for (OpenFile* f : files_) {
    if (!f) continue;
    close(f->fd);
    delete f;
  }
}

std::string DosFiles::JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && !name.empty() && name.front() == '\\') name.remove_prefix(1);
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
  out += name;
  return out;
}

int DosFiles::MapPath(std::string_view dosPath, std::string& hostPath) const {
  std::string path(dosPath);
  std::replace(path.begin(), path.end(), '\\', '/');
  std::string base;  // host directory the components are resolved in ("" = current)
  std::string_view rest = path;
  bool onDrive = false;
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    std::string var = kDriveVariablePrefix;
    var += UpCase(rest[0]);
    base = env_ ? env_(var) : std::string();
    if (base.empty()) return kDosPathNotFound;
    struct stat st {};
    if (stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kDosPathNotFound;
    rest.remove_prefix(2);
    onDrive = true;
  } else if (!rest.empty() && rest.front() == '/') {
    base = "/";
  }

  std::vector<std::string> parts;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (!part.empty()) parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (parts.empty()) {
    if (base.empty()) return kDosFileNotFound;
    hostPath = base;  // a drive's or the host's root directory
    return kDosOk;
  }

  std::string host = base;
  // On a drive, "." and ".." work within the drive: a ".." at its root is a
  // path that does not exist, as on DOS, and never leaves the drive's directory.
  std::vector<std::size_t> parentEnds;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    if (onDrive && parts[i] == ".") continue;
    if (onDrive && parts[i] == "..") {
      if (parentEnds.empty()) return kDosPathNotFound;
      host.resize(parentEnds.back());
      parentEnds.pop_back();
      continue;
    }
    parentEnds.push_back(host.size());
    std::string found;
    if (!FindEntry(host, parts[i], found)) {
      if (!last) return kDosPathNotFound;
      found = parts[i];  // a new file keeps the spelling it is created with
    }
    host = Join(host, found);
    if (!last) {
      struct stat st {};
      if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kDosPathNotFound;
    }
  }
  hostPath = std::move(host);
  return kDosOk;
}

int DosFiles::openCount() const {
  return static_cast<int>(std::count_if(files_.begin(), files_.end(), [](OpenFile* f) { return f; }));
}

int DosFiles::AddFile(int fd, bool canRead, bool canWrite, uint16_t& handle) {
  std::size_t slot = 0;
  while (slot < files_.size() && files_[slot]) ++slot;
  if (slot == files_.size()) files_.push_back(nullptr);
  files_[slot] = new OpenFile{fd, canRead, canWrite, {}};
  handle = static_cast<uint16_t>(kFirstHandle + slot);
  return kDosOk;
}

DosFiles::OpenFile* DosFiles::Find(uint16_t handle) const {
  if (handle < kFirstHandle) return nullptr;
  std::size_t slot = handle - kFirstHandle;
  return slot < files_.size() ? files_[slot] : nullptr;
}

int DosFiles::Open(std::string_view path, uint8_t accessAndSharing, uint16_t& handle) {
  return OpenAs(path, accessAndSharing, handle, Use::ReadsAndWrites);
}

int DosFiles::OpenToRead(std::string_view path, uint8_t accessAndSharing, uint16_t& handle) {
  return OpenAs(path, accessAndSharing, handle, Use::OnlyReads);
}

int DosFiles::OpenAs(std::string_view path, uint8_t accessAndSharing, uint16_t& handle, Use use) {
  int e = OpenFileAt(path, accessAndSharing, handle, use);
  if (e == kDosOk) Find(handle)->path = path;
  return Note(e, "opening", path);
}

int DosFiles::OpenFileAt(std::string_view path, uint8_t accessAndSharing, uint16_t& handle, Use use) {
  uint8_t access = accessAndSharing & kAccessMask;
  uint8_t sharing = static_cast<uint8_t>((accessAndSharing & kShareMask) >> kShareShift);
  if (access > kOpenReadWrite || sharing > kHighestSharingMode) return kDosInvalidAccessCode;
  if (openCount() >= kMaxOpenFiles) return kDosTooManyOpenFiles;
  std::string host;
  if (int e = MapPath(path, host)) return e;

  bool canRead = access != kOpenWrite;
  bool canWrite = access != kOpenRead;
  const NameInfo n = Examine(host);
  if (!n.targetExists) return DosErrorOf(n.targetErrno);
  if (S_ISDIR(n.target.st_mode)) return kDosAccessDenied;
  if (!S_ISREG(n.target.st_mode)) {
    Announce(NotRegularRefusal(host, n.target.st_mode));
    return kDosAccessDenied;
  }
  const bool onlyReads = use == Use::OnlyReads;
  if (canWrite && onlyReads && (ForeignLink(n) || ReadOnlyFile(host, n.target))) {
    canWrite = false;  // not needed: the file is only read
    canRead = true;
  }
  if (canWrite && ForeignLink(n)) {
    Announce(LinkRefusal(host, n));
    return kDosAccessDenied;
  }
  if (canWrite && ReadOnlyFile(host, n.target)) return kDosAccessDenied;

  // A name that was no link must not become one before the open. The open
  // is non-blocking, so that whatever stands under the name cannot hang it.
  const int noFollow = n.isLink ? 0 : O_NOFOLLOW;
  int flags = canRead && canWrite ? O_RDWR : canWrite ? O_WRONLY : O_RDONLY;
  int fd = OpenCloexec(host, flags | noFollow | O_NONBLOCK);
  if (fd < 0 && onlyReads && canWrite && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    canWrite = false;
    canRead = true;
    fd = OpenCloexec(host, O_RDONLY | noFollow | O_NONBLOCK);
  }
  if (fd < 0) return errno == ELOOP && !n.isLink ? kDosAccessDenied : DosErrorOf(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (!S_ISDIR(st.st_mode)) Announce(NotRegularRefusal(host, st.st_mode));
    close(fd);
    return kDosAccessDenied;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return AddFile(fd, canRead, canWrite, handle);
}

int DosFiles::Create(std::string_view path, uint16_t& handle) {
  int e = CreateFileAt(path, handle);
  if (e == kDosOk) Find(handle)->path = path;
  return Note(e, "creating", path);
}

int DosFiles::CreateFileAt(std::string_view path, uint16_t& handle) {
  if (openCount() >= kMaxOpenFiles) return kDosTooManyOpenFiles;
  std::string host;
  if (int e = MapPath(path, host)) return e;
  const NameInfo n = Examine(host);
  if (ForeignLink(n)) {
    Announce(LinkRefusal(host, n));
    return kDosAccessDenied;
  }
  if (n.targetExists) {
    if (S_ISDIR(n.target.st_mode) || ReadOnlyFile(host, n.target)) return kDosAccessDenied;
    if (!S_ISREG(n.target.st_mode)) {
      Announce(NotRegularRefusal(host, n.target.st_mode));
      return kDosAccessDenied;
    }
  }
  int fd = OpenCloexec(host, O_RDWR | O_CREAT | O_TRUNC | (n.isLink ? 0 : O_NOFOLLOW) | O_NONBLOCK, 0666);
  if (fd < 0) return errno == ELOOP && !n.isLink ? kDosAccessDenied : DosErrorOf(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Announce(NotRegularRefusal(host, st.st_mode));
    close(fd);
    return kDosAccessDenied;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return AddFile(fd, true, true, handle);
}

int DosFiles::Read(uint16_t handle, void* buf, std::size_t n, std::size_t& got) {
  got = 0;
  OpenFile* f = Find(handle);
  if (!f) return kDosInvalidHandle;
  if (!f->canRead) return kDosAccessDenied;
  auto* p = static_cast<uint8_t*>(buf);
  while (got < n) {
    ssize_t r = read(f->fd, p + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Note(DosErrorOf(errno), "reading", f->path);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return kDosOk;
}

int DosFiles::Write(uint16_t handle, const void* buf, std::size_t n, std::size_t& written) {
  written = 0;
  OpenFile* f = Find(handle);
  if (!f) return kDosInvalidHandle;
  if (!f->canWrite) return kDosAccessDenied;
  int err = WriteAll(f->fd, static_cast<const uint8_t*>(buf), n, writeLimit_, written);
  return err ? Note(DosErrorOf(err), "writing", f->path) : kDosOk;
}

int DosFiles::Seek(uint16_t handle, int64_t offset, int origin, uint64_t& position) {
  OpenFile* f = Find(handle);
  if (!f) return kDosInvalidHandle;
  int whence = origin == kSeekStart ? SEEK_SET : origin == kSeekCurrent ? SEEK_CUR : origin == kSeekEnd ? SEEK_END : -1;
  if (whence < 0) return kDosInvalidFunction;
  off_t p = lseek(f->fd, static_cast<off_t>(offset), whence);
  if (p < 0) return kDosInvalidFunction;
  position = static_cast<uint64_t>(p);
  return kDosOk;
}

int DosFiles::TruncateHere(uint16_t handle) {
  OpenFile* f = Find(handle);
  if (!f) return kDosInvalidHandle;
  if (!f->canWrite) return kDosAccessDenied;
  off_t p = lseek(f->fd, 0, SEEK_CUR);
  if (p < 0 || ftruncate(f->fd, p) != 0) return DosErrorOf(errno);
  return kDosOk;
}

int DosFiles::Flush(uint16_t handle) {
  OpenFile* f = Find(handle);
  if (!f) return kDosInvalidHandle;
  if (f->canWrite && fsync(f->fd) != 0 && errno != EINVAL) return DosErrorOf(errno);
  return kDosOk;
}

int DosFiles::Close(uint16_t handle) {
  OpenFile* f = Find(handle);
  if (!f) return kDosInvalidHandle;
  files_[handle - kFirstHandle] = nullptr;
  // The descriptor is gone whatever close says (Linux never retries a close).
  int rc = close(f->fd);
  int err = errno;
  const std::string path = std::move(f->path);
  delete f;
  if (rc != 0 && err != EINTR) return Note(DosErrorOf(err), "closing", path);
  return kDosOk;
}

int DosFiles::GetAttributes(std::string_view path, uint8_t& attr) const {
  std::string host;
  if (int e = MapPath(path, host)) return e;
  struct stat st {};
  if (stat(host.c_str(), &st) != 0) return DosErrorOf(errno);
  if (S_ISDIR(st.st_mode)) {
    attr = kAttrDirectory;
    return kDosOk;
  }
  attr = kAttrArchive;
  if (ReadOnlyFile(host, st)) attr |= kAttrReadOnly;
  return kDosOk;
}

int DosFiles::ReadRecord(std::string_view path, uint8_t accessAndSharing, void* buf, std::size_t n, Use use) {
  return TraceRecord("read", path, n, ReadWholeRecord(path, accessAndSharing, buf, n, use));
}

int DosFiles::ReadWholeRecord(std::string_view path, uint8_t accessAndSharing, void* buf, std::size_t n,
                              Use use) {
  uint16_t h = 0;
  if (int e = OpenAs(path, accessAndSharing, h, use)) return e;
  std::size_t got = 0;
  int e = Read(h, buf, n, got);
  int closeError = Close(h);
  if (e) return e;
  if (got < n)
    return Note(kDiskReadError, "reading", path, std::to_string(got) + " of " + std::to_string(n) + " bytes");
  return closeError;
}

int DosFiles::WriteRecord(std::string_view path, const void* buf, std::size_t n) {
  return TraceRecord("wrote", path, n, Note(RewriteRecord(path, buf, n), "writing", path));
}

int DosFiles::TraceRecord(const char* what, std::string_view path, std::size_t n, int code) {
  if (!trace_ || !trace_->on(kTraceRecords)) [[likely]] return code;
  std::string host;
  if (MapPath(path, host) != kDosOk) host = std::string(path);
  if (code == kDosOk)
    trace_->Linef(kTraceRecords, "%s %s: %zu bytes", what, host.c_str(), n);
  else
    trace_->Linef(kTraceRecords, "%s %s failed (%s: %s)", what, host.c_str(), failure_.operation.c_str(),
                  failure_.detail.c_str());
  return code;
}

int DosFiles::RewriteRecord(std::string_view path, const void* buf, std::size_t n) {
  // The rewrite holds one handle while it works, as the open-write-close it
  // stands for would.
  if (openCount() >= kMaxOpenFiles) return kDosTooManyOpenFiles;
  std::string target;
  if (int e = MapPath(path, target)) return e;

  const NameInfo named = Examine(target);
  if (ForeignLink(named)) {
    Announce(LinkRefusal(target, named));
    return kDosAccessDenied;
  }
  struct stat st = named.target;
  bool exists = named.targetExists;
  if (exists) {
    if (S_ISDIR(st.st_mode) || ReadOnlyFile(target, st)) return kDosAccessDenied;
    if (!S_ISREG(st.st_mode)) {
      Announce(NotRegularRefusal(target, st.st_mode));
      return kDosAccessDenied;
    }
    // Through our own symbolic link the file it names is rewritten, not the link.
    if (named.isLink) {
      char* real = realpath(target.c_str(), nullptr);
      if (!real) return DosErrorOf(errno);
      target = real;
      free(real);
    }
  }

  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : target.substr(0, slash);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt) {
    temp = Join(slash == std::string::npos ? std::string() : dir, TempName(name, getpid(), tempSerial_++));
    // 0666 less the umask for a new file; an old file's bits are copied below.
    fd = OpenCloexec(temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno != EEXIST) {
      int err = errno;
      if (exists && (err == EACCES || err == EPERM))
        return RewriteInPlace(target, buf, n, "Cannot create files in " + dir + " (" + std::strerror(err) + ")");
      return IsFullDisk(err) ? kDiskWriteError : DosErrorOf(err);
    }
  }
  if (fd < 0) return kDosAccessDenied;

  auto fail = [&](int dosError) {
    close(fd);
    unlink(temp.c_str());
    return dosError;
  };
  if (exists) {
    if (fchmod(fd, st.st_mode & 07777) != 0) return fail(DosErrorOf(errno));
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Only root may give a file away; as anyone else the rewrite is ours.
    }
  }
  std::size_t written = 0;
  if (int err = WriteAll(fd, static_cast<const uint8_t*>(buf), n, writeLimit_, written))
    return fail(DosErrorOf(err));
  if (written < n) return fail(kDiskWriteError);
  if (fsync(fd) != 0) return fail(kDiskWriteError);
  int fdToClose = fd;
  fd = -1;
  if (close(fdToClose) != 0 && errno != EINTR) {
    unlink(temp.c_str());
    return kDiskWriteError;
  }
  if (rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    unlink(temp.c_str());
    // A sticky directory lets nobody but a file's owner replace it.
    if (exists && (err == EACCES || err == EPERM))
      return RewriteInPlace(target, buf, n, "Cannot replace " + target + " (" + std::strerror(err) + ")");
    return DosErrorOf(err);
  }
  // The new name is made durable; the record is in place either way.
  int dfd = OpenCloexec(dir, O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return kDosOk;
}

// The directory takes no new file, or (sticky) will not let us replace a
// record we may write but do not own, so there is no temporary file to
// rename: the record is written over the old one from its start, the file cut to
// the record's size and flushed. A reader may see the old and new record
// mixed while it works; a failure can leave it so.
int DosFiles::RewriteInPlace(const std::string& target, const void* buf, std::size_t n, const std::string& why) {
  if (!inPlaceNoted_) {
    inPlaceNoted_ = true;
    Announce(why + ": records are rewritten in place, not replaced atomically");
  }
  int fd = OpenCloexec(target, O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return DosErrorOf(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kDosAccessDenied;
  }
  std::size_t written = 0;
  int err = WriteAll(fd, static_cast<const uint8_t*>(buf), n, writeLimit_, written);
  int result = err                                                 ? DosErrorOf(err)
               : written < n                                       ? kDiskWriteError
               : ftruncate(fd, static_cast<off_t>(n)) != 0         ? DosErrorOf(errno)
               : fsync(fd) != 0                                    ? kDiskWriteError
                                                                   : kDosOk;
  if (close(fd) != 0 && errno != EINTR && result == kDosOk) result = kDiskWriteError;
  return result;
}

int DosFiles::RemoveStaleTemporaries(std::string_view recordPath) {
  std::string host;
  if (MapPath(recordPath, host) != kDosOk) return 0;
  std::size_t slash = host.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : host.substr(0, slash);
  std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  int removed = 0;
  while (dirent* e = readdir(d)) {
    pid_t writer = TempWriter(e->d_name, name);
    // A writer that runs (or whose process we may not even signal) keeps
    // its file; only one that is gone has left it behind.
    if (writer <= 0 || writer == getpid() || kill(writer, 0) == 0 || errno != ESRCH) continue;
    if (unlinkat(dirfd(d), e->d_name, 0) == 0) ++removed;
  }
  closedir(d);
  return removed;
}

void DosFiles::Announce(const std::string& line) const {
  if (notice_) {
    notice_(line);
    return;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

int DosFiles::Note(int code, const char* operation, std::string_view path, std::string detail) {
  if (code == kDosOk) return code;
  std::string host;
  failure_.code = code;
  failure_.operation = operation;
  failure_.path = MapPath(path, host) == kDosOk ? host : std::string(path);
  failure_.detail = detail.empty() ? ErrorText(code) : std::move(detail);
  return code;
}

DosFailure DosFiles::TakeFailure() {
  DosFailure f = std::move(failure_);
  failure_ = {};
  return f;
}

const char* DosFiles::ErrorText(int code) {
  switch (code) {
    case kDosInvalidFunction: return "invalid function";
    case kDosFileNotFound: return "file not found";
    case kDosPathNotFound: return "path not found";
    case kDosTooManyOpenFiles: return "too many open files";
    case kDosAccessDenied: return "access denied";
    case kDosInvalidHandle: return "invalid handle";
    case kDosInvalidAccessCode: return "invalid access code";
    case kDosGeneralFailure: return "general failure";
    case kDiskReadError: return "the file is shorter than its record";
    case kDiskWriteError: return "the disk is full";
    default: return "error";
  }
}

}  // namespace zk::pc
