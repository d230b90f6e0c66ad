/*
 * Builds the configuration and door records of a run from a parsed drop file, the sysop's settings
 * and the command line's time, and writes a DOOR.SYS back at the end. BuildDropStart leaves path
 * and content empty; WriteBackDropFile needs both for a DOOR.SYS, so they have to be filled in
 * between.
 */
#include "session/drop_start.h"

#include <algorithm>
#include <limits>

#include "platform/pc.h"
#include "session/door_state.h"
#include "session/record_files.h"

namespace zk {

namespace {

constexpr int32_t kSecondsPerMinute = 60;

int32_t ClampedSeconds(int64_t s) {
  return static_cast<int32_t>(std::clamp<int64_t>(s, 0, std::numeric_limits<int32_t>::max()));
}

int32_t SecondsLeft(const DropFile& f, const DoorSettings& s, const DropTime& t) {
  // A time from the command line beats the file's, and seconds beat minutes. Minutes are
  // multiplied in 64 bits: 40000000 of them make 2400000000 seconds, which is held at 2147483647.
  if (t.seconds) return *t.seconds;
  if (t.minutes) return ClampedSeconds(int64_t{*t.minutes} * kSecondsPerMinute);
  if (f.format == DropFormat::DoorSys || (f.format == DropFormat::Door32 && s.door32Seconds))
    return f.timeLeft;
  return ClampedSeconds(int64_t{f.timeLeft} * kSecondsPerMinute);
}

// Returns a reference into f, so f must outlive its use. The alias also stands in for an empty
// real name, whatever useAlias says.
const std::string& CallerName(const DropFile& f, const DoorSettings& s) {
  if (s.useAlias && !f.alias.empty()) return f.alias;
  return f.realName.empty() ? f.alias : f.realName;
}

}  // namespace

bool DropFileNode(const std::string& name, const DropFile& f, int& node, std::string& error) {
  // With nodeLine 0 the node could only come from the file's name, and 0 means it gave none.
  if (f.nodeLine == 0 && f.node == 0) {
    error = name + ": a DORINFO.DEF names no node: give NODE after the options";
    return false;
  }
  if (f.node < kMinNode || f.node > kMaxNode) {
    if (f.nodeLine == 0) {
      error = name + ": node number " + std::to_string(f.node) + " of the name is not 1 to 255";
      return false;
    }
    error = name + ": line " + std::to_string(f.nodeLine) + ": node number " + std::to_string(f.node) +
            " is not 1 to 255";
    return false;
  }
  node = f.node;
  return true;
}

DropStart BuildDropStart(const DropFile& f, const DoorSettings& s, const DropTime& t, int node,
                         bool localRun) {
  DropStart d;
  d.file = f;
  d.settings = s;
  if (d.settings.bbsName.empty()) d.settings.bbsName = f.bbsName;

  ConfigRecord& c = d.config;
  const std::string& sysop = !s.sysopName.empty()   ? s.sysopName
                             : !f.sysopName.empty() ? f.sysopName
                                                    : kDefaultSysopName;
  c.SetSysopName(sysop);
  c.SetWorkDirectory(s.workDirectory);
  c.SetCaptureDirectory(s.workDirectory);
  c.SetComPort(kDropComPort);
  // Without a configured count the node's own number serves: node 3 gives a count of 3.
  c.SetNodeCount(static_cast<uint8_t>(s.nodeCount > 0 ? s.nodeCount : std::clamp(node, 1, 255)));
  c.SetStatusForeground(kDropStatusForeground);
  c.SetStatusBackground(kDropStatusBackground);
  c.SetStatusPagingForeground(kDropStatusPaging);

  DoorRecord& i = d.info;
  i.SetUserName(CallerName(f, s));
  i.SetUserLocation(f.location);
  i.SetUserPassword(f.password);
  i.SetSecurityLevel(static_cast<uint8_t>(f.security));
  i.SetSecondsLeft(SecondsLeft(f, s, t));
  // The parser rules out only negative lengths, so 300 is cut to 255 to fit the byte.
  i.SetPageLength(static_cast<uint8_t>(std::clamp<int32_t>(f.pageLength.value_or(kDropPageLength), 0, 255)));
  i.SetUploadCount(f.uploads.value_or(0));
  i.SetDownloadCount(f.downloads.value_or(0));
  i.SetUploadBytes(f.uploadBytes.value_or(0));
  i.SetDownloadBytes(f.downloadBytes.value_or(0));
  i.SetGraphicsText(f.ansi ? "ANS" : "ASC");
  i.SetSysopAvailable(s.sysopAvailable ? 1 : 0);
  i.SetStatusLineOn(1);
  i.SetLocalMode(localRun ? 1 : 0);
  i.SetBaudRate(f.baud);
  return d;
}

void WriteBackDropFile(pc::Pc& pc, const DropStart& d, int security, int32_t secondsLeft) {
  if (d.file.format != DropFormat::DoorSys) return;
  // Works on the bytes kept in d.content, not on a fresh read of the file.
  std::string updated = DoorSysWithChanges(d.content, security, secondsLeft);
  WriteRecordOrStop(pc, d.path, updated.data(), updated.size());
}

}  // namespace zk
