/*
 * Runs a pseudo-terminal line against real descriptors: the test opens the link as a terminal
 * program would, passes bytes both ways, closes its end and expects carrier to drop. The second
 * case puts a plain file at the link's path and expects a refusal. Clock and loop are declared
 * before the line, so they outlive it.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "host/line/line_pty.h"

namespace zk::host {
namespace {

TEST(PtyLineTest, CarrierFollowsTheTerminalProgramsOpenEnd) {
  pc::ManualClock clock;
  pc::HostLoop loop(clock);
  std::string link = ::testing::TempDir() + "zk-pty-link-" + std::to_string(getpid());
  std::string err;
  auto line = CreatePty(loop, link, err);
  ASSERT_TRUE(line) << err;
  // readlink writes no terminator, so the buffer starts zeroed and one byte is held back; the text
  // ends properly whatever its length.
  char target[PATH_MAX] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), line->slaveName());
  EXPECT_FALSE(PtyPeerOpen(line->masterFd()));  // nobody there yet
  std::vector<pollfd> watched;
  loop.AppendWatched(watched);
  EXPECT_TRUE(watched.empty());  // a master without its other end only reports a hang-up

  // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process.
  int term = open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(term, 0);
  EXPECT_TRUE(PtyPeerOpen(line->masterFd()));
  line->TerminalConnected();
  EXPECT_TRUE(line->Dcd());
  EXPECT_TRUE(line->Dsr());
  EXPECT_TRUE(line->Cts());

  // Raw both ways: CR LF and 8-bit bytes arrive untouched.
  for (char c : std::string("A\r\n\xDB")) line->Transmit(static_cast<uint8_t>(c));
  line->Flush();
  pollfd p{term, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  char buf[16];
  // One read must give the four bytes: canonical input would stop at the line end, and a terminal
  // that maps CR to LF would change the text.
  ASSERT_EQ(read(term, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "A\r\n\xDB");
  ASSERT_EQ(write(term, "\r\x03", 2), 2);
  std::vector<pollfd> fds;
  loop.AppendWatched(fds);
  ASSERT_EQ(poll(fds.data(), fds.size(), 1000), 1);
  loop.DispatchWatched(fds.data(), fds.size());
  ASSERT_EQ(line->Available(), 2u);
  EXPECT_EQ(line->Peek(), '\r');

  close(term);  // the terminal program quits
  EXPECT_TRUE(loop.Pass(clock.NowNs()));
  EXPECT_FALSE(line->Dcd());

  line.reset();
  struct stat st {};
  EXPECT_NE(lstat(link.c_str(), &st), 0);  // the link goes with the line
}

TEST(PtyLineTest, RefusesToReplaceAFileThatIsNotALink) {
  pc::ManualClock clock;
  pc::HostLoop loop(clock);
  std::string path = ::testing::TempDir() + "zk-pty-file-" + std::to_string(getpid());
  int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string err;
  EXPECT_EQ(CreatePty(loop, path, err), nullptr);
  EXPECT_EQ(err, path + " exists and is not a symbolic link");
  unlink(path.c_str());
}

}  // namespace
}  // namespace zk::host
