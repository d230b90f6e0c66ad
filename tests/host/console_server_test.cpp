/*
 * Exercises the console server over a real Unix socket, and its protocol of JSON lines by itself.
 * A Console connects to the server's path, sends messages and takes the decoded replies, while
 * Fixture::Serve moves the manual clock and runs the host loop so that the server accepts
 * connections and reads input. The usual order is therefore open, connect, serve, take. The
 * ConsoleProtocol tests need no server: they encode, decode and check text directly.
 */
#include "host/console/console_server.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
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
  // mkdtemp makes the parent and fills in the X's of the writable array. The run directory inside
  // it does not exist yet, so the server has to create it, or a test makes it first with the mode
  // it wants to try.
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
  // The socket does not block, so Take can read until nothing is left. Connecting to a Unix socket
  // succeeds once the connection is queued at the listener, so connected() can be true before the
  // server has accepted anything.
  explicit Console(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Console() { close(fd_); }
  bool connected() const { return connected_; }
  void Send(const json& j) { SendLine(j.dump() + "\n"); }
  // Sends the text as it stands, which lets a test send lines that the JSON library would not
  // produce.
  void SendLine(const std::string& s) {
    ASSERT_EQ(send(fd_, s.data(), s.size(), 0), static_cast<ssize_t>(s.size()));
  }
  // What the door sent, each line decoded as the console tool decodes it.
  std::vector<console::DoorMessage> Take() {
    char buf[65536];
    ssize_t n;
    while ((n = recv(fd_, buf, sizeof buf, 0)) > 0) reader_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    // recv returns 0 when the server has closed the connection and -1 when nothing is waiting, so
    // only the former counts as closed. The flag is as old as the last Take.
    closed_ = n == 0;
    std::vector<console::DoorMessage> out;
    std::string line;
    // An unfinished line stays in reader_ and is completed by a later Take.
    while (reader_.Next(line)) {
      console::DoorMessage m;
      console::DecodeError error;
      EXPECT_TRUE(console::Decode(line, m, error)) << line << ": " << error.Describe();
      out.push_back(std::move(m));
    }
    return out;
  }
  bool closed() const { return closed_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
  console::LineReader reader_;
};

// Keeps the order of arrival, so at(0) on the result is the first message of that kind.
template <class M>
std::vector<M> OfType(const std::vector<console::DoorMessage>& ms) {
  std::vector<M> out;
  for (auto& m : ms)
    if (auto* x = std::get_if<M>(&m)) out.push_back(*x);
  return out;
}

// How many of the host loop's watched descriptors wait for events.
std::size_t WatchedFor(pc::Pc& pc, short events) {
  std::vector<pollfd> fds;
  pc.loop().AppendWatched(fds);
  // A descriptor counts when it waits for at least the events asked for: one that watches POLLIN
  // and POLLOUT counts for either.
  return static_cast<std::size_t>(
      std::count_if(fds.begin(), fds.end(), [events](const pollfd& p) { return (p.events & events) == events; }));
}

// The order of the members matters. The PC's options need the path from run, and Open needs the PC
// and an error string that is already constructed. Destruction runs the other way: the server goes
// first, then the PC, and the directory is removed last.
struct Fixture {
  RunDir run;
  pc::Pc pc{[this] {
    pc::PcOptions o = pc::ManualOptions();
    o.environment[console::kRunDirVariable] = run.dir();
    return o;
  }()};
  std::string error;
  // Null when opening failed, with the reason in error.
  std::unique_ptr<ConsoleServer> server = ConsoleServer::Open(pc, 3, error);
  void Serve() {
    pc.manualClock()->AdvanceNs(50'000'000);
    pc.Service(true);  // the host loop's pass: the sockets found ready, the timers due
    // Stands for the PC going to sleep. A test that needs a busy PC calls Service without it.
    pc.loop().BeforeSleep();
  }
};

TEST(ConsoleServer, SocketInAPrivateDirectoryHelloStatusAndEvents) {
  Fixture f;
  ASSERT_TRUE(f.server) << f.error;
  struct stat st {};
  ASSERT_EQ(stat(f.run.dir().c_str(), &st), 0);
  // With no group named, access is the owner's alone; a test further down names a group and
  // expects 0750.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((f.run.dir() + "/node3.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Set before the console is served, because the Status that follows the Hello is built from it.
  f.server->set_status_source([] { return ConsoleStatus{"J\x94rg", 600}; });
  Console c(f.server->path());
  ASSERT_TRUE(c.connected());
  f.Serve();
  auto ms = c.Take();
  ASSERT_GE(ms.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<console::Hello>(ms[0]));
  EXPECT_EQ(std::get<console::Hello>(ms[0]).version, console::kProtocolVersion);
  EXPECT_EQ(std::get<console::Hello>(ms[0]).node, 3);
  ASSERT_TRUE(std::holds_alternative<console::Status>(ms[1]));
  const auto& status = std::get<console::Status>(ms[1]);
  EXPECT_EQ(status.caller, "J\u00f6rg");  // code page 437 as UTF-8
  EXPECT_EQ(status.activity, console::Activity::Waiting);
  EXPECT_EQ(status.secondsLeft, 600);

  // The messages are taken without a Serve in between, so the event and the new status must be
  // sent from within this call.
  f.server->OnRunEvent({pc::RunEvent::Kind::PageStarted, "J\x94rg", "help", 7});
  ms = c.Take();
  auto events = OfType<console::Event>(ms);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, pc::RunEvent::Kind::PageStarted);
  EXPECT_EQ(events[0].reason, "help");
  EXPECT_EQ(events[0].pageSeconds, 7);
  EXPECT_EQ(OfType<console::Status>(ms).at(0).activity, console::Activity::Paging);
}

