#include "term/file_display.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "key_loop_support.h"
#include "support/run_fixture.h"

namespace zk {
namespace {

using test::RunFixture;

const std::string kMore = "(Pause)...More(Y/n/ns)? ";

std::string Lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\r\n";
  return s;
}

void WriteFile(RunFixture& f, const std::string& name, const std::string& bytes) {
  f.bbs().WriteBytes(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::size_t Prompts(const std::string& sent) {
  std::size_t n = 0;
  for (std::size_t at = sent.find(kMore); at != std::string::npos; at = sent.find(kMore, at + 1)) ++n;
  return n;
}

// Answers each More prompt, when it stands on the screen, with the next
// answer of the list (Enter once the list is used up). It sees the screen
// only when the PC is served, which the Ctrl-C look from line 10 does; with
// pages shorter than that the test queues its answers beforehand.
// It looks on every pass of the host loop (a pass timer always due).
struct Answerer {
  RunFixture& f;
  std::vector<std::string> answers;
  std::size_t prompts = 0;
  bool answered = false;  // the prompt on the screen has had its answer
  int timer = f.pc().loop().PassTimer(0, [this] { Look(); });
  explicit Answerer(RunFixture& f) : f(f) {}
  ~Answerer() { f.pc().loop().CancelTimer(timer); }
  void Look() {
    f.pc().loop().SetTimer(timer, 0);
    const std::string row = f.Row(f.term().CursorRow);
    const bool shown = row.size() >= 23 && row.compare(row.size() - 23, 23, kMore.substr(0, 23)) == 0;
    if (!shown) answered = false;
    if (!shown || answered) return;
    answered = true;
    const std::string a = prompts < answers.size() ? answers[prompts] : "\r";
    ++prompts;
    for (char c : a) f.pc().keyboard().Push(pc::KeyWord(0, static_cast<uint8_t>(c)));
  }
};

struct DisplayFixture : RunFixture {
  DisplayFixture() : RunFixture(test::RunOptions{.ansi = false}) { StartCapture(); }
  // Shows the file and returns what the caller received.
  std::string Show(const std::string& bytes, bool nonstop, uint8_t pageLength = 23) {
    WriteFile(*this, "shown.txt", bytes);
    info().SetPageLength(pageLength);
    ShowFile(run(), bbs().path("shown.txt"), nonstop);
    return Captured();
  }
  Answerer answerer{*this};
};

TEST(ShowFile, LineRules) {
  struct Case {
    const char* name;
    std::string file, sent;
  };
  const std::string x300(300, 'x');
  const Case cases[] = {
      {"empty file: one empty line", "", "\r\n"},
      {"no final CR", "abc", "abc\r\n"},
      {"CR LF and lone CR end lines", "a\r\nb\rc\r\n", "a\r\nb\r\nc\r\n"},
      {"a lone LF belongs to the line", "a\nb\r\n", "a\nb\r\n"},
      {"Ctrl-Z ends the file", "a\r\nb\x1a" "c\r\nd\r\n", "a\r\nb\r\n"},
      {"Ctrl-Z after the last line end", "a\r\n\x1a", "a\r\n"},
      {"blank lines are shown", "\r\n\r\nz", "\r\n\r\nz\r\n"},
      {"300 characters: the first 255", x300 + "\r\nnext\r\n", std::string(255, 'x') + "\r\nnext\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayFixture f;
    EXPECT_EQ(f.Show(c.file, true), c.sent);
    EXPECT_EQ(f.answerer.prompts, 0u);
  }
}

TEST(ShowFile, LongFileLargerThanTheBuffer) {
  // 12000 bytes: the 10000-byte buffer is filled twice.
  std::string file;
  for (int i = 0; i < 100; ++i) file += std::string(118, 'a' + i % 26) + "\r\n";
  DisplayFixture f;
  EXPECT_EQ(f.Show(file, true), file);
}

TEST(ShowFile, MorePromptEveryPageLengthLines) {
  DisplayFixture f;
  const std::string sent = f.Show(Lines(1, 50), false, 23);
  EXPECT_EQ(Prompts(sent), 2u);
  // After lines 23 and 46; each prompt and its answer erased again.
  std::string erase;
  for (int i = 0; i < 24; ++i) erase += "\b \b";
  EXPECT_EQ(sent, Lines(1, 23) + kMore + erase + Lines(24, 46) + kMore + erase + Lines(47, 50));
  EXPECT_EQ(f.term().LineCount, 4);
}

void Type(RunFixture& f, const std::string& keys) {
  for (char c : keys) f.pc().PushKey(pc::KeyWord(0, static_cast<uint8_t>(c)));
}

TEST(ShowFile, PageLengthZeroPromptsAfterEveryLine) {
  DisplayFixture f;
  Type(f, "\r\r\r");
  EXPECT_EQ(Prompts(f.Show(Lines(1, 3), false, 0)), 3u);
}

TEST(ShowFile, AnswerNStopsTheDisplay) {
  DisplayFixture f;
  Type(f, "\rn\r");
  const std::string sent = f.Show(Lines(1, 12), false, 5);
  EXPECT_EQ(Prompts(sent), 2u);
  EXPECT_TRUE(f.term().DisplayStop);
  EXPECT_NE(sent.find(Lines(6, 10)), std::string::npos);
  EXPECT_EQ(sent.find("line 11"), std::string::npos);
}

TEST(ShowFile, CtrlCIsLookedForFromTheTenthLineOfAPage) {
  // A Ctrl-C typed before the display waits until line 10.
  for (bool nonstop : {false, true}) {
    SCOPED_TRACE(nonstop);
    DisplayFixture f;
    f.pc().PushKey(pc::KeyWord(0x2E, 3));
    const std::string sent = f.Show(Lines(1, 100), nonstop, 23);
    EXPECT_EQ(sent, Lines(1, 10));
    EXPECT_TRUE(f.term().DisplayStop);
    EXPECT_EQ(f.answerer.prompts, 0u);
  }
  // Other keys read there are dropped, an extended key whole.
  DisplayFixture f;
  f.pc().PushKey(pc::KeyWord(0, 'x'));
  f.pc().PushKey(pc::ExtendedKey(0x3B));
  EXPECT_EQ(f.Show(Lines(1, 12), true), Lines(1, 12));
  EXPECT_FALSE(f.pc().KeyPressed());
}

TEST(ShowFile, PageLengthFiveNeverLooksForCtrlC) {
  DisplayFixture f;
  Type(f, "\x03\r\r");  // the first prompt takes the Ctrl-C and ignores it
  const std::string sent = f.Show(Lines(1, 12), false, 5);
  EXPECT_EQ(Prompts(sent), 2u);
  EXPECT_FALSE(f.term().DisplayStop);
  EXPECT_NE(sent.find("line 12\r\n"), std::string::npos);
}

TEST(ShowFile, ACallersCtrlCWaitsInTheReceiveBufferForLineTen) {
  test::CallerRun f(test::RunOptions{.ansi = false});
  f.StartCapture();
  f.Send("\x03");
  WriteFile(f, "shown.txt", Lines(1, 30));
  ShowFile(f.run(), f.bbs().path("shown.txt"), true);
  EXPECT_EQ(f.Captured(), Lines(1, 10));
}

TEST(ShowFile, WhileTheSysopsMenuHasTheKeysTheCallersKeysWait) {
  // The help file shown from the menu: a caller's Ctrl-C neither stops it
  // nor is lost; it waits for the chat.
  test::CallerRun f(test::RunOptions{.ansi = false});
  f.StartCapture();
  f.Send("\x03x");
  WriteFile(f, "shown.txt", Lines(1, 30));
  f.term().LocalKeysOnly = true;
  ShowFile(f.run(), f.bbs().path("shown.txt"), true);
  f.term().LocalKeysOnly = false;
  EXPECT_EQ(f.Captured(), Lines(1, 30));
  EXPECT_EQ(GetKey(f.run()), 3);
  EXPECT_EQ(GetKey(f.run()), 'x');
}

TEST(ShowFile, MissingFileShowsNothing) {
  DisplayFixture f;
  ShowFile(f.run(), f.bbs().path("absent.hlp"), false);
  ShowFile(f.run(), Text(f.bbs().dir().string()), false);  // a directory
  EXPECT_EQ(f.Captured(), "");
  EXPECT_TRUE(f.pc().CursorVisible());
}

TEST(ShowFile, CursorIsPlacedAgainAndShown) {
  DisplayFixture f;
  f.term().CursorRow = 1;  // above the window
  f.Show("abc", true);
  EXPECT_TRUE(f.pc().CursorVisible());
  EXPECT_EQ(f.Row(3), "abc");
  EXPECT_EQ(f.pc().cursorRow(), f.term().CursorRow - 1);
  EXPECT_EQ(f.pc().cursorCol(), f.term().CursorCol - 1);
}

// Shown files are only read: a read-only one (which will not open for read
// and write) is shown; one that cannot be opened at all, such as a FIFO, is
// a run-time error at once, without waiting for a writer.
TEST(ShowFile, ShowsAReadOnlyFileAndFailsAsARunTimeError) {
  DisplayFixture f;
  WriteFile(f, "locked.txt", "secret\r\n");
  std::filesystem::permissions(f.bbs().path("locked.txt"), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::group_read |
                                                               std::filesystem::perms::others_read);
  ShowFile(f.run(), f.bbs().path("locked.txt"), true);
  EXPECT_EQ(f.Captured(), "secret\r\n");
  EXPECT_EQ(f.term().FileMode, kDefaultFileMode);

  ASSERT_EQ(mkfifo(f.bbs().path("fifo.txt").c_str(), 0666), 0);
  int code = -1;
  try {
    ShowFile(f.run(), f.bbs().path("fifo.txt"), true);
  } catch (const pc::ProgramHalt& h) {
    code = h.code;
  }
  EXPECT_EQ(code, pc::kDosAccessDenied);
  EXPECT_EQ(f.term().FileMode, kDefaultFileMode);
}

TEST(SharedTextDevice, BindsOpensWithTheFileModeAndCloses) {
  RunFixture f;
  InstallSharedTextDevice(f.run());
  EXPECT_TRUE(f.term().SharedDevice.Installed);
  EXPECT_FALSE(f.term().SharedDevice.EndOfFileMark);
  WriteFile(f, "t.txt", "one\r\ntwo");
  SharedTextFile file;
  AssignShared(f.run(), file, f.bbs().path("t.txt"));
  EXPECT_EQ(file.handle, -1);
  EXPECT_EQ(file.mode, SharedTextFile::Mode::Closed);
  EXPECT_EQ(file.bufferSize, SharedTextFile::kOwnBufferSize);
  f.term().FileMode = 0x77;  // not a valid access byte
  EXPECT_EQ(OpenSharedText(f.run(), file), pc::kDosInvalidAccessCode);
  f.term().FileMode = kDefaultFileMode;
  ASSERT_EQ(OpenSharedText(f.run(), file), 0);
  Text line;
  bool eof = true;
  EXPECT_EQ(ReadSharedTextLine(f.run(), file, line), 0);
  EXPECT_EQ(line, "one");
  EXPECT_EQ(SharedTextEof(f.run(), file, eof), 0);
  EXPECT_FALSE(eof);
  EXPECT_EQ(ReadSharedTextLine(f.run(), file, line), 0);
  EXPECT_EQ(line, "two");
  EXPECT_EQ(SharedTextEof(f.run(), file, eof), 0);
  EXPECT_TRUE(eof);
  EXPECT_EQ(CloseSharedText(f.run(), file), 0);
  EXPECT_EQ(file.mode, SharedTextFile::Mode::Closed);
  EXPECT_EQ(f.pc().dos().openCount(), 0);
}

TEST(SharedTextDevice, LinesRunOnAcrossRefillsOfTheBuffer) {
  constexpr std::size_t kBuf = SharedTextFile::kOwnBufferSize;
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> lines;
  };
  const std::string full(kBuf - 1, 'a');
  const Case cases[] = {
      {"CR last in the buffer, its LF first in the next", full + "\r\nb\r\n", {full, "b"}},
      {"CR first in the next buffer", full + "aa\r\nb", {full + "aa", "b"}},
      {"a line over three buffers keeps 255", std::string(300, 'c') + "\r\nd", {std::string(255, 'c'), "d"}},
      {"Ctrl-Z first in the next buffer", full + "a\x1a" "zz\r\n", {full + "a"}},
      {"a lone LF and controls inside a long line", "\t\x07" + full + "\n\x0c\r\n", {"\t\x07" + full + "\n\x0c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    WriteFile(f, "t.txt", c.file);
    SharedTextFile file;
    AssignShared(f.run(), file, f.bbs().path("t.txt"));
    ASSERT_EQ(OpenSharedText(f.run(), file), 0);
    std::vector<std::string> lines;
    bool eof = false;
    while (!eof && lines.size() <= c.lines.size()) {
      Text line;
      ASSERT_EQ(ReadSharedTextLine(f.run(), file, line), 0);
      lines.push_back(line.str());
      ASSERT_EQ(SharedTextEof(f.run(), file, eof), 0);
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(CloseSharedText(f.run(), file), 0);
  }
}

}  // namespace
}  // namespace zk
