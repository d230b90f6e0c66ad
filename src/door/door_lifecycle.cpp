#include "door/door_lifecycle.h"

#include <string_view>

#include "door/caller_port.h"
#include "door/node_lock.h"
#include "door/run_end.h"
#include "platform/text_ops.h"
#include "session/capture_file.h"
#include "session/record_files.h"
#include "term/output.h"
#include "term/status_line.h"
#include "term/time_accounting.h"

namespace zk {

namespace {

// ---- Messages of the error box -----------------------------------------------

constexpr const char* kFrameLine =
    "+-------------------------------------------------------------------------+";
constexpr const char* kUsageMessage = "Usage  : DOORNAME <Node Number>";
constexpr const char* kInvalidNodeMessage = "\xFE Invalid Node Number!";
constexpr const char* kNoSystemMessage =
    "\xFE You Must have enviroment SYSTEM set to point to your bbs path!\r\n"
    "\xFE Example: SET SYSTEM=C:\\BBS\\";
constexpr const char* kFileNotFoundMessage = "\xFE File Not Found: ";

std::string NodeFile(TermContext& r, std::string_view dir, const char* prefix) {
  return NodeFilePath(dir, prefix, IntToStr(r.door.Node).view());
}

// Steps 3 to 6 of the start: SYSTEM, CONFIG.<node>.
void ReadBbsConfig(TermContext& r) {
  pc::Pc& pc = r.pc;
  DoorState& d = r.door;
  // 3-4: the BBS directory, taken whole (a Linux BBS's paths are often
  // longer than DOS allowed), always ending in a backslash (or in the slash
  // of a host path).
  std::string system = pc.GetEnv("SYSTEM");
  if (!system.empty() && system.back() != '\\' && system.back() != '/') system += '\\';
  d.SystemDir = system;
  if (d.SystemDir.empty()) FatalError(r, kNoSystemMessage);

  // 5-6: the node's configuration, shared with the other nodes. The door
  // only reads it: a read-only file is read.
  std::string path = ConfigPath(r);
  if (!FileExists(r.pc, path)) FatalError(r, kFileNotFoundMessage + UpperString(path));
  d.DoorConfig.Clear();
  ReadRecordOrStop(r.pc, path, d.DoorConfig, pc::kOpenReadWriteDenyNone, pc::DosFiles::Use::OnlyReads);
}

// Steps 7 and 8: the caller's record, without the temporary files of
// rewrites that a kill cut short.
void ReadBbsDoorRecord(TermContext& r) {
  pc::Pc& pc = r.pc;
  DoorState& d = r.door;
  const std::string path = DoorPath(r);
  pc.dos().RemoveStaleTemporaries(path);
  if (!FileExists(r.pc, path)) FatalError(r, kFileNotFoundMessage + UpperString(path));
  ReadRecordOrStop(r.pc, path, d.DoorInfo);
}

}  // namespace

std::string ConfigPath(TermContext& r) {
  return NodeFile(r, r.door.SystemDir, "CONFIG.");
}
std::string DoorPath(TermContext& r) {
  return NodeFile(r, r.door.DoorConfig.WorkDirectory().view(), "SXDOOR.");
}
std::string NodePath(TermContext& r) {
  return NodeFile(r, r.door.DoorConfig.WorkDirectory().view(), "NODE.");
}

void FatalError(TermContext& r, std::string_view message) {
  pc::Console& con = r.pc.console();
  con.ClrScr();
  con.WriteLn(kDoorBanner);
  con.WriteLn(kFrameLine);
  con.WriteLn(message);
  // The box goes with the screen; the message stays, a line at a time.
  std::string_view rest = message;
  for (std::size_t end; (end = rest.find("\r\n")) != std::string_view::npos; rest.remove_prefix(end + 2))
    r.pc.Report(rest.substr(0, end));
  r.pc.Report(rest);
  r.pc.Halt(0);
}

int NodeOfParam(std::string_view param) {
  Text text(param);
  text.Truncate(kMaxNodeParam);
  int32_t node = 0;
  if (!TryStrToInt(text, node) || node < kMinNode || node > kMaxNode) return 0;
  return node;
}

void DoorInit(TermContext& r) {
  pc::Pc& pc = r.pc;
  DoorState& d = r.door;

  // 1-2: the node number.
  if (pc.ParamCount() == 0) FatalError(r, kUsageMessage);
  const int node = NodeOfParam(pc.ParamStr(1));
  if (node == 0) FatalError(r, kInvalidNodeMessage);
  d.Node = static_cast<uint8_t>(node);

  // 3-8: the BBS's records, or what a drop file gave in their place. The
  // node is this run's (its lock) before anything is written or removed.
  if (d.Drop) {
    d.DoorConfig = d.Drop->config;
    d.DoorInfo = d.Drop->info;
    d.Files = d.Drop->settings.files;
    TakeNodeLock(r);
  } else {
    ReadBbsConfig(r);
    TakeNodeLock(r);
    ReadBbsDoorRecord(r);
  }
  if (r.NodeTakenStep) r.NodeTakenStep();
  // A rewrite of NODE.<node> killed half-way leaves its temporary file.
  pc.dos().RemoveStaleTemporaries(NodePath(r));

  // 9-10: the capture file and the caller's port.
  if (d.DoorInfo.CaptureOnOn()) {
    if (int err = OpenCaptureFile(r)) pc.RunError(err);
  }
  if (!d.DoorInfo.LocalModeOn()) SetUpCallerPort(r);

  // 11-14: graphics mode, tracked cursor, output window, timers.
  TermState& t = r.term;
  pc::Console& con = pc.console();
  t.GraphicsMode = d.DoorInfo.GraphicsText() == "ANS" ? "ANS" : "ASC";
  t.CursorCol = static_cast<uint8_t>(con.WhereX());
  t.CursorRow = static_cast<uint8_t>(con.WhereY());
  t.ScreenRows = static_cast<uint8_t>(con.ScreenRows());
  bool statusLine = d.DoorInfo.StatusLineOnOn();
  con.Window(1, statusLine ? kStatusLineRows + 1 : 1, pc::kScreenCols, t.ScreenRows);
  t.StatusTick = t.LastKeyTick = static_cast<int32_t>(pc.ReadTickCount());
  t.TimeWarningShown = false;

  // 15: the status line, and the cursor back where it stood on the screen.
  if (statusLine) {
    DrawStatusLine(r, kStatusPageBackdrop);
    DrawStatusLine(r, kStatusPageFields);
    con.GotoXY(t.CursorCol, t.CursorRow - kStatusLineRows);
  } else {
    con.GotoXY(t.CursorCol, t.CursorRow - 1);
    con.WriteLn("");
  }
}

void InstallDoorSteps(TermContext& r) {
  r.EndRunStep = &EndRunInKeyLoopStep;
}

void DoorDone(TermContext& r) {
  DoorState& d = r.door;
  if (d.DoorInfo.CaptureOnOn()) CloseCaptureFile(r);
  d.DoorInfo.SetSecondsLeft(TimeLeft(r));
  if (d.Drop)
    WriteBackDropFile(r.pc, *d.Drop, d.DoorInfo.SecurityLevel(), d.DoorInfo.SecondsLeft());
  else
    WriteRecordOrStop(r.pc, DoorPath(r), d.DoorInfo);
  if (!d.DoorInfo.LocalModeOn()) ReleaseCallerPort(r);
}

void WriteNodeStatus(TermContext& r, uint8_t code, const Text& text) {
  const DoorRecord& info = r.door.DoorInfo;
  NodeRecord n;  // 106 zero bytes
  n.SetUserName(info.UserName());
  n.SetUserLocation(info.UserLocation());
  n.SetBaudRate(info.BaudRate());
  n.SetBaudRate2(info.BaudRate());
  n.SetActivity(code);
  n.SetActivityText(text);  // cut to 20 characters
  n.SetSecondsLeft(info.SecondsLeft());
  n.SetNodeCopyA(info.NodeCopyA());
  n.SetNodeCopyB(info.NodeCopyB());
  n.SetNodeCopyC(info.NodeCopyC());
  n.SetNodeCopyD(info.NodeCopyD());
  WriteRecordOrStop(r.pc, NodePath(r), n);
}

}  // namespace zk
