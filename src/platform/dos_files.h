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

// "file not found", "disk write error", ...: what a DOS error number means.
const char* DosErrorName(int error);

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

class DosFiles {
 public:
  // Handles 0-4 belong to the standard devices; a program has 15 more.
  static constexpr int kMaxOpenFiles = 15;
  using EnvLookup = std::function<std::string(std::string_view name)>;

  // With a tracer, record transfers and failed opens are traced.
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
  // Open with the given byte, read exactly n bytes, close. A short read is 100.
  int ReadRecord(std::string_view path, uint8_t accessAndSharing, void* buf, std::size_t n);
  // Rewrites a record file whole and atomically: the record goes to a
  // temporary file in the same directory, which is flushed to disk and
  // renamed over the old file (keeping the old file's permission bits). A
  // reader never sees a short file; a failed write leaves the old file whole.
  // A short write is 101.
  int WriteRecord(std::string_view path, const void* buf, std::size_t n);

  // What the last failed open, create or record transfer was, with its
  // error: the cause a run-time error's trace line names.
  const std::string& lastFailure() const { return lastFailure_; }

  // Test hook: make the next writes fail as a full disk would (bytes written
  // before the limit succeed). -1 switches it off.
  void set_write_limit_for_tests(int64_t bytes) { writeLimit_ = bytes; }

 private:
  struct OpenFile;
  int OpenHandle(std::string_view path, uint8_t accessAndSharing, uint16_t& handle);
  int CreateHandle(std::string_view path, uint16_t& handle);
  int ReadWholeRecord(std::string_view path, uint8_t accessAndSharing, void* buf, std::size_t n);
  int RewriteRecord(std::string_view path, const void* buf, std::size_t n);
  // Keeps a failure as lastFailure() (and traces it); returns the error.
  int Noted(const char* what, std::string_view path, int error);
  int AddFile(int fd, bool canRead, bool canWrite, uint16_t& handle);
  OpenFile* Find(uint16_t handle) const;
  EnvLookup env_;
  std::vector<OpenFile*> files_;  // index = handle - 5
  int64_t writeLimit_ = -1;
  unsigned tempSerial_ = 0;  // names the temporary files of WriteRecord
  Tracer* trace_;
  std::string lastFailure_;
};

}  // namespace zk::pc
