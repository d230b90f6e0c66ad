/*
 * Checks that a lock file admits one holder at a time, gives that holder's process id to whoever
 * is refused, and is free again once the holder lets go or dies. The rival is a second lock object
 * in this process or a forked child.
 */
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace zk::pc {
namespace {

// The process id in the name keeps test runs going on at the same time off each other's file.
std::string TempLockPath() {
  return (std::filesystem::temp_directory_path() / ("zk-lock-" + std::to_string(getpid()) + ".lock"))
      .string();
}

TEST(FileLock, OneHolderAtATimeWhoIsNamed) {
  const std::string path = TempLockPath();
  std::filesystem::remove(path);
  EXPECT_FALSE(FileLockHeld(path));  // no file: nobody
  long holder = 0;
  std::string err;
  {
    FileLock first;
    ASSERT_EQ(first.Take(path, holder, err), FileLock::Result::Taken) << err;
    EXPECT_TRUE(FileLockHeld(path));
    FileLock second;  // another open description, even in this process
    EXPECT_EQ(second.Take(path, holder, err), FileLock::Result::InUse);
    EXPECT_EQ(holder, getpid());
    EXPECT_FALSE(second.held());
  }
  EXPECT_FALSE(FileLockHeld(path));  // gone with its holder; the file stays
  EXPECT_TRUE(std::filesystem::exists(path));
  std::filesystem::remove(path);
}

TEST(FileLock, AProcessKilledOutrightLeavesNothingThatStopsTheNext) {
  const std::string path = TempLockPath();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileLock lock;
    long h = 0;
    std::string e;
    char c = lock.Take(path, h, e) == FileLock::Result::Taken ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  // The read blocks until the child has tried the lock and sent its result, so the parent's own
  // first try cannot come too early.
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  long holder = 0;
  std::string err;
  FileLock mine;
  EXPECT_EQ(mine.Take(path, holder, err), FileLock::Result::InUse);
  EXPECT_EQ(holder, child);
  // SIGKILL lets no destructor run, so only the system can release the lock here. Waiting for the
  // child makes sure it has ended before the same object, refused a moment ago, tries again.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(mine.Take(path, holder, err), FileLock::Result::Taken) << err;
  close(ready[0]);
  close(ready[1]);
  std::filesystem::remove(path);
}

TEST(FileLock, AFileThatCannotBeMadeIsAFailureNamingIt) {
  FileLock lock;
  long holder = 0;
  std::string err;
  EXPECT_EQ(lock.Take("/nonexistent-dir/zelkoran.1.lock", holder, err), FileLock::Result::Failed);
  EXPECT_EQ(err, "/nonexistent-dir/zelkoran.1.lock: No such file or directory");
}

}  // namespace
}  // namespace zk::pc
