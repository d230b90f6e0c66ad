#include "app/program_flow.h"

#include "app/pager_chat.h"
#include "app/pager_settings.h"
#include "app/sysop_page.h"
#include "door/door_lifecycle.h"
#include "door/run_end.h"
#include "platform/text_ops.h"
#include "session/record_files.h"
#include "term/colour_codes.h"
#include "term/output.h"
#include "term/time_accounting.h"

namespace zk {

namespace {

constexpr const char* kPageActivityText = "ZELKORAN v" ZK_VERSION;
constexpr const char* kNotPresent = " doesn't seem to be present";
constexpr const char* kClosingLine =
    "Thanks for calling! Zelkoran v1.0 sysop pager & chat, by the Zelkoran team.";
// With the BBS's name from the settings of a drop-file start: "Thanks for
// calling <name>! ..." and the same credits.
constexpr const char* kClosingThanks = "Thanks for calling ";
constexpr const char* kClosingCredits = "! Zelkoran v1.0 sysop pager & chat, by the Zelkoran team.";
constexpr const char* kDefaultColour = "@X07";

[[noreturn]] void CloseAndExit(Run& r, int exitCode) {
  PrintColourLn(r, kDefaultColour);
  const std::string& bbs = r.door.Drop ? r.door.Drop->settings.bbsName : std::string();
  PrintLn(r, bbs.empty() ? Text(kClosingLine) : kClosingThanks + Text(bbs) + kClosingCredits);
  // The pager's end: PagerInfo to dooredit.<node>; DoorDone is not called
  // on this path.
  EndRun(r, RunEnd{RunEndKind::Pager, exitCode, &r.pager.PagerInfo, DoorEditPath(r, r.pager.NodeText)});
}

}  // namespace

void ReadPagerRecords(Run& r, const Text& nodeText) {
  PagerState& p = r.pager;
  if (r.door.Drop) {  // the pager's own copies of what the drop file gave
    p.PagerConfig = r.door.Drop->config;
    p.PagerInfo = r.door.Drop->info;
    return;
  }
  const std::string system = r.pc.GetEnv("SYSTEM");
  // The pager only reads its records (dooredit.<node> is written anew).
  ReadRecordOrStop(r.pc, NodeFilePath(system, "Config.", nodeText.view()), p.PagerConfig, pc::kOpenReadWrite,
                   pc::DosFiles::Use::OnlyReads);
  ReadRecordOrStop(r.pc, NodeFilePath(p.PagerConfig.WorkDirectory().view(), "Sxdoor.", nodeText.view()),
                   p.PagerInfo, pc::kOpenReadWrite, pc::DosFiles::Use::OnlyReads);
}

std::string DoorEditPath(Run& r, const Text& nodeText) {
  return NodeFilePath(r.pager.PagerConfig.WorkDirectory().view(), "dooredit.", nodeText.view());
}

namespace {

// The chat, told to the run's listeners as it begins and ends.
void ChatWithSysop(Run& r) {
  const std::string caller(r.pager.PagerInfo.UserName().view());
  pc::RunEventScope chat(r.events, {pc::RunEvent::Kind::ChatStarted, caller}, pc::RunEvent::Kind::ChatEnded);
  PagerChat(r);
}

}  // namespace

void RunPagerFlow(Run& r) {
  PagerState& p = r.pager;
  p.NodeText = Text(r.pc.ParamStr(1));
  ReadPagerRecords(r, p.NodeText);
  // A rewrite killed half-way leaves its temporary file: the pager's own go.
  r.pc.dos().RemoveStaleTemporaries(DoorEditPath(r, p.NodeText));
  r.pc.dos().RemoveStaleTemporaries(PagerSettingsPath(r));
  p.SysopColour = "@X02";
  p.UserColour = "@X05";

  if (UpperStr(Text(r.pc.ParamStr(2))) == "1") {
    // Direct-chat mode. The random generator is not seeded here, so the
    // chat's random colours run the same sequence on every run.
    PrintLn(r, "");
    WriteNodeStatus(r, kActivityChat, "");
    p.PagerInfo.SetChattedWithSysop(1);
    ChatWithSysop(r);
    CloseAndExit(r, kExitDirectChat);
  }

  // Page mode.
  WriteNodeStatus(r, kActivityInDoor, kPageActivityText);
  r.pc.Randomize();
  p.PagerInfo.SetPageActive(1);
  p.PagerInfo.SetPagedSysop(1);
  PrintLn(r, "");
  p.SysopAnswered = PageSysop(r);
  if (p.SysopAnswered) {
    WriteNodeStatus(r, kActivityChat, "");
    p.PagerInfo.SetPageActive(0);
    p.PagerInfo.SetChattedWithSysop(1);
    ChatWithSysop(r);
  } else {
    PrintLn(r, p.PagerConfig.SysopName() + kNotPresent);
  }
  CloseAndExit(r, kExitPageMode);
}

}  // namespace zk
