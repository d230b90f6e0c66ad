#include "host/console/console_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/manual_pc.h"

namespace zk::host {
namespace {

using nlohmann::json;

// A run directory of the test's own.
class RunDir {
 public:
  RunDir() {
    char tmpl[] = "/tmp/zk-console-XXXXXX";
    parent_ = mkdtemp(tmpl);
    dir_ = parent_ + "/run";
  }
  ~RunDir() { std::filesystem::remove_all(parent_); }
  const std::string& dir() const { return dir_; }

 private:
  std::string parent_, dir_;
};

// A console on the server's socket, read line by line.
class Console {
 public:
  explicit Console(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Console() { close(fd_); }
  bool connected() const { return connected_; }
  void Send(const json& j) {
    std::string s = j.dump() + "\n";
    ASSERT_EQ(send(fd_, s.data(), s.size(), 0), static_cast<ssize_t>(s.size()));
  }
  std::vector<json> Take() {
    char buf[65536];
    ssize_t n;
    while ((n = recv(fd_, buf, sizeof buf, 0)) > 0) reader_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    std::vector<json> out;
    std::string line;
    while (reader_.Next(line)) out.push_back(json::parse(line));
    return out;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
  bool connected_ = false;
  console::LineReader reader_;
};

std::vector<json> OfType(const std::vector<json>& ms, const std::string& type) {
  std::vector<json> out;
  for (auto& m : ms)
    if (m["type"] == type) out.push_back(m);
  return out;
}

struct Fixture {
  RunDir run;
  pc::Pc pc{[this] {
    pc::PcOptions o = pc::ManualOptions();
    o.environment[console::kRunDirVariable] = run.dir();
    return o;
  }()};
  std::string error;
  std::unique_ptr<ConsoleServer> server = ConsoleServer::Open(pc, 3, error);
  void Serve() {
    pc.manualClock()->AdvanceNs(50'000'000);
    pc.Service(true);  // the host loop: the sockets found ready, then the server's pump
    server->BeforeSleep();
  }
};

TEST(ConsoleServer, SocketInAPrivateDirectoryHelloStatusAndEvents) {
  Fixture f;
  ASSERT_TRUE(f.server) << f.error;
  struct stat st {};
  ASSERT_EQ(stat(f.run.dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((f.run.dir() + "/node3.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  f.server->set_status_source([] { return ConsoleStatus{"J\x94rg", 600}; });
  Console c(f.server->path());
  ASSERT_TRUE(c.connected());
  f.Serve();
  auto ms = c.Take();
  ASSERT_GE(ms.size(), 2u);
  EXPECT_EQ(ms[0]["type"], "hello");
  EXPECT_EQ(ms[0]["version"], console::kProtocolVersion);
  EXPECT_EQ(ms[1]["type"], "status");
  EXPECT_EQ(ms[1]["caller"], "J\u00f6rg");  // code page 437 as UTF-8
  EXPECT_EQ(ms[1]["activity"], "waiting");
  EXPECT_EQ(ms[1]["secondsLeft"], 600);

  f.server->OnRunEvent({pc::RunEvent::Kind::PageStarted, "J\x94rg", "help", 7});
  ms = c.Take();
  auto events = OfType(ms, "event");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event"], "page-started");
  EXPECT_EQ(events[0]["reason"], "help");
  EXPECT_EQ(events[0]["pageSeconds"], 7);
  EXPECT_EQ(OfType(ms, "status").at(0)["activity"], "paging");
}

TEST(ConsoleServer, AttachGivesTheWholeScreenThenTheRowsThatChanged) {
  Fixture f;
  ASSERT_TRUE(f.server) << f.error;
  Console c(f.server->path());
  f.Serve();
  c.Take();
  c.Send({{"type", "attach"}});
  f.Serve();
  auto frames = OfType(c.Take(), "screen");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]["full"], true);
  EXPECT_EQ(frames[0]["lines"].size(), 25u);

  f.pc.screen().Poke(pc::kColourSegment, static_cast<uint16_t>(pc::ScreenMemory::Offset(5, 1)), 'Z');
  f.pc.screen().Poke(pc::kColourSegment, static_cast<uint16_t>(pc::ScreenMemory::Offset(5, 1) + 1), 0x1E);
  f.Serve();
  frames = OfType(c.Take(), "screen");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]["full"], false);
  ASSERT_EQ(frames[0]["lines"].size(), 1u);
  EXPECT_EQ(frames[0]["lines"][0][0], 4);  // row 5, from 0
  ScreenImage image;
  ASSERT_TRUE(console::DecodeRow(frames[0]["lines"][0][1].get<std::string>(), image, 4));
  EXPECT_EQ(image.Cell(4, 0), 0x1E00 | 'Z');
}

TEST(ConsoleServer, KeysOfAnAttachedConsoleOnlyAndNeverPastTheKeyBuffer) {
  struct Case {
    const char* what;
    json attach;  // null: not attached
    std::size_t keys;
  };
  const Case cases[] = {
      {"not attached", nullptr, 0},
      {"read-only", {{"type", "attach"}, {"readOnly", true}}, 0},
      {"attached", {{"type", "attach"}}, 3},
  };
  for (const Case& k : cases) {
    Fixture f;
    ASSERT_TRUE(f.server) << f.error;
    Console c(f.server->path());
    f.Serve();
    if (!k.attach.is_null()) c.Send(k.attach);
    c.Send({{"type", "keys"}, {"data", console::Base64Encode("ab\r")}});
    f.Serve();
    EXPECT_EQ(f.pc.keyboard().size(), k.keys) << k.what;
  }
  // A paste longer than the BIOS buffer waits for room.
  Fixture f;
  Console c(f.server->path());
  f.Serve();
  c.Send({{"type", "attach"}});
  c.Send({{"type", "keys"}, {"data", console::Base64Encode(std::string(1000, 'x'))}});
  f.Serve();
  EXPECT_EQ(f.pc.keyboard().size(), pc::Keyboard::kCapacity);
  int taken = 0;
  for (int pass = 0; pass < 10 && taken < 1000; ++pass) {
    while (f.pc.keyboard().Available()) {
      f.pc.keyboard().Read();
      ++taken;
    }
    f.Serve();
  }
  EXPECT_EQ(taken, 1000);
}

TEST(ConsoleServer, AConsoleThatFallsBehindNeverHoldsTheRunAndCatchesUpWithAWholeScreen) {
  Fixture f;
  ASSERT_TRUE(f.server) << f.error;
  Console slow(f.server->path());
  int small = 4096;
  setsockopt(slow.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  f.Serve();
  slow.Send({{"type", "attach"}, {"sound", true}});
  f.Serve();
  std::vector<int16_t> noise(2205);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<int16_t>(i * 7919);
  // Ten minutes of a changing screen and sound that nobody reads: every
  // call returns at once, and what waits for the console stays bounded.
  for (int i = 0; i < 12000; ++i) {
    f.pc.screen().Poke(pc::kColourSegment, static_cast<uint16_t>(2 * (i % 2000)), static_cast<uint8_t>(i));
    f.server->AddSamples(noise.data(), noise.size(), 44100);
    f.Serve();
  }
  Console fresh(f.server->path());
  f.Serve();
  EXPECT_FALSE(OfType(fresh.Take(), "hello").empty());  // still serving
  std::size_t fullFrames = 0, messages = 0;
  for (int pass = 0; pass < 200; ++pass) {
    auto ms = slow.Take();
    messages += ms.size();
    for (auto& m : OfType(ms, "screen")) fullFrames += m["full"] == true;
    f.Serve();
  }
  EXPECT_LT(messages, 2000u);  // what was held back was dropped, not queued
  EXPECT_GE(fullFrames, 2u);   // the first, and the one after catching up
}

TEST(ConsoleServer, AStaleSocketIsReplacedAndALiveOneIsLeftAlone) {
  RunDir run;
  pc::PcOptions o = pc::ManualOptions();
  o.environment[console::kRunDirVariable] = run.dir();
  pc::Pc pc(std::move(o));
  std::string error;
  {
    auto first = ConsoleServer::Open(pc, 1, error);
    ASSERT_TRUE(first) << error;
    auto second = ConsoleServer::Open(pc, 1, error);
    EXPECT_FALSE(second);
    EXPECT_NE(error.find("another run already serves"), std::string::npos) << error;
    // A killed run leaves its socket file behind; no one listens on it.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s/node2.sock", run.dir().c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(fd);
  }
  auto again = ConsoleServer::Open(pc, 2, error);
  EXPECT_TRUE(again) << error;
}

TEST(ConsoleProtocol, NamesPathsRowsAndLines) {
  auto env = [](std::map<std::string, std::string> m) {
    return [m](const char* k) {
      auto it = m.find(k);
      return it == m.end() ? std::string() : it->second;
    };
  };
  EXPECT_EQ(console::RunDirectory(env({{"ZELKORAN_RUN_DIR", "/srv/run"}, {"XDG_RUNTIME_DIR", "/x"}}), 5), "/srv/run");
  EXPECT_EQ(console::RunDirectory(env({{"XDG_RUNTIME_DIR", "/run/user/5"}}), 5), "/run/user/5/zelkoran");
  EXPECT_EQ(console::RunDirectory(env({}), 5), "/tmp/zelkoran-5");
  for (auto [name, node] : std::vector<std::pair<std::string, int>>{
           {"node1.sock", 1}, {"node255.sock", 255}, {"node0.sock", 0}, {"node256.sock", 0}, {"node.sock", 0},
           {"nodeX.sock", 0}, {"node1.sock.tmp", 0}, {"node0012.sock", 0}})
    EXPECT_EQ(console::NodeOfSocketName(name), node) << name;

  for (const std::string& s : std::vector<std::string>{"", "a", "ab", "abc", std::string("\0\xff\x80", 3)}) {
    std::string back;
    ASSERT_TRUE(console::Base64Decode(console::Base64Encode(s), back));
    EXPECT_EQ(back, s);
  }
  std::string junk;
  EXPECT_FALSE(console::Base64Decode("ab!d", junk));

  console::LineReader r;
  ASSERT_TRUE(r.Feed("one\ntw"));
  std::string line;
  ASSERT_TRUE(r.Next(line));
  EXPECT_EQ(line, "one");
  EXPECT_FALSE(r.Next(line));
  ASSERT_TRUE(r.Feed("o\n"));
  ASSERT_TRUE(r.Next(line));
  EXPECT_EQ(line, "two");
  EXPECT_FALSE(r.Feed(std::string(console::kMaxLineBytes + 1, 'x')));  // no end in sight: the peer is cut off

  ScreenImage image;
  EXPECT_FALSE(console::DecodeRow("12", image, 0));
  EXPECT_FALSE(console::DecodeRow(std::string(320, 'g'), image, 0));
}

}  // namespace
}  // namespace zk::host
