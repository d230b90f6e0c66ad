#include "term/key_loop.h"

#include <algorithm>

#include "platform/key_names.h"
#include "platform/text_ops.h"
#include "serial/port_layer.h"
#include "session/capture_file.h"
#include "term/builtin_chat.h"
#include "term/colour_codes.h"
#include "term/output.h"
#include "term/status_line.h"
#include "term/time_accounting.h"

namespace zk {

namespace {

constexpr const char* kTimeWarning = "\r\nWarning only 2 minutes left!!!\r\n\n";
constexpr const char* kCaptureNotOpened = "\xFE Capture file not opened: ";

struct CursorSequence {
  char first, second;
  CursorKey key;
};
// The two characters after ESC that stand for a cursor key.
constexpr CursorSequence kCursorSequences[] = {
    {'[', 'A', CursorKey::Up},    {'[', 'B', CursorKey::Down}, {'[', 'D', CursorKey::Left},
    {'[', 'C', CursorKey::Right}, {'[', 'H', CursorKey::Home}, {'[', 'K', CursorKey::End},
};

CursorKey SequenceKey(uint8_t first, uint8_t second) {
  for (const CursorSequence& s : kCursorSequences)
    if (static_cast<uint8_t>(s.first) == first && static_cast<uint8_t>(s.second) == second) return s.key;
  return CursorKey::None;
}

[[noreturn]] void CarrierGone(TermContext& r) {
  r.door.DoorInfo.SetCarrierLost(1);
  EndRunInKeyLoop(r);
}

// Keeps a caller's key for a later pass: behind the ones held already, or
// ahead of them when it came first (a key displaced by a local one).
void HoldCallerKey(TermContext& r, uint8_t key, CursorKey cursor, bool ahead = false) {
  TermState& t = r.term;
  if (t.HeldCallerCount >= t.HeldCallerKeys.size()) return;
  if (ahead) {
    for (std::size_t i = t.HeldCallerCount; i > 0; --i) t.HeldCallerKeys[i] = t.HeldCallerKeys[i - 1];
    t.HeldCallerKeys[0] = {key, cursor};
  } else {
    t.HeldCallerKeys[t.HeldCallerCount] = {key, cursor};
  }
  ++t.HeldCallerCount;
}

HeldKey TakeHeldKey(TermContext& r) {
  TermState& t = r.term;
  HeldKey k = t.HeldCallerKeys[0];
  for (std::size_t i = 1; i < t.HeldCallerCount; ++i) t.HeldCallerKeys[i - 1] = t.HeldCallerKeys[i];
  --t.HeldCallerCount;
  return k;
}

// The next character from the caller's ring, DEL as Backspace.
uint8_t ReadCallerChar(TermContext& r) {
  uint8_t c = 0;
  PortReadChar(r, r.door.CallerPort, c);
  return c == kKeyCallerDelete ? kKeyBackspace : c;
}

// Waits up to half a second for the next character from the caller, testing
// the carrier meanwhile. False when none came.
bool WaitCallerChar(TermContext& r, uint8_t& c) {
  PortRecord* port = r.door.CallerPort;
  const int64_t deadline = r.pc.clock().NowNs() + kEscSequenceWaitNs;
  for (;;) {
    if (PortHasInput(r, port)) {
      c = ReadCallerChar(r);
      return true;
    }
    CheckCarrier(r);
    if (r.pc.clock().NowNs() >= deadline) return false;
    r.pc.NoteCheck();
  }
}

// Step 3: one character from the caller, a held-back one first. An ESC
// takes the two characters after it; a lone ESC gives up after half a
// second for each and keeps whatever single character did come.
void CallerInput(TermContext& r, uint8_t& key, CursorKey& cursor) {
  TermState& t = r.term;
  if (t.HeldCallerCount > 0) {
    HeldKey h = TakeHeldKey(r);
    key = h.key;
    cursor = h.cursor;
    t.LastKeyLocal = false;
    return;
  }
  PortRecord* port = r.door.CallerPort;
  if (!PortHasInput(r, port)) return;
  key = ReadCallerChar(r);
  t.LastKeyLocal = false;
  if (key != kKeyEsc) return;
  uint8_t first = 0, second = 0;
  if (!WaitCallerChar(r, first)) return;
  if (!WaitCallerChar(r, second)) {
    HoldCallerKey(r, first, CursorKey::None);
    return;
  }
  cursor = SequenceKey(first, second);
}

// The caller's key of a pass, by name, in the sysop's trace.
void TraceCallerKey(TermContext& r, uint8_t key, CursorKey cursor) {
  pc::Tracer& t = r.pc.trace();
  if (!t.on(pc::kTraceKeys)) [[likely]] return;
  uint8_t scan = 0;
  switch (cursor) {
    case CursorKey::Up: scan = kScanUp; break;
    case CursorKey::Down: scan = kScanDown; break;
    case CursorKey::Left: scan = kScanLeft; break;
    case CursorKey::Right: scan = kScanRight; break;
    case CursorKey::Home: scan = kScanHome; break;
    case CursorKey::End: scan = kScanEnd; break;
    case CursorKey::None: break;
  }
  t.Line(pc::kTraceKeys, "caller " + (scan ? pc::KeyName(pc::ExtendedKey(scan)) : pc::CharKeyName(key)));
}

void FlagsPage(TermContext& r) {
  if (r.door.DoorInfo.StatusLineOnOn()) DrawStatusLine(r, kStatusPageFlags);
}

void ToggleStatusLine(TermContext& r) {
  pc::Console& con = r.pc.console();
  DoorRecord& info = r.door.DoorInfo;
  const int col = con.WhereX();
  const int row = con.WhereY();
  if (info.StatusLineOnOn()) {
    info.SetStatusLineOn(0);
    con.Window(1, 1, pc::kScreenCols, con.ScreenRows());
    DrawStatusLine(r, kStatusPageHidden);
    con.GotoXY(col, row + 2);
  } else {
    info.SetStatusLineOn(1);
    RestoreWindow(r);
    DrawStatusLine(r, kStatusPageBackdrop);
    DrawStatusLine(r, kStatusPageFields);
    con.GotoXY(col, row - 2);
    // Output that ended in the status rows goes on below them, where the
    // console cursor now stands.
    TermState& t = r.term;
    if (t.CursorRow < WindowTopRow(r)) {
      t.CursorCol = static_cast<uint8_t>(con.WhereX());
      t.CursorRow = static_cast<uint8_t>(con.WhereY() + WindowTopRow(r) - 1);
    }
  }
}

// A capture file that cannot be opened (its directory missing or not ours)
// is said on the sysop's screen; capture stays off and the run goes on.
void ToggleCapture(TermContext& r) {
  DoorRecord& info = r.door.DoorInfo;
  info.ToggleCaptureOn();
  if (!info.CaptureOnOn()) {
    CloseCaptureFile(r);
  } else if (int err = OpenCaptureFile(r)) {
    r.pc.dos().TakeFailure();  // said here; no later run-time error is about it
    info.SetCaptureOn(0);
    PrintLocalLn(r, kCaptureNotOpened + IntToStr(err));
  }
  FlagsPage(r);
}

// Ticks from now until ElapsedSeconds of the reading reaches the seconds
// (0 when it has).
int64_t TicksUntilSeconds(int64_t now, int32_t reading, int64_t seconds) {
  const int64_t elapsed = pc::TicksBetween(reading, now);
  const int64_t need = (seconds * kTicksPerFiveSeconds + 4) / 5;  // the first tick count that makes it
  return std::max<int64_t>(0, need - elapsed);
}

// Ticks until the status refresh can draw something new: a second after
// the last one while a field shows an old value, else when the minutes
// left next change; never while the status line is hidden.
int64_t TicksUntilStatusChange(TermContext& r, int64_t now, int64_t allowance, int32_t timeLeft) {
  const TermState& t = r.term;
  constexpr int64_t kNotDue = pc::kTicksPerDay / 2 - 1;
  if (!r.door.DoorInfo.StatusLineOnOn()) return kNotDue;
  if (!StatusFieldsCurrent(r, timeLeft)) return TicksUntilSeconds(now, t.StatusTick, kStatusRefreshSeconds);
  if (r.door.DoorInfo.UserName().empty()) return kNotDue;
  // The minutes shown are the seconds left over 60: they drop when the
  // seconds left fall below the minute's first second.
  const int64_t minutes = timeLeft / 60;
  return TicksUntilSeconds(now, t.RunStartTick, std::max<int64_t>(allowance - minutes * 60 + 1, 0));
}

// The tick count at which a check of the pass can next come out
// differently without input: the status refresh, the idle limit, the time
// limit and its warning; now is the pass's tick count.
int64_t QuietUntil(TermContext& r, int64_t now) {
  const TermState& t = r.term;
  const int64_t allowance = r.door.DoorInfo.SecondsLeft();
  int64_t quiet = TicksUntilStatusChange(r, now, allowance, TimeLeftAt(r, now));
  quiet = std::min(quiet, TicksUntilSeconds(now, t.LastKeyTick, kIdleLimitSeconds));
  quiet = std::min(quiet, TicksUntilSeconds(now, t.RunStartTick, std::max<int64_t>(allowance, 0)));
  if (!t.TimeWarningShown)
    quiet = std::min(quiet, TicksUntilSeconds(now, t.RunStartTick, std::max<int64_t>(allowance - kWarningSeconds, 0)));
  return (now + quiet) % pc::kTicksPerDay;
}

// Lets the PC's next sleep last until the tick the last empty pass noted
// (nothing is due before it), for the one look at the keyboard that follows.
void ArmQuiet(TermContext& r) {
  const int64_t until = r.term.QuietUntilTick;
  if (until == kNoQuietTick) return;
  const int64_t left = pc::TicksBetween(r.pc.ReadTickCount(), until);
  // Left over a day's half: the tick has passed.
  if (left > 0 && left < pc::kTicksPerDay / 2) r.pc.QuietForTicks(static_cast<uint32_t>(left));
}

void SendMacro(TermContext& r, std::size_t k) {
  PrintColour(r, r.door.DoorConfig.SysopMacros(k));
  r.term.InputInterrupted = true;
}

}  // namespace

uint8_t WaitKey(TermContext& r) {
  for (;;) {
    const uint8_t key = GetKey(r);
    if (key != 0) return key;
  }
}

void CheckCarrier(TermContext& r) {
  const bool remote = RemoteRun(r);
  if (remote && !PortCarrier(r, r.door.CallerPort)) CarrierGone(r);
  if (r.pc.stopRequest() == pc::StopRequest::None) return;
  if (remote) CarrierGone(r);
  EndRunInKeyLoop(r);
}

void EndRunInKeyLoop(TermContext& r) {
  if (r.EndRunStep) r.EndRunStep(r);
  r.pc.Halt(0);
}

void EndRunIfDue(TermContext& r) {
  CheckCarrier(r);
  if (TimeLeft(r) <= 0 || IdleLeft(r) <= 0) EndRunInKeyLoop(r);
}

void SysopKey(TermContext& r, uint8_t scan) {
  TermState& t = r.term;
  DoorRecord& info = r.door.DoorInfo;
  if (scan >= kScanShiftF1 && scan <= kScanCtrlF10) {
    SendMacro(r, static_cast<std::size_t>(scan - kScanShiftF1));
    return;
  }
  switch (scan) {
    case kScanF1: {
      t.InputInterrupted = true;
      t.ChatActive = !t.ChatActive;
      // The caller takes part in the built-in chat, also when it breaks
      // into the sysop's menu, which has the keys to itself otherwise.
      const bool localOnly = t.LocalKeysOnly;
      t.LocalKeysOnly = false;
      BuiltInChat(r);
      t.LocalKeysOnly = localOnly;
      t.InputInterrupted = true;  // the chat's own passes cleared it
      break;
    }
    case kScanUp: t.CursorFlags.Set(CursorKey::Up); break;
    case kScanDown: t.CursorFlags.Set(CursorKey::Down); break;
    case kScanLeft: t.CursorFlags.Set(CursorKey::Left); break;
    case kScanRight: t.CursorFlags.Set(CursorKey::Right); break;
    case kScanHome: t.CursorFlags.Set(CursorKey::Home); break;
    case kScanEnd: t.CursorFlags.Set(CursorKey::End); break;
    case kScanPgUp: AdjustTime(r, kTimeStepSeconds); break;
    case kScanPgDn: AdjustTime(r, -kTimeStepSeconds); break;
    case kScanAltA:
      t.GraphicsMode = t.GraphicsMode == "ANS" ? "ASC" : "ANS";
      FlagsPage(r);
      break;
    case kScanAltS:
      info.ToggleTempSysopAccess();
      FlagsPage(r);
      break;
    case kScanAltF:
      info.ToggleTempFreeLeech();
      FlagsPage(r);
      break;
    case kScanAltC:
      info.ToggleSysopAvailable();
      FlagsPage(r);
      break;
    case kScanAltQ: ToggleCapture(r); break;
    case kScanAltH:
    case kScanAltX: EndRunInKeyLoop(r);
    case kScanF10: ToggleStatusLine(r); break;
    default: break;
  }
}

uint8_t GetKey(TermContext& r) {
  TermState& t = r.term;
  pc::Pc& pc = r.pc;

  // 1. A fresh pass.
  t.CursorFlags.Clear();
  t.InputInterrupted = false;
  uint8_t key = 0;
  CursorKey cursor = CursorKey::None;

  // 2. Carrier.
  CheckCarrier(r);
  const bool local = !RemoteRun(r);

  // 3. The caller, unless the sysop's menu has the keys.
  if (!local && !t.LocalKeysOnly) CallerInput(r, key, cursor);

  // 4. The local keyboard; its key wins, and a caller's key of the same
  // pass waits for the next one. The look may let the PC sleep until the
  // next time-out that the pass before worked out.
  if (key == 0) ArmQuiet(r);
  const bool localKey = pc.KeyPressed();
  pc.QuietForTicks(0);
  if (localKey) {
    if (key != 0) HoldCallerKey(r, key, cursor, true);
    cursor = CursorKey::None;
    key = pc.ReadKey();
    t.LastKeyLocal = true;
    if (key == kKeyEsc && t.ChatActive) {
      t.InputInterrupted = true;
      t.ChatActive = false;
      BuiltInChat(r);
    } else if (key == 0) {
      if (pc.KeyPressed()) SysopKey(r, pc.ReadKey());
    }
  }
  t.CursorFlags.Set(cursor);
  // A caller's key held back for the next pass is traced when that pass takes it.
  if (!localKey && (key != 0 || cursor != CursorKey::None)) TraceCallerKey(r, key, cursor);

  // The rest of the pass goes by one reading of the clock.
  const int64_t now = pc.ReadTickCount();

  // 5. Activity. A pass that took a key is no idle check either, so that a
  // stream of keys (a paste) is taken without sleeps between them.
  if (key != 0) {
    NoteKeyActivityAt(r, now);
    pc.NoteActivity();
  }

  // 6 to 8. The time limit and its warning.
  const int32_t left = TimeLeftAt(r, now);
  if (left <= 0) EndRunInKeyLoop(r);
  if (left <= kWarningSeconds && !t.TimeWarningShown) {
    t.TimeWarningShown = true;
    PrintColour(r, kTimeWarning);
  }
  if (left > kWarningSeconds && t.TimeWarningShown) t.TimeWarningShown = false;

  // 9. Inactivity.
  if (IdleLeftAt(r, now) <= 0) EndRunInKeyLoop(r);

  // 10. The once-a-second status refresh.
  if (StatusRefreshLeftAt(r, now) <= 0) {
    if (r.door.DoorInfo.StatusLineOnOn()) DrawStatusLine(r, kStatusPageTime, left);
    t.StatusTick = static_cast<int32_t>(now);
  }
  // A pass that found nothing, with nothing come in since, notes when the
  // next one can find something without input.
  const bool pending = t.HeldCallerCount > 0 || pc.keyboard().Available() ||
                       (!local && PortHasInput(r, r.door.CallerPort));
  t.QuietUntilTick = key == 0 && !pending ? QuietUntil(r, now) : kNoQuietTick;
  return key;
}

}  // namespace zk