// The server waits on the loop for what it needs only: without a console
// the listening socket and no deadline; with one, its socket (for output
// only while some waits) and the status update once a second.
TEST(ConsoleServer, OnTheHostLoopOnlyWhatItWaitsFor) {
  Fixture f;
  ASSERT_TRUE(f.server) << f.error;
  EXPECT_EQ(WatchedFor(f.pc, POLLIN), 1u);
  EXPECT_EQ(f.pc.loop().NextDueNs(), pc::HostLoop::kNever);
  Console c(f.server->path());
  f.Serve();
  EXPECT_EQ(WatchedFor(f.pc, POLLIN), 2u);
  EXPECT_EQ(WatchedFor(f.pc, POLLOUT), 0u);
  const int64_t now = f.pc.clock().NowNs();
  // The deadline must lie ahead, or the loop would wake at once again and again, yet no further
  // away than one status interval.
  EXPECT_GT(f.pc.loop().NextDueNs(), now);
  EXPECT_LE(f.pc.loop().NextDueNs(), now + ConsoleServer::kStatusIntervalNs);
  c.Send({{"type", "attach"}});
  f.Serve();
  // Takes the whole screen sent on attaching out of the way, so the count below sees just the
  // frame for the new change.
  c.Take();
  // While the PC is busy (passes, no sleep) the changes go out at the frame rate.
  f.pc.screen().Poke(pc::kColourSegment, 0, 'B');
  f.pc.manualClock()->AdvanceNs(ConsoleServer::kFrameIntervalNs);
  f.pc.Service(true);
  EXPECT_EQ(OfType<console::Screen>(c.Take()).size(), 1u);
}

