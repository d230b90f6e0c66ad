#include "platform/exit_chain.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/manual_pc.h"
#include "platform/pc.h"

namespace zk::pc {
namespace {

// An exit step as the units install them: it saves the ExitProc it found and
// puts it back when it runs.
struct Step {
  Pc* pc;
  std::string name;
  std::vector<std::string>* log;
  ExitStep saved{};
  int haltWith = -1;  // a step that halts again

  void Install() {
    saved = pc->ExitProc();
    pc->SetExitProc({&Run, this});
  }
  static void Run(void* ctx) {
    auto* s = static_cast<Step*>(ctx);
    s->pc->SetExitProc(s->saved);
    s->log->push_back(s->name);
    if (s->haltWith >= 0) s->pc->Halt(s->haltWith);
  }
};

std::string ScreenRow(Pc& pc, int row) {
  std::string s;
  for (int col = 1; col <= kScreenCols; ++col) s += static_cast<char>(pc.screen().CharAt(false, row, col));
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

int HaltCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const ProgramHalt& h) {
    return h.code;
  }
  ADD_FAILURE() << "no halt";
  return -1;
}

void RestoreHost(void* ctx) { static_cast<std::vector<std::string>*>(ctx)->push_back("host"); }

// The error number stays in the message; the exit code 100 belongs to a
// finished direct chat, so a short record read ends with another.
TEST(ExitChain, ARunTimeErrorNeverEndsWithTheDirectChatsCode) {
  Pc pc(ManualOptions());
  testing::internal::CaptureStderr();
  EXPECT_EQ(HaltCode([&] { pc.RunError(kDiskReadError); }), kShortRecordExitCode);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Runtime error 100\n");
}

TEST(ExitChain, StepsRunOnceMostRecentFirst) {
  for (bool runError : {false, true}) {
    Pc pc(ManualOptions());
    std::vector<std::string> log;
    Step a{&pc, "a", &log}, b{&pc, "b", &log}, c{&pc, "c", &log};
    a.Install();
    b.Install();
    c.Install();
    pc.set_host_restore(&RestoreHost, &log);
    testing::internal::CaptureStderr();
    int code = HaltCode([&] { runError ? pc.RunError(103) : pc.Halt(100); });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, runError ? 103 : 100);
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "a", "host"}));
    EXPECT_FALSE(pc.ExitProc());
    if (runError) {
      EXPECT_EQ(err, "Runtime error 103\n");
      EXPECT_EQ(ScreenRow(pc, 1), "Runtime error 103");
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

// The run-time error's line names the DOS call that gave its number, once;
// it reaches the report sink and stays among the PC's reports.
TEST(ExitChain, RunErrorNamesTheFailedFileOperation) {
  Pc pc(ManualOptions());
  std::vector<std::string> sunk;
  pc.set_report_sink([](void* ctx, std::string_view line) { static_cast<std::vector<std::string>*>(ctx)->emplace_back(line); },
                     &sunk);
  char buf[4];
  ASSERT_EQ(pc.dos().ReadRecord("/nonexistent-zk-dir/SXDOOR.1", kOpenReadWrite, buf, 4), kDosPathNotFound);
  EXPECT_EQ(HaltCode([&] { pc.RunError(kDosPathNotFound); }), kDosPathNotFound);
  const std::string line = "Runtime error 3 opening /nonexistent-zk-dir/SXDOOR.1: path not found";
  EXPECT_EQ(sunk, std::vector<std::string>{line});
  EXPECT_EQ(pc.reports(), std::vector<std::string>{line});
  EXPECT_EQ(ScreenRow(pc, 1), line);

  // A later error of another number, or the same failure again, stays plain.
  Pc other(ManualOptions());
  ASSERT_EQ(other.dos().ReadRecord("/nonexistent-zk-dir/X", kOpenReadWrite, buf, 4), kDosPathNotFound);
  testing::internal::CaptureStderr();
  HaltCode([&] { other.RunError(kDiskWriteError); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Runtime error 101\n");
}

TEST(ExitChain, AHaltInsideAStepSetsTheCodeAndTheChainGoesOn) {
  Pc pc(ManualOptions());
  std::vector<std::string> log;
  Step a{&pc, "a", &log}, b{&pc, "b", &log};
  a.Install();
  b.Install();
  b.haltWith = 2;
  EXPECT_EQ(HaltCode([&] { pc.Halt(0); }), 2);
  EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
}

TEST(ExitChain, AStepThatRestoresThePreviousExitProcRemovesItself) {
  Pc pc(ManualOptions());
  std::vector<std::string> log;
  Step a{&pc, "a", &log}, b{&pc, "b", &log};
  a.Install();
  b.Install();
  pc.SetExitProc(b.saved);  // b takes itself out early, as a unit's close does
  EXPECT_EQ(HaltCode([&] { pc.Halt(0); }), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));
}

}  // namespace
}  // namespace zk::pc
