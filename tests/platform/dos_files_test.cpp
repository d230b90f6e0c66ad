/*
 * Checks the DOS file layer against a real directory tree: DOS paths go in, and DOS error codes,
 * file contents, permission bits and directory listings are compared. SetUp builds a fresh tree
 * for each test and maps it as drive C: through the lookup function given to DosFiles. Handle
 * calls (Open, Create, Read, Write, Seek, Close) are tested apart from the record calls, which
 * open, transfer and close in one step. Tests that depend on permissions or ownership act on
 * whether they run as root, and some do their work in a child process.
 */
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace zk::pc {
namespace {

namespace fs = std::filesystem;

// A scratch tree mapped as drive C:, with a DosFiles on it.
class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zk-dosfiles-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // mkdtemp makes the directory for its owner alone. The child that runs as nobody has to get
    // through it to reach the files.
    chmod(root_.c_str(), 0755);
    env_["ZELKORAN_DRIVE_C"] = root_;
    fs::create_directories(root_ + "/BBS");
    fs::create_directories(root_ + "/Work");
    Put("BBS/CONFIG.1", "config");
  }
  void TearDown() override {
    // Give back write permission wherever a test took it away, then remove.
    for (auto& e : fs::recursive_directory_iterator(root_))
      if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
    // Removing a file needs write permission on its directory, not on the file, so the read-only
    // files need no treatment above.
    fs::remove_all(root_);
  }

  DosFiles& dos() { return dos_; }
  std::string Host(const std::string& rel) const { return root_ + "/" + rel; }
  void Put(const std::string& rel, const std::string& content, mode_t mode = 0644) {
    std::ofstream(Host(rel), std::ios::binary) << content;
    // Set after writing, so that the mode is exact whatever the umask and a read-only file can
    // still receive its content.
    chmod(Host(rel).c_str(), mode);
  }
  // Returns an empty string for a file that cannot be opened, so a comparison with "" alone does
  // not show that the file exists.
  std::string Get(const std::string& rel) const {
    std::ifstream in(Host(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Names beginning with a dot are included, which is how the tests notice a temporary file left
  // behind.
  std::set<std::string> Entries(const std::string& rel) const {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(Host(rel))) out.insert(e.path().filename().string());
    return out;
  }

  std::string root_;
  std::map<std::string, std::string> env_;
  // Looks the name up at the time of the call, because SetUp fills env_ only after dos_ has been
  // built. An unset name gives an empty string. dos_ is declared after env_, so the map outlives
  // it.
  DosFiles dos_{[this](std::string_view name) {
    auto it = env_.find(std::string(name));
    return it == env_.end() ? std::string() : it->second;
  }};
};

// The count includes the descriptor that the directory iterator itself holds. It is there on every
// call, so only differences between two counts mean anything.
int OpenFds() {
  int n = 0;
  for (auto& e : fs::directory_iterator("/proc/self/fd")) (void)e, ++n;
  return n;
}

// Runs fn with the permissions of an ordinary user: in a child process as
// nobody when the tests run as root (root ignores permission bits).
int AsUnprivileged(const std::function<int()>& fn) {
  // Here fn runs in the test's own process. In the child below it works on a copy of the memory,
  // so what it stores in captured variables is lost and only its result comes back.
  if (geteuid() != 0) return fn();
  pid_t pid = fork();
  if (pid == 0) {
    // The group has to go first: once the user id is no longer root's, the process may not change
    // its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    // _exit ends the child without running the test framework's exit handlers or flushing its
    // copied buffers. Only eight bits of the result survive, so fn must return 0 to 255.
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // 98 marks a child that was ended by a signal, as 99 marks one that could not change its ids.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

// A separator is added, kept or dropped as needed: "C:\BBS\" and "\X" have one too many between
// them and lose it. A forward slash at the end of the directory counts as a separator, and an
// empty directory adds nothing.
TEST(DosJoinPath, AddsExactlyOneBackslash) {
  struct Case {
    const char* dir;
    const char* name;
    const char* joined;
  } cases[] = {
      {"C:\\BBS", "CONFIG.1", "C:\\BBS\\CONFIG.1"},
      {"C:\\BBS\\", "CONFIG.1", "C:\\BBS\\CONFIG.1"},
      {"C:\\", "X", "C:\\X"},
      {"C:\\BBS", "\\X", "C:\\BBS\\X"},
      {"C:\\BBS\\", "\\X", "C:\\BBS\\X"},
      {"work/", "X", "work/X"},
      {"", "Zelkoran.Dat", "Zelkoran.Dat"},
  };
  for (const Case& c : cases) EXPECT_EQ(DosFiles::JoinPath(c.dir, c.name), c.joined) << c.dir << " + " << c.name;
}

TEST_F(DosFilesTest, MapsDrivesAndMatchesNamesWithoutCase) {
  fs::create_directories(Host("Dup"));
  // Only a case-sensitive file system can hold all three. For aBC there is no exact match, and
  // since capitals sort before small letters the candidates run ABC, Abc, abc.
  for (const char* n : {"abc", "ABC", "Abc"}) Put(std::string("Dup/") + n, n);
  struct Case {
    const char* dos;
    int error;
    const char* host;  // relative to the drive
  } cases[] = {
      {"C:\\BBS\\CONFIG.1", kDosOk, "BBS/CONFIG.1"},
      {"c:\\bbs\\config.1", kDosOk, "BBS/CONFIG.1"},
      {"C:/Bbs//Config.1", kDosOk, "BBS/CONFIG.1"},
      {"C:BBS\\CONFIG.1", kDosOk, "BBS/CONFIG.1"},
      {"C:\\work\\Zelkoran.Dat", kDosOk, "Work/Zelkoran.Dat"},  // a new file keeps its spelling
      {"C:\\Dup\\abc", kDosOk, "Dup/abc"},                      // the exact name wins
      {"C:\\Dup\\aBC", kDosOk, "Dup/ABC"},                      // else the first in byte order
      {"C:\\", kDosOk, ""},
      {"C:\\BBS\\.\\..\\bbs\\CONFIG.1", kDosOk, "BBS/CONFIG.1"},
      {"C:\\BBS\\..", kDosOk, ""},
      {"C:\\..\\BBS\\CONFIG.1", kDosPathNotFound, nullptr},  // nothing above a drive's root
      {"C:\\BBS\\..\\..\\X", kDosPathNotFound, nullptr},
      {"C:\\nodir\\X", kDosPathNotFound, nullptr},
      {"C:\\BBS\\CONFIG.1\\X", kDosPathNotFound, nullptr},  // a file is no directory
      {"Q:\\X", kDosPathNotFound, nullptr},                  // unmapped drive
  };
  // Only the last part of a path may be missing, as a name to be created; a missing directory on
  // the way is an error. "C:BBS" without a backslash is taken from the drive's root.
  for (const Case& c : cases) {
    std::string host;
    ASSERT_EQ(dos().MapPath(c.dos, host), c.error) << c.dos;
    if (c.host) {
      // An empty expectation stands for the drive's root itself. Both paths are normalised so that
      // dots or doubled slashes in the mapped path make no difference.
      std::string want = *c.host ? Host(c.host) : root_;
      EXPECT_EQ(fs::path(host).lexically_normal(), fs::path(want).lexically_normal()) << c.dos;
    }
  }
}

TEST_F(DosFilesTest, RelativePathsStartAtTheCurrentDirectory) {
  std::string was = fs::current_path();
  fs::current_path(root_);
  char buf[6] = {};
  int e = dos().ReadRecord("bbs\\config.1", kOpenReadWrite, buf, 6);
  // The current directory belongs to the whole process, so it is put back before the checks and
  // before TearDown removes the tree.
  fs::current_path(was);
  EXPECT_EQ(e, kDosOk);
  EXPECT_EQ(std::string(buf, 6), "config");
}

TEST_F(DosFilesTest, OpenErrors) {
  Put("BBS/LOCKED.1", "x", 0444);
  struct Case {
    const char* path;
    uint8_t mode;
    int error;
  } cases[] = {
      {"C:\\BBS\\CONFIG.1", kOpenReadWriteDenyNone, kDosOk},
      {"C:\\BBS\\CONFIG.1", 0x12, kDosOk},   // deny all: accepted, not enforced
      {"C:\\BBS\\CONFIG.1", 0x80, kDosOk},   // no-inherit bit
      {"C:\\BBS\\CONFIG.1", 0x03, kDosInvalidAccessCode},
      {"C:\\BBS\\CONFIG.1", 0x07, kDosInvalidAccessCode},
      {"C:\\BBS\\CONFIG.1", 0x52, kDosInvalidAccessCode},
      {"C:\\BBS\\CONFIG.1", 0x72, kDosInvalidAccessCode},
      {"C:\\BBS\\NODE.1", kOpenReadWrite, kDosFileNotFound},
      {"C:\\NOPE\\NODE.1", kOpenReadWrite, kDosPathNotFound},
      {"D:\\NODE.1", kOpenRead, kDosPathNotFound},
      {"C:\\BBS", kOpenRead, kDosAccessDenied},  // a directory
      {"C:\\BBS", kOpenReadWrite, kDosAccessDenied},
      {"C:\\BBS\\LOCKED.1", kOpenReadWrite, kDosAccessDenied},
      {"C:\\BBS\\LOCKED.1", kOpenWrite, kDosAccessDenied},
      {"C:\\BBS\\LOCKED.1", kOpenRead, kDosOk},
  };
  // The low three bits of the mode are the access, 0 to 2, bits 4 to 6 the sharing, 0 to 4, and
  // bit 7 the no-inherit flag. So 03h and 07h fail on access, and 52h and 72h on sharing, 5 and 7.
  // The LOCKED.1 cases must hold for root too, although the kernel would let root write, so the
  // file's own mode bits have to decide.
  for (const Case& c : cases) {
    uint16_t h = 0;
    int e = dos().Open(c.path, c.mode, h);
    EXPECT_EQ(e, c.error) << c.path << " mode " << int(c.mode);
    if (e == kDosOk) {
      EXPECT_EQ(dos().Close(h), kDosOk);
    }
  }
  // Each successful open was closed in the loop, so a count above 0 would mean that a failed open
  // kept its handle.
  EXPECT_EQ(dos().openCount(), 0);
}

TEST_F(DosFilesTest, FifteenHandlesFromFiveThenTooMany) {
  std::vector<uint16_t> handles;
  for (int i = 0; i < DosFiles::kMaxOpenFiles; ++i) {
    uint16_t h = 0;
    // The shared configuration opens again and again while held open.
    ASSERT_EQ(dos().Open("C:\\BBS\\CONFIG.1", kOpenReadWriteDenyNone, h), kDosOk);
    EXPECT_EQ(h, 5 + i);
    handles.push_back(h);
  }
  uint16_t h = 0;
  EXPECT_EQ(dos().Open("C:\\BBS\\CONFIG.1", kOpenRead, h), kDosTooManyOpenFiles);
  EXPECT_EQ(dos().Create("C:\\BBS\\NEW.1", h), kDosTooManyOpenFiles);
  EXPECT_EQ(dos().WriteRecord("C:\\BBS\\NEW.1", "x", 1), kDosTooManyOpenFiles);
  // With no handle left, Create and WriteRecord must fail before they touch the disk, or an empty
  // NEW.1 would remain.
  EXPECT_FALSE(fs::exists(Host("BBS/NEW.1")));
  ASSERT_EQ(dos().Close(9), kDosOk);
  ASSERT_EQ(dos().Open("C:\\BBS\\CONFIG.1", kOpenRead, h), kDosOk);
  EXPECT_EQ(h, 9);  // the lowest free handle
  // The list still holds 9, which is open again, so one close for each entry empties the table.
  for (uint16_t x : handles) EXPECT_EQ(dos().Close(x), kDosOk);
  EXPECT_EQ(dos().openCount(), 0);
}

TEST_F(DosFilesTest, InvalidHandlesAndWrongDirection) {
  uint16_t r = 0, w = 0;
  ASSERT_EQ(dos().Open("C:\\BBS\\CONFIG.1", kOpenRead, r), kDosOk);
  ASSERT_EQ(dos().Open("C:\\BBS\\CONFIG.1", kOpenWrite, w), kDosOk);
  char buf[4];
  std::size_t n = 0;
  uint64_t pos = 0;
  EXPECT_EQ(dos().Write(r, "ab", 2, n), kDosAccessDenied);
  EXPECT_EQ(dos().TruncateHere(r), kDosAccessDenied);
  EXPECT_EQ(dos().Read(w, buf, 4, n), kDosAccessDenied);
  // Origins run from 0 to 2, so 3 is refused as an invalid function, not as a bad handle.
  EXPECT_EQ(dos().Seek(r, 0, 3, pos), kDosInvalidFunction);
  // 0 and 4 lie below the first handle, 5; 7 is in range but not open, since r and w took 5 and 6;
  // 99 is beyond the table.
  for (uint16_t bad : {uint16_t{0}, uint16_t{4}, uint16_t{7}, uint16_t{99}}) {
    EXPECT_EQ(dos().Read(bad, buf, 4, n), kDosInvalidHandle) << bad;
    EXPECT_EQ(dos().Write(bad, "a", 1, n), kDosInvalidHandle) << bad;
    EXPECT_EQ(dos().Seek(bad, 0, kSeekStart, pos), kDosInvalidHandle) << bad;
    EXPECT_EQ(dos().Close(bad), kDosInvalidHandle) << bad;
  }
  EXPECT_EQ(dos().Close(r), kDosOk);
  EXPECT_EQ(dos().Close(r), kDosInvalidHandle);  // closed twice
  EXPECT_EQ(dos().Close(w), kDosOk);
}

TEST_F(DosFilesTest, CreateWriteSeekReadTruncate) {
  uint16_t h = 0;
  ASSERT_EQ(dos().Create("c:\\bbs\\Node.1", h), kDosOk);
  std::size_t n = 0;
  ASSERT_EQ(dos().Write(h, "0123456789", 10, n), kDosOk);
  EXPECT_EQ(n, 10u);
  uint64_t pos = 0;
  ASSERT_EQ(dos().Seek(h, -4, kSeekEnd, pos), kDosOk);
  EXPECT_EQ(pos, 6u);
  char buf[10] = {};
  ASSERT_EQ(dos().Read(h, buf, 10, n), kDosOk);
  EXPECT_EQ(std::string(buf, n), "6789");  // a read at the end is short, no error
  ASSERT_EQ(dos().Seek(h, 3, kSeekStart, pos), kDosOk);
  // The file is cut at the current position, which the seek has just set to 3, leaving "012".
  ASSERT_EQ(dos().TruncateHere(h), kDosOk);
  EXPECT_EQ(dos().Flush(h), kDosOk);
  EXPECT_EQ(dos().Close(h), kDosOk);
  EXPECT_EQ(Get("BBS/Node.1"), "012");
  EXPECT_TRUE(Entries("BBS").count("Node.1"));

  // Create truncates an existing file in whatever case it is found.
  ASSERT_EQ(dos().Create("C:\\BBS\\NODE.1", h), kDosOk);
  EXPECT_EQ(dos().Close(h), kDosOk);
  EXPECT_EQ(Get("BBS/Node.1"), "");
  EXPECT_FALSE(Entries("BBS").count("NODE.1"));

  Put("BBS/LOCKED.1", "keep", 0444);
  EXPECT_EQ(dos().Create("C:\\BBS\\LOCKED.1", h), kDosAccessDenied);
  // The refusal has to come before the truncation, or the content would already be gone.
  EXPECT_EQ(Get("BBS/LOCKED.1"), "keep");
  EXPECT_EQ(dos().Create("C:\\BBS", h), kDosAccessDenied);
  EXPECT_EQ(dos().Create("C:\\NOPE\\X", h), kDosPathNotFound);
  EXPECT_EQ(dos().openCount(), 0);
}

TEST_F(DosFilesTest, FullDiskGivesAShortWrite) {
  uint16_t h = 0;
  ASSERT_EQ(dos().Create("C:\\Work\\SXCAP1.CAP", h), kDosOk);
  // The limit is a total over successive writes: 4 bytes fit, then 2 of 4, then none. A full disk
  // is not an error code at this level, so a caller has to compare n with the length it asked for.
  dos().set_write_limit_for_tests(6);
  std::size_t n = 0;
  EXPECT_EQ(dos().Write(h, "abcd", 4, n), kDosOk);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(dos().Write(h, "efgh", 4, n), kDosOk);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(dos().Write(h, "ijkl", 4, n), kDosOk);
  EXPECT_EQ(n, 0u);
  dos().set_write_limit_for_tests(-1);
  EXPECT_EQ(dos().Close(h), kDosOk);
  EXPECT_EQ(Get("Work/SXCAP1.CAP"), "abcdef");
}

TEST_F(DosFilesTest, Attributes) {
  Put("BBS/LOCKED.1", "x", 0444);
  struct Case {
    const char* path;
    int error;
    uint8_t attr;
  } cases[] = {
      {"C:\\BBS\\config.1", kDosOk, kAttrArchive},
      {"C:\\BBS\\LOCKED.1", kDosOk, kAttrArchive | kAttrReadOnly},
      {"C:\\bbs", kDosOk, kAttrDirectory},
      {"C:\\", kDosOk, kAttrDirectory},
      {"C:\\BBS\\NODE.1", kDosFileNotFound, 0},
      {"C:\\NOPE\\NODE.1", kDosPathNotFound, 0},
      {"E:\\X", kDosPathNotFound, 0},
  };
  for (const Case& c : cases) {
    // A value that no case expects, so a call that reports success without setting the attribute
    // is caught.
    uint8_t attr = 0xEE;
    ASSERT_EQ(dos().GetAttributes(c.path, attr), c.error) << c.path;
    if (c.error == kDosOk) {
      EXPECT_EQ(attr, c.attr) << c.path;
    }
  }
}

TEST_F(DosFilesTest, ReadRecordReadsExactlyTheRecord) {
  char buf[16] = {};
  EXPECT_EQ(dos().ReadRecord("C:\\BBS\\CONFIG.1", kOpenReadWriteDenyNone, buf, 6), kDosOk);
  EXPECT_EQ(std::string(buf, 6), "config");
  EXPECT_EQ(dos().ReadRecord("C:\\BBS\\CONFIG.1", kOpenReadWrite, buf, 3), kDosOk);  // longer file
  // The file has 6 bytes and 7 are asked for. For a record a short read is an error, unlike in
  // Read, while a file longer than the record is accepted.
  EXPECT_EQ(dos().ReadRecord("C:\\BBS\\CONFIG.1", kOpenReadWrite, buf, 7), kDiskReadError);
  EXPECT_EQ(dos().ReadRecord("C:\\BBS\\SXDOOR.1", kOpenReadWrite, buf, 7), kDosFileNotFound);
  EXPECT_EQ(dos().ReadRecord("C:\\BBS\\CONFIG.1", 0x05, buf, 6), kDosInvalidAccessCode);
  EXPECT_EQ(dos().openCount(), 0);
}

TEST_F(DosFilesTest, WriteRecordReplacesTheFileKeepingItsBits) {
  Put("BBS/SXDOOR.1", "old record", 0640);
  ASSERT_EQ(dos().WriteRecord("c:\\bbs\\sxdoor.1", "new", 3), kDosOk);
  // The old content was longer, so a leftover tail would show here.
  EXPECT_EQ(Get("BBS/SXDOOR.1"), "new");
  EXPECT_EQ(fs::status(Host("BBS/SXDOOR.1")).permissions() & fs::perms::mask, fs::perms(0640));
  EXPECT_EQ(Entries("BBS"), (std::set<std::string>{"CONFIG.1", "SXDOOR.1"}));

  mode_t was = umask(077);
  int e = dos().WriteRecord("C:\\Work\\dooredit.1", "rec", 3);
  // The umask is process-wide and ASSERT_EQ leaves the test on failure, so it is restored first.
  umask(was);
  ASSERT_EQ(e, kDosOk);
  EXPECT_EQ(Get("Work/dooredit.1"), "rec");
  // A new file gets 0666 less the umask: with 077 that leaves 0600.
  EXPECT_EQ(fs::status(Host("Work/dooredit.1")).permissions() & fs::perms::mask, fs::perms(0600));

  // Through a link the named file is rewritten and the link stays.
  fs::create_symlink(Host("BBS/SXDOOR.1"), Host("Work/LINK.1"));
  ASSERT_EQ(dos().WriteRecord("C:\\Work\\LINK.1", "via", 3), kDosOk);
  // Renaming a new file over the link's own name would have turned the link into a plain file and
  // left SXDOOR.1 unchanged.
  EXPECT_TRUE(fs::is_symlink(Host("Work/LINK.1")));
  EXPECT_EQ(Get("BBS/SXDOOR.1"), "via");
}

TEST_F(DosFilesTest, FailedWriteRecordLeavesTheOldFileWhole) {
  Put("BBS/NODE.1", "old node record", 0644);
  Put("BBS/LOCKED.1", "locked", 0444);

  // Room for 3 of the 16 bytes: the write breaks off half way, and the old record survives only if
  // the new bytes did not go into the file itself.
  dos().set_write_limit_for_tests(3);
  EXPECT_EQ(dos().WriteRecord("C:\\BBS\\NODE.1", "new node record!", 16), kDiskWriteError);
  dos().set_write_limit_for_tests(-1);
  EXPECT_EQ(Get("BBS/NODE.1"), "old node record");

  EXPECT_EQ(dos().WriteRecord("C:\\BBS\\LOCKED.1", "xx", 2), kDosAccessDenied);
  EXPECT_EQ(Get("BBS/LOCKED.1"), "locked");
  EXPECT_EQ(dos().WriteRecord("C:\\NOPE\\NODE.1", "xx", 2), kDosPathNotFound);
  EXPECT_EQ(dos().WriteRecord("C:\\BBS", "xx", 2), kDosAccessDenied);
  EXPECT_EQ(dos().WriteRecord("C:\\BBS\\CONFIG.1\\X", "xx", 2), kDosPathNotFound);

  // No temporary file is left in the directory after any of these failures.
  EXPECT_EQ(Entries("BBS"), (std::set<std::string>{"CONFIG.1", "LOCKED.1", "NODE.1"}));
}

// A shared work directory the door may not create files in, holding records
// it may write: they are rewritten in place, whole, and that is said once.
TEST_F(DosFilesTest, WriteRecordInADirectoryThatTakesNoNewFileRewritesInPlace) {
  fs::create_directories(Host("RO"));
  Put("RO/NODE.1", "an older, longer record", 0666);
  Put("RO/NODE.2", "other", 0666);
  // Without write permission on the directory no temporary can be made beside the record, while
  // the records themselves, at 0666, stay writable.
  chmod(Host("RO").c_str(), 0555);
  std::vector<std::string> notes;
  dos().SetNotice([&](std::string_view line) { notes.emplace_back(line); });
  // In a child as nobody when we are root: its notes and results come back
  // as one code (200 + notes when both writes worked, else the error).
  int code = AsUnprivileged([&] {
    int a = dos().WriteRecord("C:\\RO\\NODE.1", "new", 3);
    int b = dos().WriteRecord("C:\\RO\\NODE.2", "second", 6);
    int missing = dos().WriteRecord("C:\\RO\\NODE.3", "x", 1);  // a new file needs the directory
    if (a || b) return a ? a : b;
    if (missing != kDosAccessDenied) return 100 + missing;
    // The one note has to name the directory; 199 reports that it does not.
    if (notes.size() == 1 && notes[0].find(Host("RO")) == std::string::npos) return 199;
    return 200 + static_cast<int>(notes.size());
  });
  // 200 plus one note: the second record in the same directory is rewritten without another.
  EXPECT_EQ(code, 201);
  // The old record was longer, so writing in place has to cut the file to the new length as well.
  EXPECT_EQ(Get("RO/NODE.1"), "new");
  EXPECT_EQ(Get("RO/NODE.2"), "second");
  EXPECT_EQ(Entries("RO"), (std::set<std::string>{"NODE.1", "NODE.2"}));

  // A sticky shared directory: anyone may create files, but only a file's
  // owner replace it. (Root owns the record; the writer is nobody.)
  if (geteuid() != 0) return;
  fs::create_directories(Host("Sticky"));
  chmod(Host("Sticky").c_str(), 01777);
  Put("Sticky/NODE.1", "root's record", 0666);
  // A temporary can be created here, but the sticky bit forbids nobody to rename it over root's
  // file. Success therefore needs the fall back to writing in place, and the listing below shows
  // that no temporary stays.
  code = AsUnprivileged([&] { return dos().WriteRecord("C:\\Sticky\\NODE.1", "mine", 4); });
  EXPECT_EQ(code, kDosOk);
  EXPECT_EQ(Get("Sticky/NODE.1"), "mine");
  EXPECT_EQ(Entries("Sticky"), (std::set<std::string>{"NODE.1"}));
}

TEST_F(DosFilesTest, FilesThatAreOnlyReadOpenForReadingWhenWritingIsRefused) {
  Put("BBS/zelkoran.beg", "greeting", 0444);
  uint16_t h = 0;
  EXPECT_EQ(dos().Open("C:\\BBS\\zelkoran.beg", kOpenReadWriteDenyNone, h), kDosAccessDenied);
  // Asks for read and write like the call before, but settles for reading when writing is refused.
  // The handle is then a read-only one, as the failed Write shows.
  ASSERT_EQ(dos().OpenToRead("C:\\BBS\\zelkoran.beg", kOpenReadWriteDenyNone, h), kDosOk);
  char buf[8];
  std::size_t n = 0;
  EXPECT_EQ(dos().Read(h, buf, 8, n), kDosOk);
  EXPECT_EQ(std::string(buf, n), "greeting");
  EXPECT_EQ(dos().Write(h, "x", 1, n), kDosAccessDenied);  // opened for reading only
  EXPECT_EQ(dos().Close(h), kDosOk);
  EXPECT_EQ(dos().openCount(), 0);

  // Another account's 0644 file (root's, read by nobody): the DOS rules stay
  // for files that are written.
  if (geteuid() != 0) return;
  Put("BBS/CONFIG.1", "config", 0644);
  int code = AsUnprivileged([&] {
    char rec[6];
    // OnlyReads declares that the record will not be written back, which permits the same fall
    // back to reading. Without it the requested mode has to be granted in full.
    int onlyReads = dos().ReadRecord("C:\\BBS\\CONFIG.1", kOpenReadWriteDenyNone, rec, 6, DosFiles::Use::OnlyReads);
    int writes = dos().ReadRecord("C:\\BBS\\CONFIG.1", kOpenReadWriteDenyNone, rec, 6);
    // Packs both results into the single exit code, the first in the upper four bits. The expected
    // value means that the first read worked and the second was denied.
    return onlyReads * 16 + writes;
  });
  EXPECT_EQ(code, kDosOk * 16 + kDosAccessDenied);
}

// Whatever stands under a file's name that is no regular file is refused at
// once, by every operation, with a note; nothing waits for a FIFO's writer.
TEST_F(DosFilesTest, OnlyRegularFilesAreOpened) {
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so
  // a plain open would hang the test.
  ASSERT_EQ(mkfifo(Host("BBS/FIFO.1").c_str(), 0666), 0);
  std::vector<std::string> notes;
  dos().SetNotice([&](std::string_view line) { notes.emplace_back(line); });
  struct Case {
    const char* what;
    std::function<int()> op;
  };
  uint16_t h = 0;
  char buf[4];
  const char* fifo = "C:\\BBS\\FIFO.1";
  const Case cases[] = {
      {"open to read", [&] { return dos().Open(fifo, kOpenRead, h); }},
      {"open to read and write", [&] { return dos().Open(fifo, kOpenReadWriteDenyNone, h); }},
      {"open a file only read", [&] { return dos().OpenToRead(fifo, kOpenReadWriteDenyNone, h); }},
      {"read a record", [&] { return dos().ReadRecord(fifo, kOpenReadWrite, buf, 4); }},
      {"create", [&] { return dos().Create(fifo, h); }},
      {"rewrite a record", [&] { return dos().WriteRecord(fifo, "x", 1); }},
      {"a device", [&] { return dos().Open("/dev/null", kOpenReadWrite, h); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case so that exactly one note per operation can be demanded. After the loop
    // notes[0] belongs to the last case, the device, and the check on "/dev/null" relies on that
    // order.
    notes.clear();
    EXPECT_EQ(c.op(), kDosAccessDenied);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("not a regular file"), std::string::npos) << notes[0];
  }
  EXPECT_NE(notes[0].find("/dev/null"), std::string::npos);
  EXPECT_TRUE(fs::is_fifo(Host("BBS/FIFO.1")));  // not replaced by the rewrite
  EXPECT_EQ(dos().openCount(), 0);
}

// A link planted under a written file's name by another user is not written
// through; reads follow it. (Root makes the other user's link.)
TEST_F(DosFilesTest, LinksOfAnotherUserAreNotWrittenThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  Put("BBS/passwd", "precious", 0644);
  auto plant = [&](const std::string& rel, const std::string& target) {
    fs::create_symlink(Host(target), Host(rel));
    // lchown changes the link itself; chown would follow it, and fail on the dangling one.
    ASSERT_EQ(lchown(Host(rel).c_str(), 65534, 65534), 0);
  };
  plant("Work/NODE.1", "BBS/passwd");
  plant("Work/SXCAP1.CAP", "BBS/passwd");
  plant("Work/NODE.2", "BBS/absent");  // dangling: a create would make the target
  std::vector<std::string> notes;
  dos().SetNotice([&](std::string_view line) { notes.emplace_back(line); });
  uint16_t h = 0;
  EXPECT_EQ(dos().WriteRecord("C:\\Work\\NODE.1", "owned", 5), kDosAccessDenied);
  EXPECT_EQ(dos().WriteRecord("C:\\Work\\NODE.2", "owned", 5), kDosAccessDenied);
  EXPECT_EQ(dos().Create("C:\\Work\\NODE.2", h), kDosAccessDenied);
  EXPECT_EQ(dos().Open("C:\\Work\\SXCAP1.CAP", kOpenReadWrite, h), kDosAccessDenied);
  EXPECT_EQ(dos().Create("C:\\Work\\SXCAP1.CAP", h), kDosAccessDenied);
  // One note for each of the five refused calls, in order, so notes[0] is about the first. It
  // names the link and its owner's uid.
  ASSERT_EQ(notes.size(), 5u);
  EXPECT_NE(notes[0].find(Host("Work/NODE.1")), std::string::npos) << notes[0];
  EXPECT_NE(notes[0].find("uid 65534"), std::string::npos) << notes[0];
  EXPECT_EQ(Get("BBS/passwd"), "precious");
  EXPECT_FALSE(fs::exists(Host("BBS/absent")));
  EXPECT_TRUE(fs::is_symlink(Host("Work/NODE.1")));

  char buf[8];
  EXPECT_EQ(dos().ReadRecord("C:\\Work\\NODE.1", kOpenRead, buf, 8), kDosOk);
  // Read and write access would be refused through this link, but OnlyReads lets the call fall
  // back to reading. "precious" fills the 8-byte record exactly.
  EXPECT_EQ(dos().ReadRecord("C:\\Work\\NODE.1", kOpenReadWrite, buf, 8, DosFiles::Use::OnlyReads), kDosOk);
  EXPECT_EQ(dos().openCount(), 0);
}

TEST_F(DosFilesTest, StaleTemporariesOfARecordAreRemoved) {
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  // Until it is reaped, the finished child remains as a zombie and its pid still names a process.
  // After this call the pid stands for a writer that is gone.
  waitpid(dead, nullptr, 0);
  const std::string d = std::to_string(dead);
  const std::string me = std::to_string(getpid());
  Put("Work/NODE.1", "record");
  const std::set<std::string> kept = {
      "NODE.1",
      ".NODE.1." + me + ".0.tmp",   // a writer that runs
      ".NODE.1.1.0.tmp",            // another user's running process
      ".NODE.12." + d + ".0.tmp",   // another record's
      ".NODE.1.x.0.tmp",            // no writer named
      ".NODE.1." + d + ".0.txt",
  };
  for (const std::string& n : kept) Put("Work/" + n, "t");
  // A temporary is named after its record, its writer's pid and a number. It is stale only if the
  // record matches, in any case, and no process has that pid; the number does not matter.
  Put("Work/.NODE.1." + d + ".0.tmp", "t");
  Put("Work/.node.1." + d + ".7.tmp", "t");  // another spelling of the name
  EXPECT_EQ(dos().RemoveStaleTemporaries("C:\\WORK\\Node.1"), 2);
  EXPECT_EQ(Entries("Work"), kept);
  // A directory that does not exist counts as nothing removed, not as an error.
  EXPECT_EQ(dos().RemoveStaleTemporaries("C:\\NOPE\\NODE.1"), 0);
}

// What a failed call leaves for the run-time error's report: the
// operation, the host path (as the name maps) and how it failed.
TEST_F(DosFilesTest, AFailedCallIsNotedWithItsOperationAndHostPath) {
  Put("BBS/LOCKED.1", "locked", 0444);
  char buf[16] = {};
  uint16_t h = 0;
  struct Case {
    const char* name;
    std::function<int()> call;
    int code;
    std::string operation, path, detail;
  };
  // The path is the host path if the name could be mapped. Where the drive or directory is missing
  // there is none, and the DOS name is reported as it was given.
  const std::vector<Case> cases = {
      {"short record", [&] { return dos().ReadRecord("c:\\bbs\\config.1", kOpenReadWrite, buf, 9); },
       kDiskReadError, "reading", Host("BBS/CONFIG.1"), "6 of 9 bytes"},
      {"missing file", [&] { return dos().ReadRecord("C:\\BBS\\SXDOOR.1", kOpenReadWrite, buf, 9); },
       kDosFileNotFound, "opening", Host("BBS/SXDOOR.1"), "file not found"},
      {"no such drive", [&] { return dos().Open("Q:\\X", kOpenRead, h); }, kDosPathNotFound, "opening", "Q:\\X",
       "path not found"},
      {"read-only record", [&] { return dos().WriteRecord("C:\\BBS\\LOCKED.1", "x", 1); }, kDosAccessDenied,
       "writing", Host("BBS/LOCKED.1"), "access denied"},
      {"create in a missing directory", [&] { return dos().Create("C:\\NOPE\\A.CAP", h); }, kDosPathNotFound,
       "creating", "C:\\NOPE\\A.CAP", "path not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.call(), c.code);
    // Taking the failure also clears it, so the same failure is not reported twice.
    DosFailure f = dos().TakeFailure();
    EXPECT_EQ(f.code, c.code);
    EXPECT_EQ(f.operation, c.operation);
    EXPECT_EQ(f.path, c.path);
    EXPECT_EQ(f.detail, c.detail);
    EXPECT_EQ(dos().lastFailure().code, kDosOk);  // taken
  }
  // A call that succeeds leaves the last failure alone.
  ASSERT_EQ(dos().Open("Q:\\X", kOpenRead, h), kDosPathNotFound);
  ASSERT_EQ(dos().ReadRecord("C:\\BBS\\CONFIG.1", kOpenReadWrite, buf, 6), kDosOk);
  // Still the failed open of Q:\X, not the read that followed it. A caller has to look at the
  // result of its own call before using this record.
  EXPECT_EQ(dos().lastFailure().operation, "opening");
}

TEST_F(DosFilesTest, DescriptorsAreCloseOnExecAndNeverLeak) {
  int before = OpenFds();
  char buf[8];
  uint16_t h = 0;
  // Each round goes through a short read, a good read, a good write, a write that fails after one
  // byte and a refused open. A descriptor lost on any of these routes would raise the count below.
  for (int i = 0; i < 3; ++i) {
    dos().ReadRecord("C:\\BBS\\CONFIG.1", kOpenReadWrite, buf, 8);  // short
    dos().ReadRecord("C:\\BBS\\CONFIG.1", kOpenReadWrite, buf, 6);
    dos().WriteRecord("C:\\BBS\\CONFIG.1", "config", 6);
    dos().set_write_limit_for_tests(1);
    dos().WriteRecord("C:\\BBS\\CONFIG.1", "config", 6);
    dos().set_write_limit_for_tests(-1);
    dos().Open("C:\\BBS", kOpenRead, h);
  }
  EXPECT_EQ(OpenFds(), before);

  ASSERT_EQ(dos().Open("C:\\BBS\\CONFIG.1", kOpenRead, h), kDosOk);
  int flagged = 0;
  for (auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // Each entry under /proc/self/fd links to the file it has open, which picks out the one for
    // CONFIG.1. The error code keeps an entry that cannot be read from throwing.
    if (fs::read_symlink(e.path(), ec) != fs::path(Host("BBS/CONFIG.1"))) continue;
    int fd = std::stoi(e.path().filename().string());
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    ++flagged;
  }
  // Makes sure that the loop found the descriptor and the flag was really tested.
  EXPECT_EQ(flagged, 1);
  {
    // This lookup gives the same root for whatever name it is asked, so C: is mapped here too.
    DosFiles other([this](std::string_view) { return root_; });
    ASSERT_EQ(other.Open("C:\\BBS\\CONFIG.1", kOpenRead, h), kDosOk);
  }  // its destructor closes what is still open
  // The one extra descriptor is the file that dos() opened above and still holds. h was
  // overwritten by the second open, but that closes nothing.
  EXPECT_EQ(OpenFds(), before + 1);
}

}  // namespace
}  // namespace zk::pc