TEST(ConsoleServer, AttachGivesTheWholeScreenThenTheRowsThatChanged) {
  Fixture f;
  ASSERT_TRUE(f.server) << f.error;
  Console c(f.server->path());
  f.Serve();
  c.Take();
  c.Send({{"type", "attach"}});
  f.Serve();
  auto frames = OfType<console::Screen>(c.Take());
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].full);
  EXPECT_EQ(frames[0].lines.size(), 25u);

  // Offset counts rows and columns from 1. The byte at the offset is the character and the next
  // one its attribute, so these two writes make the cell 0x1E5A at row 4, column 0 of the image.
  f.pc.screen().Poke(pc::kColourSegment, static_cast<uint16_t>(pc::ScreenMemory::Offset(5, 1)), 'Z');
  f.pc.screen().Poke(pc::kColourSegment, static_cast<uint16_t>(pc::ScreenMemory::Offset(5, 1) + 1), 0x1E);
  f.Serve();
  frames = OfType<console::Screen>(c.Take());
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_FALSE(frames[0].full);
  // Two bytes changed, but in one row, so one line is sent.
  ASSERT_EQ(frames[0].lines.size(), 1u);
  EXPECT_EQ(frames[0].lines[0].row, 4);  // row 5, from 0
  ScreenImage image;
  ASSERT_TRUE(console::DecodeRow(frames[0].lines[0].cells, image, 4));
  EXPECT_EQ(image.Cell(4, 0), 0x1E00 | 'Z');
}

TEST(ConsoleServer, KeysOfAnAttachedConsoleOnlyAndNeverPastTheKeyBuffer) {
  struct Case {
    const char* what;
    json attach;  // null: not attached
    std::size_t keys;
  };
  // "ab\r" is three keys. They must reach the keyboard only for the console that attached without
  // readOnly.
  const Case cases[] = {
      {"not attached", nullptr, 0},
      {"read-only", {{"type", "attach"}, {"readOnly", true}}, 0},
      {"attached", {{"type", "attach"}}, 3},
  };
  // Each case has a PC of its own, since keys left in the buffer by one case would spoil the next
  // count.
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
  // Once the program has taken keys, the next sleep ends at once: the keys
  // that wait go in before the program looks again.
  f.pc.keyboard().Read();
  f.pc.loop().BeforeSleep();
  EXPECT_LE(f.pc.loop().NextDueNs(), f.pc.clock().NowNs());
  // Starts at 1 for the key read above. The limit on passes ends the loop if keys stop coming, so
  // a lost key shows as a wrong count and not as a hang.
  int taken = 1;
  for (int pass = 0; pass < 10 && taken < 1000; ++pass) {
    while (f.pc.keyboard().Available()) {
      f.pc.keyboard().Read();
      ++taken;
    }
    f.Serve();
  }
  EXPECT_EQ(taken, 1000);
}

