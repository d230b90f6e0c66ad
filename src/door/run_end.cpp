#include "door/run_end.h"

#include "door/door_lifecycle.h"
#include "session/capture_file.h"
#include "session/record_files.h"
#include "term/time_accounting.h"

namespace zk {

namespace {

constexpr unsigned kClosingDelayMs = 10;

void WritePagerRecord(TermContext& r, const RunEnd& end) {
  if (!end.pagerInfo) return;
  if (r.door.Drop)  // the user editor's security level and the time left
    WriteBackDropFile(r.pc, *r.door.Drop, end.pagerInfo->SecurityLevel(), TimeLeft(r));
  else
    WriteRecordOrStop(r.pc, end.doorEditPath, *end.pagerInfo);
}

// Why the key loop ends the run, from what it left behind.
const char* KeyLoopEndReason(TermContext& r) {
  if (r.door.DoorInfo.CarrierLostOn()) return "the caller's carrier was lost";
  if (r.pc.stopRequest() != pc::StopRequest::None) return "a hang-up or stop signal";
  if (TimeLeft(r) <= 0) return "the caller's time is used up";
  if (IdleLeft(r) <= 0) return "the caller was idle too long";
  return "the sysop's hang-up key";
}

// The trace's line for the end: why, the exit code, the file the caller's
// record went back to, as the host names it (as the records' lines do).
void TraceRunEnd(TermContext& r, const RunEnd& end, const char* why) {
  if (!r.pc.trace().on(pc::kTraceRun)) return;
  std::string wrote = r.door.Drop ? r.door.Drop->path
                      : end.kind == RunEndKind::Pager ? end.doorEditPath
                                                      : DoorPath(r);
  if (std::string mapped; r.pc.dos().MapPath(wrote, mapped) == pc::kDosOk) wrote = mapped;
  r.pc.trace().Linef(pc::kTraceRun, "run ended: %s; exit code %d; wrote back %s", why, end.exitCode, wrote.c_str());
}

}  // namespace

void ClearNodeStatus(TermContext& r) {
  const DoorRecord& info = r.door.DoorInfo;
  NodeRecord n;  // 106 zero bytes: no name, no location
  n.SetBaudRate(info.BaudRate());
  n.SetBaudRate2(info.BaudRate());
  n.SetActivity(kActivityNoCaller);
  n.SetNodeCopyA(info.NodeCopyA());
  n.SetNodeCopyB(info.NodeCopyB());
  n.SetNodeCopyC(info.NodeCopyC());
  n.SetNodeCopyD(info.NodeCopyD());
  WriteRecordOrStop(r.pc, NodePath(r), n);
}

void EndRun(TermContext& r, const RunEnd& end) {
  const char* why = end.kind == RunEndKind::Pager ? "the pager's flow is over" : KeyLoopEndReason(r);
  if (end.kind == RunEndKind::Pager) {
    WritePagerRecord(r, end);
    if (r.door.Capture.IsOpen()) r.door.Capture.Close(r.pc);
    r.pc.Delay(kClosingDelayMs);
  } else {
    DoorDone(r);
  }
  if (r.door.Drop) ClearNodeStatus(r);
  TraceRunEnd(r, end, why);
  r.pc.Halt(end.exitCode);
}

void EndRunInKeyLoopStep(TermContext& r) {
  EndRun(r, RunEnd{});
}

}  // namespace zk
