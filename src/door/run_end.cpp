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
  if (end.kind == RunEndKind::Pager) {
    WritePagerRecord(r, end);
    if (r.door.Capture.IsOpen()) r.door.Capture.Close(r.pc);
    r.pc.Delay(kClosingDelayMs);
  } else {
    DoorDone(r);
  }
  if (r.door.Drop) ClearNodeStatus(r);
  r.pc.Halt(end.exitCode);
}

void EndRunInKeyLoopStep(TermContext& r) {
  EndRun(r, RunEnd{});
}

}  // namespace zk