TEST(ConsoleServer, AWrongMessageGetsOneErrorNamingItsFieldAndTheConsoleGoesOn) {
  struct Case {
    const char* line;
    const char* field;  // what the error names; nullptr: none
  };
  // The rows cover values of the wrong type, fields left out, text that is not Base64, a word that
  // does not fit in 16 bits (70000), one that is not whole, and unknown or absent types. The array
  // in the last row has no fields, so its error names none.
  const Case cases[] = {
      {R"({"type":"attach","readOnly":"yes"})", "readOnly"},
      {R"({"type":"attach","term":5})", "term"},
      {R"({"type":"attach","sound":[]})", "sound"},
      {R"({"type":"keys","data":7})", "data"},
      {R"({"type":"keys","data":"a!b"})", "data"},
      {R"({"type":"keys"})", "data"},
      {R"({"type":"key","word":"F1"})", "word"},
      {R"({"type":"key","word":70000})", "word"},
      {R"({"type":"key","word":1.5})", "word"},
      {R"({"type":"hello","version":"1"})", "version"},
      {R"({"type":"shutdown"})", "type"},
      {R"({"type":7})", "type"},
      {R"({"readOnly":true})", "type"},
      {R"([1,2])", nullptr},
  };
  Fixture f;
  ASSERT_TRUE(f.server) << f.error;
  f.server->set_status_source([] { return ConsoleStatus{"Ann", 60}; });
  Console c(f.server->path());
  f.Serve();
  c.Take();
  for (const Case& k : cases) {
    c.SendLine(std::string(k.line) + "\n");
    // The status request travels right behind the wrong line. One error and one status must come
    // back, which shows that the wrong line neither ended the connection nor swallowed the next
    // message.
    c.Send({{"type", "status"}});
    f.Serve();
    auto ms = c.Take();
    auto errors = OfType<console::Error>(ms);
    ASSERT_EQ(errors.size(), 1u) << k.line;
    EXPECT_EQ(errors[0].field.value_or(""), k.field ? k.field : "") << k.line << ": " << errors[0].message;
    EXPECT_EQ(OfType<console::Status>(ms).size(), 1u) << k.line;  // the console goes on
  }
  // A wrong message sets nothing: the console is still not attached.
  c.Send({{"type", "keys"}, {"data", console::Base64Encode("x")}});
  f.Serve();
  // The first three rows were attach messages with one wrong field. Had one of them taken effect
  // in part, this key would be in the buffer.
  EXPECT_EQ(f.pc.keyboard().size(), 0u);

  // A line that is not JSON ends that console only.
  Console other(f.server->path());
  // The line feed matters: it completes the line, so the server must judge it now instead of
  // waiting for the rest.
  c.SendLine("{\"type\":\"attach\",\n");
  f.Serve();
  f.Serve();
  EXPECT_EQ(OfType<console::Error>(c.Take()).size(), 1u);
  // closed() reports what the Take just above found, so the order of these two checks matters.
  EXPECT_TRUE(c.closed());
  other.Send({{"type", "status"}});
  f.Serve();
  EXPECT_FALSE(OfType<console::Status>(other.Take()).empty());
  EXPECT_FALSE(other.closed());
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
  // 2205 samples at 44100 a second are 50 ms of sound, exactly the time that one Serve adds. The
  // 12000 rounds below thus make 600 seconds.
  std::vector<int16_t> noise(2205);
  // The product is cut to 16 bits, so the samples swing widely: 0, 7919, 15838, 23757, 31676, then
  // 39595, which becomes -25941.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<int16_t>(i * 7919);
  // Ten minutes of a changing screen and sound that nobody reads: every
  // call returns at once, and what waits for the console stays bounded.
  for (int i = 0; i < 12000; ++i) {
    // The even offsets step through the 2000 character cells of an 80 by 25 screen and leave the
    // attributes alone. When a cell comes round again, i has grown by 2000, which changes its low
    // byte by 208, so each write really changes the screen.
    f.pc.screen().Poke(pc::kColourSegment, static_cast<uint16_t>(2 * (i % 2000)), static_cast<uint8_t>(i));
    f.server->AddSamples(noise.data(), noise.size(), 44100);
    f.Serve();
  }
  EXPECT_EQ(WatchedFor(f.pc, POLLOUT), 1u);  // the slow one's socket, until it takes what waits
  Console fresh(f.server->path());
  f.Serve();
  EXPECT_FALSE(OfType<console::Hello>(fresh.Take()).empty());  // still serving
  std::size_t fullFrames = 0, messages = 0;
  // Reading and serving alternate: each Take makes room in the socket, and the following Serve
  // lets the server fill it with what still waits.
  for (int pass = 0; pass < 200; ++pass) {
    auto ms = slow.Take();
    messages += ms.size();
    for (auto& m : OfType<console::Screen>(ms)) fullFrames += m.full;
    f.Serve();
  }
  // The loop above handed over 12000 blocks of sound, so a count below 2000 cannot come from a
  // queue that kept everything.
  EXPECT_LT(messages, 2000u);  // what was held back was dropped, not queued
  EXPECT_GE(fullFrames, 2u);   // the first, and the one after catching up
  EXPECT_EQ(WatchedFor(f.pc, POLLOUT), 0u);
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
    // The first server is still alive in this scope, so its socket answers and the second must
    // give way.
    auto second = ConsoleServer::Open(pc, 1, error);
    EXPECT_FALSE(second);
    EXPECT_NE(error.find("another run already serves"), std::string::npos) << error;
    // A killed run leaves its socket file behind; no one listens on it.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s/node2.sock", run.dir().c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Closing a bound socket does not remove its file. A connection to it is then refused, which
    // is how a file left behind differs from a socket in use.
    close(fd);
  }
  auto again = ConsoleServer::Open(pc, 2, error);
  EXPECT_TRUE(again) << error;
}

