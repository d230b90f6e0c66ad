// The door's side of the console protocol with a run behind it: a console
// on the run's socket sends the input's lines (anything: wrong types, huge
// numbers, half messages, floods of keys) while the run's key loop takes
// what reaches the keyboard. Every line the door sends back must decode;
// no crash, no leak, no exception.
//
// Input: lines of what the console sends; a line "~" is a pause in which
// the door serves and the key loop runs a few passes.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_input.h"
#include "host/console/console_server.h"
#include "support/run_fixture.h"
#include "term/key_loop.h"

namespace {

constexpr int kPassesPerPause = 4;

// The process's run directory, below a directory made once and removed at
// exit (its name kept where exit handlers can still read it).
char gParent[] = "/tmp/zk-fuzz-console-XXXXXX";

const std::string& RunDir() {
  static const std::string dir = [] {
    if (!::mkdtemp(gParent)) std::abort();
    std::atexit([] { std::filesystem::remove_all(gParent); });
    return std::string(gParent) + "/run";
  }();
  return dir;
}

class Console {
 public:
  explicit Console(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  }
  ~Console() { ::close(fd_); }
  void Send(std::string_view line) {
    std::string s(line);
    s += '\n';
    [[maybe_unused]] ssize_t w = ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
  }
  // What the door sent: every whole line must be one of its messages.
  void Check() {
    char buf[65536];
    ssize_t n;
    while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0) reader_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    std::string line;
    while (reader_.Next(line)) {
      zk::host::console::DoorMessage m;
      zk::host::console::DecodeError error;
      if (!zk::host::console::Decode(line, m, error)) std::abort();
    }
  }

 private:
  int fd_ = -1;
  zk::host::console::LineReader reader_;
};

void Serve(zk::test::RunFixture& f, Console& console) {
  for (int pass = 0; pass < kPassesPerPause; ++pass) {
    f.clock().AdvanceNs(40'000'000);
    f.pc().Service(true);  // the host loop's pass
    f.pc().loop().BeforeSleep();
    f.pc().NoteActivity();
    f.run().term.QuietUntilTick = zk::kNoQuietTick;
    zk::GetKey(f.run());
  }
  console.Check();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  zk::test::RunOptions o;
  o.remote = true;
  o.environment[zk::host::console::kRunDirVariable] = RunDir();
  zk::test::RunFixture f(o);
  std::string error;
  auto server = zk::host::ConsoleServer::Open(f.pc(), 1, error);
  if (!server) std::abort();
  server->set_status_source([] { return zk::host::ConsoleStatus{"Fuzz", 60}; });
  f.run().events.Add(server.get());
  Console console(server->path());
  zk::fuzz::Input in(data, size);
  zk::fuzz::UntilHalt([&] {
    while (!in.empty()) {
      const std::string_view line = in.Part('\n');
      if (line == "~") Serve(f, console);
      else console.Send(line);
    }
    Serve(f, console);
  });
  f.run().events.Remove(server.get());
  return 0;
}
