/*
 * Checks the trace from its setting string down to the lines it writes. ParseTraceSetting splits
 * the string into a file and a set of categories; the Tracer drops what was not asked for, gathers
 * bytes and repeats into single lines, and buffers them until they are written. The TraceToPipe
 * tests hand it a pipe and compare whole lines behind the time stamp, up to a Pc whose keys,
 * registers and errors are traced. The other Tracer tests open a path that cannot take data or
 * cannot be opened.
 */
#include "platform/trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/manual_pc.h"
#include "platform/pc.h"

namespace zk::pc {
namespace {

TEST(TraceSetting, ValuesAndRefusals) {
  struct Case {
    const char* value;
    const char* file;  // nullptr: refused with the message
    uint32_t categories;
    const char* message;
  };
  const std::string list = " (line, irq, uart, keys, records, errors, regs, page, run or all)";
  // With several colons the last one splits: /tmp/a:b:irq gives the file /tmp/a:b and the category
  // irq, while /tmp/a:b/t is a path as a whole. Category names are taken in capitals too, and an
  // empty name between or after commas is refused.
  const Case cases[] = {
      {"/tmp/t", "/tmp/t", kTraceDefault, ""},
      {"/tmp/t:keys", "/tmp/t", kTraceKeys, ""},
      {"/tmp/t:line,uart,KEYS", "/tmp/t", kTraceLine | kTraceUart | kTraceKeys, ""},
      {"/tmp/t:regs", "/tmp/t", kTraceRegs, ""},
      {"/tmp/t:all", "/tmp/t", kTraceAll, ""},
      {"/tmp/t:", "/tmp/t", kTraceDefault, ""},         // a lone colon: the default set
      {"/tmp/a:b/t", "/tmp/a:b/t", kTraceDefault, ""},  // a colon inside the path
      {"/tmp/a:b:irq", "/tmp/a:b", kTraceIrq, ""},
      {"/tmp/t:kes", nullptr, 0, "ZELKORAN_TRACE: unknown category \"kes\""},
      {"/tmp/t:line,", nullptr, 0, "ZELKORAN_TRACE: empty category"},
      {"/tmp/t:line,,keys", nullptr, 0, "ZELKORAN_TRACE: empty category"},
      {":keys", nullptr, 0, "ZELKORAN_TRACE: no file named (FILE or FILE:CATEGORY,...)"},
      {":", nullptr, 0, "ZELKORAN_TRACE: no file named (FILE or FILE:CATEGORY,...)"},
  };
  for (const Case& c : cases) {
    TraceSetting s;
    std::string error;
    const bool ok = ParseTraceSetting(c.value, s, error);
    if (c.file) {
      EXPECT_TRUE(ok) << c.value << ": " << error;
      EXPECT_EQ(s.file, c.file) << c.value;
      EXPECT_EQ(s.categories, c.categories) << c.value;
    } else {
      EXPECT_FALSE(ok) << c.value;
      const std::string expected = c.message;
      // The messages about a category end with the list of valid names; the one about a missing
      // file stands without it.
      EXPECT_EQ(error, expected.find("no file") == std::string::npos ? expected + list : expected) << c.value;
    }
  }
}

// A tracer writing into a pipe that the test reads.
class TraceToPipe : public ::testing::Test {
 protected:
  // O_NONBLOCK lets Lines() stop at an empty pipe and lets a write to a full one fail instead of
  // waiting. The flag belongs to the open file description, so the end that Start makes with dup
  // has it too.
  void SetUp() override { ASSERT_EQ(pipe2(fds_, O_NONBLOCK | O_CLOEXEC), 0); }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  // The tracer gets a write end of its own; a tracer started afresh flushes
  // and closes the one it had.
  void Start(Tracer& t, uint32_t categories) { t.Start(dup(fds_[1]), categories); }
  // Every line written so far, without its time stamp (checked here).
  std::vector<std::string> Lines() {
    char buf[65536];
    ssize_t n;
    while ((n = read(fds_[0], buf, sizeof buf)) > 0) pending_.append(buf, static_cast<std::size_t>(n));
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )");
    std::vector<std::string> out;
    std::size_t nl;
    // Only complete lines are taken; a tail without its newline stays in pending_ for the next
    // call.
    while ((nl = pending_.find('\n')) != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      EXPECT_TRUE(std::regex_search(line, stamp)) << line;
      // The stamp is 24 characters long: 10 for the date, a space, 12 for the time with
      // milliseconds, and a space.
      out.push_back(line.size() > 24 ? line.substr(24) : line);
    }
    return out;
  }
  int fds_[2] = {-1, -1};
  std::string pending_;
};

TEST_F(TraceToPipe, CategoriesByteRunsAndRepeats) {
  Tracer t;
  Start(t, kTraceKeys | kTraceUart | kTraceIrq);
  t.Line(kTraceKeys, "sysop Shift-F3");
  t.Line(kTraceRecords, "read X: 1 bytes");  // not asked for
  EXPECT_FALSE(t.on(kTraceRegs));
  // 18 bytes fill one line of 16, 41h to 50h, and leave 51h and 52h for a second. The bytes in
  // between do not break the run of IRQ 4: 18 repeats here and one after the loop make the 19,
  // written once IRQ 3 differs.
  for (int i = 0; i < 18; ++i) {
    t.Byte(kTraceUart, "COM1 out", static_cast<uint8_t>('A' + i));
    t.Repeat(kTraceIrq, "IRQ 4 (vector 0Ch)");
  }
  t.Byte(kTraceUart, "COM1 in ", 0x0D);
  t.Repeat(kTraceIrq, "IRQ 4 (vector 0Ch)");
  t.Repeat(kTraceIrq, "IRQ 3 (vector 0Bh)");
  t.Flush();
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{
                "keys    sysop Shift-F3",
                "uart    COM1 out 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50  |ABCDEFGHIJKLMNOP|",
                "uart    COM1 out 51 52  |QR|",
                "uart    COM1 in  0d  |.|",
                "irq     IRQ 4 (vector 0Ch), 19 times",
                "irq     IRQ 3 (vector 0Bh)",
            }));
}