TEST(ConsoleServer, AGroupDirectoryOthersMayWriteIsRefused) {
  RunDir run;
  ASSERT_EQ(mkdir(run.dir().c_str(), 0700), 0);
  // The mode given to mkdir is cut down by the umask, 0777 becoming 0755 under a umask of 022, so
  // the wide mode is set by a chmod of its own.
  ASSERT_EQ(chmod(run.dir().c_str(), 0777), 0);
  pc::PcOptions o = pc::ManualOptions();
  o.environment[console::kRunDirVariable] = run.dir();
  // The group the test runs as, turned into its name because that is what the variable holds.
  o.environment[console::kGroupVariable] = getgrgid(getegid())->gr_name;
  pc::Pc pc(std::move(o));
  std::string error;
  EXPECT_FALSE(ConsoleServer::Open(pc, 1, error));
  EXPECT_NE(error.find("may be written by others"), std::string::npos) << error;
  ASSERT_EQ(chmod(run.dir().c_str(), 0770), 0);  // the group's to write: taken, and made 0750
  // The same PC and node are tried again, so the refusal above must not have left anything that
  // stands in the way.
  auto server = ConsoleServer::Open(pc, 1, error);
  ASSERT_TRUE(server) << error;
  struct stat st {};
  ASSERT_EQ(stat(run.dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST(ConsoleProtocol, EveryMessageComesBackAsItWent) {
  ScreenImage image;
  // Attribute 1Eh in the high byte and 'A' (41h) in the low one, so the encoded rows are not blank
  // throughout.
  image.cells[5] = 0x1E41;
  console::Screen screen;
  screen.full = true;
  screen.rows = 2;
  // Row 1 and column 79 are the last ones of a two-row screen and must still be accepted.
  screen.cursor = {1, 79, false, true};
  screen.lines = {{0, console::EncodeRow(image, 0)}, {1, console::EncodeRow(image, 1)}};
  console::Event page;
  page.event = pc::RunEvent::Kind::PageStarted;
  page.node = 4;
  page.caller = "J\u00f6rg";
  page.reason = "help";
  page.pageSeconds = 55;
  console::Sound sound;
  // The extremes of a 16-bit sample and zero. The vector is a temporary that lives until the end
  // of this statement, so its bytes must be taken within it.
  sound.samples = console::SampleBytes(std::vector<int16_t>{-32768, 0, 32767}.data(), 3);
  console::Status status;
  // The highest node number. The zero for secondsLeft further down must travel as a value and not
  // be mistaken for an absent one.
  status.node = 255;
  status.activity = console::Activity::Menu;
  status.secondsLeft = 0;
  console::Hello hello;
  hello.node = 1;
  hello.pid = 4242;
  const std::vector<console::DoorMessage> fromDoor = {hello, status, page, screen, sound, console::Bell{},
                                                      console::Error{"not allowed", "readOnly"}};
  // The index shows that the kind survived, and encoding the decoded message again must give the
  // same text, which compares the fields that are sent without comparing the structures.
  for (const auto& m : fromDoor) {
    const std::string line = console::Encode(m);
    ASSERT_EQ(line.back(), '\n');
    console::DoorMessage back;
    console::DecodeError error;
    ASSERT_TRUE(console::Decode(line, back, error)) << line << error.Describe();
    EXPECT_EQ(back.index(), m.index());
    EXPECT_EQ(console::Encode(back), line);
  }
  EXPECT_EQ(console::BytesToSamples(sound.samples), (std::vector<int16_t>{-32768, 0, 32767}));
  console::Attach attach;
  attach.readOnly = true;
  attach.term = "linux";
  // The Keys text holds an escape character, which JSON cannot carry raw, so it must survive the
  // encoding on the way out and back.
  const std::vector<console::ConsoleMessage> fromConsole = {console::Hello{}, attach, console::Detach{},
                                                            console::StatusRequest{}, console::Keys{"\x1b[A"},
                                                            console::Key{0x3B00}};
  for (const auto& m : fromConsole) {
    const std::string line = console::Encode(m);
    console::ConsoleMessage back;
    console::DecodeError error;
    ASSERT_TRUE(console::Decode(line, back, error)) << line << error.Describe();
    EXPECT_EQ(back.index(), m.index());
    EXPECT_EQ(console::Encode(back), line);
  }
}

TEST(ConsoleProtocol, WhatTheDoorSendsIsCheckedFieldByField) {
  // 80 cells of four hexadecimal digits each make the 320 characters of a valid row, so the case
  // that uses it fails on its row number alone.
  const std::string row(320, '0');
  struct Case {
    std::string line;
    console::DecodeError::Kind kind;
    const char* field;
  };
  using K = console::DecodeError::Kind;
  const Case cases[] = {
      {"{\"type\":\"status\",\"node\":1,\"activity\":\"dancing\"}", K::BadField, "activity"},
      {"{\"type\":\"status\",\"node\":0,\"activity\":\"chat\"}", K::BadField, "node"},
      {"{\"type\":\"status\",\"activity\":\"chat\"}", K::BadField, "node"},
      {"{\"type\":\"status\",\"node\":1,\"activity\":\"chat\",\"secondsLeft\":-2}", K::BadField, "secondsLeft"},
      {"{\"type\":\"status\",\"node\":1,\"activity\":\"chat\",\"caller\":\"" + std::string(5000, 'x') + "\"}",
       K::BadField, "caller"},
      {"{\"type\":\"event\",\"event\":\"page-started\",\"node\":1,\"exitCode\":300}", K::BadField, "exitCode"},
      {"{\"type\":\"screen\",\"rows\":25,\"lines\":[[25,\"" + row + "\"]]}", K::BadField, "lines[0]"},
      {"{\"type\":\"screen\",\"rows\":25,\"lines\":[[0,\"zz\"]]}", K::BadField, "lines[0]"},
      {"{\"type\":\"screen\",\"rows\":25,\"lines\":[],\"cursor\":{\"row\":0,\"col\":80}}", K::BadField,
       "cursor.col"},
      {"{\"type\":\"screen\",\"rows\":51,\"lines\":[]}", K::BadField, "rows"},
      {"{\"type\":\"screen\",\"rows\":25,\"cols\":132,\"lines\":[]}", K::BadField, "cols"},
      {"{\"type\":\"sound\",\"rate\":44100,\"samples\":\"AA==\"}", K::BadField, "samples"},
      {"{\"type\":\"hello\",\"version\":1,\"node\":\"3\"}", K::BadField, "node"},
      {"{\"type\":\"error\"}", K::BadField, "message"},
      {"{\"type\":\"keys\",\"data\":\"\"}", K::UnknownType, "type"},  // a console's message, not the door's
      {"{\"type\":\"status\"", K::NotJson, ""},
      {"null", K::BadMessage, ""},
  };
  for (const Case& k : cases) {
    console::DoorMessage m;
    console::DecodeError error;
    // The text shown on failure is cut to 80 characters, as one of the lines carries a name of
    // 5000.
    EXPECT_FALSE(console::Decode(k.line, m, error)) << k.line.substr(0, 80);
    EXPECT_EQ(error.kind, k.kind) << k.line.substr(0, 80);
    EXPECT_EQ(error.field, k.field) << k.line.substr(0, 80) << ": " << error.Describe();
  }
  console::DecodeError error;
  console::ConsoleMessage m;
  console::Decode(R"({"type":"attach","readOnly":"yes"})", m, error);
  EXPECT_EQ(error.Describe(), "attach: readOnly must be true or false");
}

TEST(ConsoleProtocol, PeerTextIsPrintedWithItsControlsVisible) {
  // A control character appears as a caret and the character 64 places higher, so 1Bh is ^[ and
  // 07h is ^G, while 7Fh is ^?. Bytes that do not form valid UTF-8 are shown one by one in
  // hexadecimal, and printable text beyond ASCII passes unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"Ann", "Ann"},
      {"J\u00f6rg \u2603", "J\u00f6rg \u2603"},
      {"\x1b[2J\x1b]0;owned\x07", "^[[2J^[]0;owned^G"},
      {"a\rb\nc\x7f", "a^Mb^Jc^?"},
      {"\u009b2J", "<U+009B>2J"},       // the one-byte CSI, as UTF-8
      {"\x9b" "2J\xff", "<9B>2J<FF>"},    // bytes that are not UTF-8
      {"\xc0\xaf\xed\xa0\x80", "<C0><AF><ED><A0><80>"},  // overlong, surrogate
  };
  for (auto& [in, out] : cases) EXPECT_EQ(console::Visible(in), out) << in;
}

TEST(ConsoleProtocol, NamesPathsRowsAndLines) {
  // Stands in for the process environment. The returned function holds its own copy of the map, so
  // it may outlive the argument, and a name that is not in the map gives an empty string.
  auto env = [](std::map<std::string, std::string> m) {
    return [m](const char* k) {
      auto it = m.find(k);
      return it == m.end() ? std::string() : it->second;
    };
  };
  // The order of preference: the program's own variable as it stands, then the user's runtime
  // directory with a subdirectory added, then a directory under /tmp with the user number, here 5,
  // in its name.
  EXPECT_EQ(console::RunDirectory(env({{"ZELKORAN_RUN_DIR", "/srv/run"}, {"XDG_RUNTIME_DIR", "/x"}}), 5), "/srv/run");
  EXPECT_EQ(console::RunDirectory(env({{"XDG_RUNTIME_DIR", "/run/user/5"}}), 5), "/run/user/5/zelkoran");
  EXPECT_EQ(console::RunDirectory(env({}), 5), "/tmp/zelkoran-5");
  // 0 means that the name is no node's socket. Numbers run from 1 to 255, nothing may follow
  // .sock, and node0012 is refused although 12 is in range.
  for (auto [name, node] : std::vector<std::pair<std::string, int>>{
           {"node1.sock", 1}, {"node255.sock", 255}, {"node0.sock", 0}, {"node256.sock", 0}, {"node.sock", 0},
           {"nodeX.sock", 0}, {"node1.sock.tmp", 0}, {"node0012.sock", 0}})
    EXPECT_EQ(console::NodeOfSocketName(name), node) << name;

  // Lengths 0 to 3 go through each kind of padding: "a" ends in two equals signs, "ab" in one and
  // "abc" in none. The last string adds a zero byte and bytes above 7Fh.
  for (const std::string& s : std::vector<std::string>{"", "a", "ab", "abc", std::string("\0\xff\x80", 3)}) {
    std::string back;
    ASSERT_TRUE(console::Base64Decode(console::Base64Encode(s), back));
    EXPECT_EQ(back, s);
  }
  std::string junk;
  EXPECT_FALSE(console::Base64Decode("ab!d", junk));

  console::LineReader r;
  // The input is cut in the middle of a line: "tw" must be kept back until the next piece brings
  // "o" and the line feed.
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
  // Two characters are too few for a row; the next check has the right length but a letter that is
  // not a hexadecimal digit.
  EXPECT_FALSE(console::DecodeRow("12", image, 0));
  EXPECT_FALSE(console::DecodeRow(std::string(320, 'g'), image, 0));
}

}  // namespace
}  // namespace zk::host
