/*
 * Checks how the caller's line is chosen from the facts a package leaves behind, how closed
 * standard descriptors are filled, and how a Unix socket line carries bytes to and from an
 * emulated COM port. The choice tests open real descriptors, put two of them on standard input and
 * output for the length of one FindHandedOverLine call, and look at the outcome once the old ones
 * are back. The other two need a child process and a listening socket of their own.
 */
#include "host/line/hand_over.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/line/caller_lines.h"
#include "host/line/line_stream.h"

namespace zk::host {
namespace {

// Standard input and output put on other files for the length of a test,
// and put back before anything is reported.
class StdioSwap {
 public:
  // The copies are taken before dup2, which closes whatever stands on its target number. The flush
  // sends text still buffered for the real output there first; later it would land in the test's
  // file.
  StdioSwap(int in, int out) : savedIn_(dup(STDIN_FILENO)), savedOut_(dup(STDOUT_FILENO)) {
    fflush(stdout);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
  }
  ~StdioSwap() {
    dup2(savedIn_, STDIN_FILENO);
    dup2(savedOut_, STDOUT_FILENO);
    close(savedIn_);
    close(savedOut_);
  }

 private:
  int savedIn_, savedOut_;
};

// Owns each descriptor it opens and closes them all at the end, so it must outlive every use of
// their numbers and must not be copied.
struct Fds {
  int socket[2] = {-1, -1};
  int pipe[2] = {-1, -1};
  int null = -1;
  int ptySlave = -1;  // a package's pty on standard input and output
  int ptyMaster = -1;
  Fds() {
    // These checks are EXPECT because gtest's ASSERT macros return from the function, which a
    // constructor does not allow.
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socket), 0);
    EXPECT_EQ(pipe2(pipe, O_CLOEXEC), 0);
    null = open("/dev/null", O_RDWR | O_CLOEXEC);
    ptyMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(ptyMaster, 0);
    EXPECT_EQ(grantpt(ptyMaster), 0);
    EXPECT_EQ(unlockpt(ptyMaster), 0);
    // The slave can be opened only after grantpt and unlockpt. O_NOCTTY keeps the pty from
    // becoming the test's controlling terminal.
    ptySlave = open(ptsname(ptyMaster), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~Fds() {
    for (int fd : {socket[0], socket[1], pipe[0], pipe[1], null, ptySlave, ptyMaster}) close(fd);
  }
};

struct Outcome {
  bool ok;
  HandedOver line;
  std::string error;
};

Outcome Find(const HandOverFacts& facts, int in, int out) {
  Outcome o;
  StdioSwap swap(in, out);
  o.ok = FindHandedOverLine(facts, o.line, o.error);
  return o;
}

TEST(HandOver, FindsTheCallerAsPackagesHandItOver) {
  Fds f;
  const std::string sock = std::to_string(f.socket[0]);
  const std::string pipeFd = std::to_string(f.pipe[0]);
  enum Stdio { kNull, kPipe, kPty };
  struct Case {
    const char* what;
    // In the rows below the values are the --line text, the DOOR_SOCKET_FD text, the drop file's
    // handle if it gave one, whether the drop file says local, and the console's path.
    HandOverFacts facts;
    Stdio stdio;
    bool ok;
    bool local;
    std::string specOrError;
  };
  // The rows fix an order of preference. A handle that is a socket beats pipes on stdio and even a
  // local drop file, but loses to a pty on stdio when the caller is remote. A bad DOOR_SOCKET_FD
  // is reported by itself, while the later candidates are listed together in one error. The last
  // row counts on descriptor 99 not being open in the test process.
  const Case cases[] = {
      {"--line wins", {"unix:/run/x", sock, f.socket[0], true, ""}, kPty, true, false, "unix:/run/x"},
      {"DOOR_SOCKET_FD", {"", sock, std::nullopt, false, ""}, kNull, true, false, "fd:" + sock},
      {"DOOR_SOCKET_FD not a number",
       {"", "3x", std::nullopt, false, ""},
       kNull,
       false,
       false,
       "DOOR_SOCKET_FD: \"3x\" is not a descriptor number"},
      {"DOOR_SOCKET_FD not a socket",
       {"", pipeFd, std::nullopt, false, ""},
       kNull,
       false,
       false,
       "DOOR_SOCKET_FD: descriptor " + pipeFd + " is not an open socket"},
      // Line 1 says local, line 2 holds a real socket: the socket it is.
      {"socket handle, comm type 0", {"", "", f.socket[0], true, ""}, kNull, true, false, "fd:" + sock},
      // A package relaying a pty that also left the caller's socket open.
      {"pty on stdio, socket on line 2", {"", "", f.socket[0], false, ""}, kPty, true, false, "stdio"},
      {"pipes on stdio, socket on line 2",
       {"", "", f.socket[0], false, ""},
       kPipe,
       true,
       false,
       "fd:" + sock},
      {"handle not a socket, stdio usable", {"", "", f.pipe[0], false, ""}, kPipe, true, false, "stdio"},
      {"comm type 2, -1, pty", {"", "", -1, false, ""}, kPty, true, false, "stdio"},
      // Local means local: the terminal the door was started on is the sysop's.
      {"comm type 0, -1, pty", {"", "", -1, true, ""}, kPty, true, true, ""},
      {"comm type 0, stdio on /dev/null", {"", "", -1, true, ""}, kNull, true, true, ""},
      {"DOOR.SYS COM0:", {"", "", std::nullopt, true, ""}, kPipe, true, true, ""},
      {"DOOR.SYS COM1:, stdio usable", {"", "", std::nullopt, false, ""}, kPipe, true, false, "stdio"},
      {"DORINFO COM2, stdio on /dev/null",
       {"", "", std::nullopt, false, ""},
       kNull,
       false,
       false,
       "no caller's line: standard input and output are not a caller's line (give --line)"},
      {"nothing usable",
       {"", "", 99, false, ""},
       kNull,
       false,
       false,
       "no caller's line: handle 99 is not an open socket, standard input and output are not a caller's line "
       "(give --line)"},
  };
  for (const Case& c : cases) {
    // A pipe runs one way, so input gets its read end and output its write end; the pty slave and
    // /dev/null serve for both.
    const int in = c.stdio == kNull ? f.null : c.stdio == kPipe ? f.pipe[0] : f.ptySlave;
    const int out = c.stdio == kNull ? f.null : c.stdio == kPipe ? f.pipe[1] : f.ptySlave;
    Outcome o = Find(c.facts, in, out);
    EXPECT_EQ(o.ok, c.ok) << c.what;
    EXPECT_EQ(o.line.local, c.local) << c.what;
    // One column serves both outcomes: the spec if a line was found, otherwise the full error
    // text. A local result has an empty spec.
    EXPECT_EQ(c.ok ? o.line.spec : o.error, c.specOrError) << c.what;
  }
}

TEST(HandOver, StdioThatIsTheSysopsConsoleIsNoCallerLine) {
  char name[] = "/tmp/zk-console-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  HandOverFacts facts;
  facts.localDropFile = true;
  facts.consolePath = name;
  Outcome o = Find(facts, fd, fd);
  // The file is removed only after Find, so that consolePath names an existing file during the
  // call.
  unlink(name);
  close(fd);
  EXPECT_TRUE(o.ok);
  EXPECT_TRUE(o.line.local);
}

TEST(HandOver, ClosedStandardDescriptorsAreFilledWithDevNull) {
  // In a child, as a package leaves it: standard error and input closed.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(STDIN_FILENO);
    close(STDERR_FILENO);
    FillClosedStandardDescriptors();
    struct stat err {
    }, in{}, null{};
    // For a device file st_rdev tells which device it is, so equal values show that both
    // descriptors stand on the null device, whatever they were opened as.
    bool ok = fstat(STDERR_FILENO, &err) == 0 && fstat(STDIN_FILENO, &in) == 0 &&
              stat("/dev/null", &null) == 0 && err.st_rdev == null.st_rdev && in.st_rdev == null.st_rdev &&
              S_ISCHR(err.st_mode);
    // A file opened now does not take a standard number.
    int fd = open("/dev/null", O_RDONLY);
    // open takes the lowest free number, so anything above 2 shows that 0, 1 and 2 are all in use.
    // _exit leaves without flushing the stdio buffers copied from the parent, which would
    // otherwise print gtest's pending output twice.
    _exit(ok && fd > STDERR_FILENO ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The exit status means something only after a normal exit, so a child killed by a signal fails
  // here too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(HandOver, UnixSocketLineCarriesBytesBothWays) {
  pc::PcOptions opts;
  // Time in this machine moves only through AdvanceNs, so the flush delay passes exactly when the
  // test says so.
  opts.clock = std::make_unique<pc::ManualClock>();
  opts.useProcessEnvironment = false;
  pc::Pc pc(std::move(opts));
  char dir[] = "/tmp/zk-unix-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/caller.sock";
  // Slot 0 is COM1, as the error text below and DefaultComBase(1) show; the other seven stay
  // empty.
  std::vector<std::string> values(8);
  values[0] = "unix:" + path;

  std::string err;
  // The socket file does not exist until bind, so this connection must fail. Only the start of the
  // message is compared, since the system's reason follows it.
  EXPECT_EQ(CallerLines::FromValues(pc, values, err), nullptr);  // nobody listening yet
  EXPECT_EQ(err.rfind("ZELKORAN_COM1: cannot connect to " + path + ": ", 0), 0u) << err;

  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path is 31 characters and a terminating zero, well within sun_path.
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  auto lines = CallerLines::FromValues(pc, values, err);
  ASSERT_TRUE(lines) << err;
  // The kernel completes the connection into the listen backlog, so one thread can connect in
  // FromValues first and accept afterwards.
  int far = accept(listener, nullptr, nullptr);
  ASSERT_GE(far, 0);

  const uint16_t b = DefaultComBase(1);
  pc.Out(b + pc::kUartThr, 'A');
  // The byte written to the port goes out once the flush delay has passed and Service has run.
  // Both must come before recv, which blocks until something arrives.
  pc.manualClock()->AdvanceNs(StreamLine::kFlushDelayNs);
  pc.Service(true);
  char got = 0;
  ASSERT_EQ(recv(far, &got, 1, 0), 1);
  EXPECT_EQ(got, 'A');
  ASSERT_EQ(send(far, "z", 1, 0), 1);
  // The bounded count makes a lost byte fail at the read below instead of hanging the test.
  for (int i = 0; i < 100 && !(pc.In(b + pc::kUartLsr) & pc::kLsrDataReady); ++i) {
    pc.manualClock()->AdvanceNs(StreamLine::kFlushDelayNs);
    pc.Service(true);
  }
  EXPECT_EQ(pc.In(b + pc::kUartRbr), 'z');
  lines.reset();
  close(far);
  close(listener);
  // rmdir removes only an empty directory, so the socket file goes first.
  unlink(path.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace zk::host