TEST_F(TraceToPipe, AFullPipeDropsLinesAndSaysSoLater) {
  Tracer t;
  Start(t, kTraceDefault);
  // Nobody reads: the pipe is full, then the tracer's own buffer fills.
  const std::string filler(4096, 'x');
  while (write(fds_[1], filler.data(), filler.size()) > 0) {
  }
  const std::string text(100, 'k');
  // Each line carries 100 bytes of text besides its stamp and category, so kBufferBytes / 100
  // lines already outgrow the buffer and the 500 more are sure to meet a full one.
  const int lines = static_cast<int>(Tracer::kBufferBytes / 100) + 500;
  for (int i = 0; i < lines; ++i) t.Line(kTraceKeys, text);  // never waits
  t.Flush();
  EXPECT_GT(t.dropped(), 0u);
  EXPECT_LT(t.dropped(), static_cast<uint64_t>(lines));

  // Once read, the pipe takes lines again: the ones buffered before the
  // loss, then how many were lost, then the new ones.
  const uint64_t lost = t.dropped();
  // Read here and not through Lines(): the filler has no newline, so it would stick to the front
  // of the first traced line and fail the stamp check.
  char buf[65536];
  while (read(fds_[0], buf, sizeof buf) > 0) {
  }
  t.Line(kTraceKeys, "caller Enter");
  std::vector<std::string> after;
  // One flush may not move the whole buffer through the pipe, so flushing and reading take turns
  // until the last line shows up. The 100 rounds keep a lost line from hanging the test.
  for (int i = 0; i < 100 && (after.empty() || after.back() != "keys    caller Enter"); ++i) {
    t.Flush();
    for (std::string& line : Lines()) after.push_back(line);
  }
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after[after.size() - 2], "trace   " + std::to_string(lost) + " trace lines dropped");
  EXPECT_EQ(after.back(), "keys    caller Enter");
  // The 2 are the notice of the loss and the Enter line, which are not among the lines sent in the
  // loop.
  EXPECT_EQ(after.size() - 2 + lost, static_cast<std::size_t>(lines));  // each line kept or counted
}

TEST(Trace, AFullDiskLosesLinesNotTheRun) {
  Tracer t;
  TraceSetting s;
  // This device opens like a file, but each write to it fails for lack of space.
  s.file = "/dev/full";
  std::string error;
  ASSERT_TRUE(t.Open(s, error)) << error;
  for (int i = 0; i < 10; ++i) t.Line(kTraceKeys, "sysop Alt-X");
  t.Flush();
  EXPECT_EQ(t.dropped(), 10u);
  EXPECT_TRUE(t.on(kTraceKeys));  // still on: the disk may take lines again
}

TEST(Trace, AFileThatCannotBeOpenedLeavesTheTraceOff) {
  Tracer t;
  TraceSetting s;
  s.file = "/nonexistent/dir/trace.txt";
  std::string error;
  EXPECT_FALSE(t.Open(s, error));
  EXPECT_EQ(error,
            "ZELKORAN_TRACE: cannot open /nonexistent/dir/trace.txt: No such file or directory; "
            "the door runs without a trace");
  EXPECT_FALSE(t.on(kTraceAll));
}

TEST_F(TraceToPipe, ThePcTracesKeysRegistersAndRunTimeErrorsWithTheirCause) {
  Pc pc(ManualOptions());
  Start(pc.trace(), kTraceDefault);
  pc.PushKey(ExtendedKey(0x56));
  pc.PushKey(KeyWord(0x1C, 0x0D));
  pc.In(0x3FD);  // registers only on request
  Start(pc.trace(), kTraceDefault);
  std::vector<std::string> lines = Lines();
  EXPECT_EQ(lines, (std::vector<std::string>{"keys    sysop Shift-F3", "keys    sysop Enter"}));

  // A key the full keyboard buffer cannot take is traced as lost.
  while (pc.keyboard().size() < Keyboard::kCapacity) pc.PushKey(KeyWord(0x1E, 'a'));
  pc.PushKey(ExtendedKey(0x2D));
  pc.trace().Flush();
  lines = Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "keys    sysop Alt-X lost: the keyboard buffer is full");

  Start(pc.trace(), kTraceRegs | kTraceErrors | kTraceRecords);
  pc.Out(0x3FB, 0x03);
  uint8_t record[4];
  // The read fails with DOS error 3, and RunError is given only that number. The errors line still
  // names the file and the step, so the PC has to remember the cause between the two calls.
  const int err = pc.dos().ReadRecord("/nonexistent/CONFIG.1", kOpenRead, record, sizeof record);
  try {
    pc.RunError(err);
  } catch (const ProgramHalt& h) {
    EXPECT_EQ(h.code, kDosPathNotFound);
  }
  // No Flush comes before this: the lines must have reached the pipe by the time RunError has
  // thrown, since a halted program may not get to write them later.
  lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "regs    out 3FBh < 03");
  EXPECT_EQ(lines[1], "records read /nonexistent/CONFIG.1 failed (opening: path not found)");
  EXPECT_EQ(lines[2], "errors  Runtime error 3 opening /nonexistent/CONFIG.1: path not found");
}

}  // namespace
}  // namespace zk::pc
