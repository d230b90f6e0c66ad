// DOS file services (interrupt 21h) on the host file system: handles, access
// and sharing bytes, attributes and DOS error numbers, with DOS paths mapped
// onto host paths.
//
// Paths: backslashes become slashes (slashes work as well, and doubled
// separators are harmless); a drive letter "X:" (either case) maps to the host
// directory named by ZELKORAN_DRIVE_X (unset: path not found, 3), and ".." never
// climbs above it; a path without a drive is a host path, a relative one from
// the process's current directory. Every path component is matched without
// regard to case when the exact name does not exist, so CONFIG.1, Config.1
// and config.1 are one file; when several spellings of one name exist, the
// exact one wins, else the first in byte order. A new file takes the spelling
// it was created with.
//
// Sharing: the host has no DOS sharing. The sharing bits of an open are
// checked for validity (0-4) and otherwise not enforced: every open succeeds
// whatever other processes hold open, so deny modes deny nothing.
//
// Read-only: a file is read-only (attribute 01h; opens for writing, creates
// and rewrites are refused with 5) when we may not write it or when it carries
// no write permission bit at all, as a DOS read-only attribute binds everyone.
// A file the program only reads is opened with OpenToRead, which opens it for
// reading when the write access its byte asks for is not to be had.
//
// Only regular files are opened, created or rewritten: a directory, FIFO,
// socket or device under a file's name is refused with 5 (and a note for
// anything but a directory), and no open ever waits for a FIFO's other end.
//
// Symbolic links: a link under the name of a file that is written (an open
// with write access, a create, a record rewrite) is followed only when it
// belongs to the program's own user, as Linux follows links in sticky
// directories; a link planted by anyone else is refused with 5 and a note.
// Reads follow every link.
//
// Notes go to standard error, one line each, unless SetNotice routes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/trace.h"

namespace zk::pc {

// DOS error numbers.
inline constexpr int kDosOk = 0;
inline constexpr int kDosInvalidFunction = 1;  // e.g. a bad seek origin
inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosTooManyOpenFiles = 4;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosInvalidHandle = 6;
inline constexpr int kDosInvalidAccessCode = 12;
inline constexpr int kDosGeneralFailure = 31;  // a host I/O error
// Run-time I/O error numbers of a record transfer cut short.
inline constexpr int kDiskReadError = 100;
inline constexpr int kDiskWriteError = 101;

// File attributes.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolumeLabel = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;

// Access-and-sharing bytes of the open call (3Dh): bits 0-2 access
// (0 read, 1 write, 2 read/write), bits 4-6 sharing (0 compatibility,
// 1 deny all, 2 deny write, 3 deny read, 4 deny none).
inline constexpr uint8_t kOpenRead = 0x00;
inline constexpr uint8_t kOpenWrite = 0x01;
inline constexpr uint8_t kOpenReadWrite = 0x02;
inline constexpr uint8_t kShareDenyNone = 0x40;
inline constexpr uint8_t kOpenReadWriteDenyNone = 0x42;

// Seek origins (42h).
inline constexpr int kSeekStart = 0;
inline constexpr int kSeekCurrent = 1;
inline constexpr int kSeekEnd = 2;

// The latest call that failed: what it did, on which file, and how.
struct DosFailure {
  int code = kDosOk;
  std::string operation;  // "opening", "reading", "writing", "closing"
  std::string path;       // the host path when it maps, else as given
  std::string detail;     // e.g. "1000 of 1453 bytes", "access denied"
};

class DosFiles {
 public:
  // Handles 0-4 belong to the standard devices; a program has 15 more.
  static constexpr int kMaxOpenFiles = 15;
  using EnvLookup = std::function<std::string(std::string_view name)>;
  using Notice = std::function<void(std::string_view line)>;

  // With a tracer, the record transfers are traced.
  explicit DosFiles(EnvLookup env, Tracer* trace = nullptr);
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // Joins a directory text and a file name with exactly one backslash: none
  // is added when the directory already ends in one (or is empty).
  static std::string JoinPath(std::string_view dir, std::string_view name);

  // The host path of an existing file or directory, or of the file a create
  // would make (existing components matched without regard to case).
  int MapPath(std::string_view dosPath, std::string& hostPath) const;

