#include "app/program_flow.h"

#include "app/pager_chat.h"
#include "app/sysop_page.h"
#include "door/door_lifecycle.h"
#include "platform/text_ops.h"
#include "term/colour_codes.h"
#include "term/output.h"

namespace zk {

namespace {

constexpr const char* kPageActivityText = "ZELKORAN v1.0";
constexpr const char* kNotPresent = " doesn't seem to be present";
constexpr const char* kClosingLine =
    "Thanks for calling! Zelkoran v1.0 sysop pager & chat, by the Zelkoran team.";
constexpr const char* kDefaultColour = "@X07";
constexpr unsigned kClosingDelayMs = 10;

Text PagerPath(const Text& dir, const char* prefix, const Text& nodeText) {
  Text name = Text(prefix) + nodeText;
  return Text(pc::DosFiles::JoinPath(dir.view(), name.view()));
}

void ReadOrStop(Run& r, const Text& path, void* buf, std::size_t n) {
  int err = r.pc.dos().ReadRecord(path.view(), pc::kOpenReadWrite, buf, n);
  if (err != pc::kDosOk) r.pc.RunError(err);
}

[[noreturn]] void CloseAndExit(Run& r, int exitCode) {
  PrintColourLn(r, kDefaultColour);
  PrintLn(r, kClosingLine);
  WriteDoorEdit(r, r.pager.NodeText);
  if (r.door.Capture.IsOpen()) r.door.Capture.Close(r.pc);
  r.pc.Delay(kClosingDelayMs);
  // DoorDone is not called on this path: SXDOOR.<node> stays as the BBS
  // wrote it, and the serial layer's exit step closes the port.
  r.pc.Halt(exitCode);
}

}  // namespace

void ReadPagerRecords(Run& r, const Text& nodeText) {
  PagerState& p = r.pager;
  Text system = Text(r.pc.GetEnv("SYSTEM"));
  ReadOrStop(r, PagerPath(system, "Config.", nodeText), p.PagerConfig.data(), p.PagerConfig.size());
  ReadOrStop(r, PagerPath(p.PagerConfig.WorkDirectory(), "Sxdoor.", nodeText), p.PagerInfo.data(),
             p.PagerInfo.size());
}

void WriteDoorEdit(Run& r, const Text& nodeText) {
  PagerState& p = r.pager;
  Text path = PagerPath(p.PagerConfig.WorkDirectory(), "dooredit.", nodeText);
  int err = r.pc.dos().WriteRecord(path.view(), p.PagerInfo.data(), p.PagerInfo.size());
  if (err != pc::kDosOk) r.pc.RunError(err);
}

void RunPagerFlow(Run& r) {
  PagerState& p = r.pager;
  p.NodeText = Text(r.pc.ParamStr(1));
  ReadPagerRecords(r, p.NodeText);
  p.SysopColour = "@X02";
  p.UserColour = "@X05";

  if (UpperStr(Text(r.pc.ParamStr(2))) == "1") {
    // Direct-chat mode. The random generator is not seeded here, so the
    // chat's random colours run the same sequence on every run.
    PrintLn(r, "");
    WriteNodeStatus(r, kActivityChat, "");
    p.PagerInfo.SetChattedWithSysop(1);
    PagerChat(r);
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
    PagerChat(r);
  } else {
    PrintLn(r, p.PagerConfig.SysopName() + kNotPresent);
  }
  CloseAndExit(r, kExitPageMode);
}

}  // namespace zk