  // Each call returns kDosOk or a DOS error number. Handles run from 5;
  // handles 0-4 (the standard devices) are not served here (6). A write of 0
  // bytes writes nothing (TruncateHere is the truncating write); a full disk
  // gives a short write (written < n) and no error.
  int Open(std::string_view path, uint8_t accessAndSharing, uint16_t& handle);  // 3Dh
  // Open for a file the program only reads: when the byte asks for write
  // access and the host refuses it (a read-only file, another account's
  // file, a link of another user), the file is opened for reading, with the
  // same sharing.
  int OpenToRead(std::string_view path, uint8_t accessAndSharing, uint16_t& handle);
  int Create(std::string_view path, uint16_t& handle);  // 3Ch: create or truncate
  int Read(uint16_t handle, void* buf, std::size_t n, std::size_t& got);  // 3Fh
  int Write(uint16_t handle, const void* buf, std::size_t n, std::size_t& written);  // 40h
  int Seek(uint16_t handle, int64_t offset, int origin, uint64_t& position);  // 42h
  // A write of 0 bytes: the file ends at the current position.
  int TruncateHere(uint16_t handle);
  int Flush(uint16_t handle);  // 68h commit
  int Close(uint16_t handle);  // 3Eh
  int GetAttributes(std::string_view path, uint8_t& attr) const;  // 43h
  int openCount() const;

  // Whole-record transfers as the record files use them.
  // Open with the given byte, read exactly n bytes, close. A short read is
  // 100. A record the program only reads opens as OpenToRead does.
  enum class Use { ReadsAndWrites, OnlyReads };
  int ReadRecord(std::string_view path, uint8_t accessAndSharing, void* buf, std::size_t n,
                 Use use = Use::ReadsAndWrites);
  // Rewrites a record file whole and atomically: the record goes to a
  // temporary file in the same directory, which is flushed to disk and
  // renamed over the old file (keeping the old file's permission bits). A
  // reader never sees a short file; a failed write leaves the old file whole.
  // A short write is 101. Where the directory takes no new file, or will not
  // let the record be replaced (a sticky directory and another owner's
  // record), but the record may be written, it is rewritten in place
  // instead (whole, then flushed), which is noted once.
  int WriteRecord(std::string_view path, const void* buf, std::size_t n);
  // Removes the temporary files that rewrites of this record left behind
  // when their writer was killed: those whose writing process is gone.
  // Returns how many were removed.
  int RemoveStaleTemporaries(std::string_view recordPath);

  void SetNotice(Notice notice) { notice_ = std::move(notice); }

  // The failure of the latest call that failed, until TakeFailure.
  const DosFailure& lastFailure() const { return failure_; }
  DosFailure TakeFailure();
  // What a DOS error number means, in a few words ("file not found").
  static const char* ErrorText(int code);

  // Test hook: make the next writes fail as a full disk would (bytes written
  // before the limit succeed). -1 switches it off.
  void set_write_limit_for_tests(int64_t bytes) { writeLimit_ = bytes; }

 private:
  struct OpenFile;
  int AddFile(int fd, bool canRead, bool canWrite, uint16_t& handle);
  OpenFile* Find(uint16_t handle) const;
  // Notes a failed call and returns its code (kDosOk notes nothing).
  int Note(int code, const char* operation, std::string_view path, std::string detail = {});
  int OpenAs(std::string_view path, uint8_t accessAndSharing, uint16_t& handle, Use use);
  int OpenFileAt(std::string_view path, uint8_t accessAndSharing, uint16_t& handle, Use use);
  int CreateFileAt(std::string_view path, uint16_t& handle);
  int ReadWholeRecord(std::string_view path, uint8_t accessAndSharing, void* buf, std::size_t n, Use use);
  int RewriteRecord(std::string_view path, const void* buf, std::size_t n);
  // A record transfer in the trace: what, which file, and its outcome.
  int TraceRecord(const char* what, std::string_view path, std::size_t n, int code);
  // `why` begins the note said on the first in-place rewrite of the run.
  int RewriteInPlace(const std::string& target, const void* buf, std::size_t n, const std::string& why);
  void Announce(const std::string& line) const;
  EnvLookup env_;
  Notice notice_;
  bool inPlaceNoted_ = false;  // the in-place rewrite is noted once a run
  std::vector<OpenFile*> files_;  // index = handle - 5
  int64_t writeLimit_ = -1;
  unsigned tempSerial_ = 0;  // names the temporary files of WriteRecord
  DosFailure failure_;
  Tracer* trace_;
};

}  // namespace zk::pc
