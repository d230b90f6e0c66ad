// The PC a run executes on: one object per run, holding every service of the
// machine the program was written for. A test builds a fresh one with a
// manual clock and scripted input; the door builds one on the real clock and
// connects its host parts (terminal, caller lines, audio).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/exit_chain.h"
#include "platform/far_proc.h"
#include "platform/host_hooks.h"
#include "platform/host_loop.h"
#include "platform/io_bus.h"
#include "platform/pic.h"
#include "platform/screen_memory.h"
#include "platform/trace.h"

namespace zk::pc {

// An interrupt handler, as an interrupt vector holds it.
using Isr = FarProc;

inline constexpr uint8_t kTimerVector = 0x08;
inline constexpr uint32_t kConventionalMemory = 640 * 1024;
inline constexpr uint32_t kDefaultFreeMemory = 512000;  // what a loaded door leaves free

// What the host has asked of the run (a hang-up or stop signal). HangUp:
// the program's next carrier check ends the run as if the caller had hung
// up. AtOnce: that, and every wait for output to leave is cut short.
enum class StopRequest : uint8_t { None, HangUp, AtOnce };

struct PcOptions {
  std::unique_ptr<Clock> clock;  // default: the real clock
  std::vector<std::string> args;  // parameters 1.. (not the program name)
  // Environment for GetEnv; when unset the process environment is used.
  bool useProcessEnvironment = true;
  std::map<std::string, std::string> environment;
  BiosSettings bios;
  int screenRows = kStandardScreenRows;
  uint32_t freeMemory = kDefaultFreeMemory;
};

// Interrupts off for a scope, the flag put back as it was at its end (CLI
// ... restore, never an unconditional STI). A run ended inside the scope
// (ProgramHalt passing through) leaves the flag alone, as the program's
// own restore would never have run.
class InterruptsOff;

// A run-time error ends the run with its error number as exit code, except
// where that number is the code of an orderly end: 100, which the BBS
// takes for a finished direct chat. A record file shorter than its record
// (run-time error 100) therefore exits with 99.
inline constexpr int kShortRecordExitCode = 99;
constexpr int RunErrorExitCode(int code) {
  return code == kDiskReadError ? kShortRecordExitCode : code;
}

class Pc {
 public:
  explicit Pc(PcOptions options = {});
  ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  // ---- Time ---------------------------------------------------------------
  // The BIOS tick count (0040:006C), read as one value.
  uint32_t ReadTickCount();
  Clock& clock() { return *clock_; }
  ManualClock* manualClock() { return dynamic_cast<ManualClock*>(clock_.get()); }
  // Waits ms milliseconds while interrupts and ticks keep being served.
  void Delay(unsigned ms);
  // The same wait, ended at once when input from the host wakes the PC (a
  // key or a caller's byte), or has woken it since the last such wait, so
  // that a wait between looks for a key takes a key when it comes rather
  // than at the end of the wait.
  void DelayOrInput(unsigned ms);

  // ---- Processor interrupt flag ---------------------------------------------
  bool DisableInterrupts() {  // CLI; returns the previous flag
    const bool was = if_;
    if_ = false;
    return was;
  }
  // Puts the flag back as it was. Restoring it takes what is already
  // pending; it does not pump the host (the program restores the flag once
  // per character it queues).
  void RestoreInterrupts(bool previous) {
    if_ = previous;
    if (!inService_ && InterruptsDeliverable()) ServeInterrupts();
  }
  void EnableInterrupts();  // STI
  bool InterruptFlag() const { return if_; }
  bool InInterrupt() const { return inInterrupt_; }

  // ---- I/O ports, interrupt controllers, vectors ----------------------------
  uint8_t In(uint16_t port) {
    Service();
    if (trace_.on(kTraceRegs)) [[unlikely]] return TracedIn(port);
    return bus_.In(port);
  }
  void Out(uint16_t port, uint8_t value) {
    if (trace_.on(kTraceRegs)) [[unlikely]] return TracedOut(port, value);
    bus_.Out(port, value);
    Service();
  }
  IoBus& bus() { return bus_; }
  Pic& pic() { return pic_; }
  Isr GetIntVec(uint8_t n) const { return vectors_[n]; }
  void SetIntVec(uint8_t n, Isr isr) { vectors_[n] = isr; }
  // Calls the handler of vector n as the processor would (flag clear while it
  // runs).
  void CallVector(uint8_t n);
  // Calls a saved handler the same way: a handler that hooked a vector chains
  // to the one it replaced with CallVector(saved).
  void CallVector(Isr isr);

  // ---- BIOS --------------------------------------------------------------
  BiosSettings& bios() { return bios_; }
  void Int10(Regs& r);  // video services 01h, 02h, 03h, 0Fh, 12h, 1Ch
  void Int15(Regs& r, std::array<uint8_t, 16>* tableOut);  // C0h: system configuration
  uint8_t ReadModelByte() const { return bios_.modelByte; }
  // Keyboard (interrupt 16h): key available, read key.
  bool KeyPressed();
  uint8_t ReadKey();
  void PushKey(uint16_t keyWord);  // host side: a key was typed
  Keyboard& keyboard() { return keyboard_; }
  // Cursor of page 0 (0-based, as the BIOS keeps it) and its shape.
  uint8_t cursorRow() const { return cursorRow_; }
  uint8_t cursorCol() const { return cursorCol_; }
  void SetCursor(uint8_t row, uint8_t col) {
    cursorRow_ = row;
    cursorCol_ = col;
  }
  uint8_t cursorStart() const { return cursorStart_; }
  uint8_t cursorEnd() const { return cursorEnd_; }
  bool CursorVisible() const { return (cursorStart_ & 0x20) == 0; }

  // ---- Screen --------------------------------------------------------------
  ScreenMemory& screen() { return screen_; }
  int screenRows() const { return screenRows_; }
  // The text mode's rows (1 to kMaxScreenRows), as the host sets them from
  // the sysop's terminal before the program starts: a blank screen, the
  // window the whole of it, the cursor at the top left.
  void SetScreenRows(int rows);
  bool MonoMode() const { return bios_.videoMode == 7; }
  uint16_t ShownSegment() const { return MonoMode() ? kMonoSegment : kColourSegment; }
  Console& console() { return console_; }

  // ---- DOS ---------------------------------------------------------------
  DosFiles& dos() { return *dos_; }
  int ParamCount() const { return static_cast<int>(args_.size()); }
  std::string ParamStr(int n) const;  // absent: the empty text
  std::string GetEnv(std::string_view name) const;
  // Keeps a process environment variable (a secret) for GetEnv alone: it is
  // taken out of the process's environment, so no program started later
  // inherits it.
  void TakeEnv(const std::string& name);
  ExitStep ExitProc() const { return exitProc_; }
  void SetExitProc(ExitStep s) { exitProc_ = s; }
  // Runs the exit chain, restores the host (terminal) and ends the run with
  // the code by throwing ProgramHalt. Never returns.
  [[noreturn]] void Halt(int code);
  // How many times a run's end (ProgramHalt) has been thrown: a scope that
  // sees it change was left by one.
  uint32_t haltsThrown() const { return haltsThrown_; }
  // "Runtime error N" on the local console and as a report, followed there
  // by the failed file operation when a DOS call gave this error (Runtime
  // error 100 reading /bbs/work/SXDOOR.1: 1000 of 1453 bytes), then Halt(N).
  // The exit code is RunErrorExitCode(N).
  [[noreturn]] void RunError(int code);
  // A line about why the run ends or failed (a refusal, a fatal or run-time
  // error), in code page 437: handed to the report sink at once (by default
  // written to standard error as it is) and kept, so that the host can show
  // it again where the screen it was drawn on has gone.
  void Report(std::string_view line);
  const std::vector<std::string>& reports() const { return reports_; }
  using ReportSink = void (*)(void* ctx, std::string_view line);
  void set_report_sink(ReportSink fn, void* ctx) { reportSink_ = {fn, ctx}; }
  // What the host put behind serial port comPort (1-based), in words for a
  // message ("ZELKORAN_COM2 is unset"); empty when no host said.
  using PortDescriber = std::string (*)(void* ctx, int comPort);
  void set_port_describer(PortDescriber fn, void* ctx) { portDescriber_ = {fn, ctx}; }
  std::string DescribeComPort(int comPort) const;

  // ---- Memory --------------------------------------------------------------
  uint32_t MemAvail() const { return used_ >= freeMemory_ ? 0 : freeMemory_ - used_; }
  uint32_t MaxAvail() const { return MemAvail(); }
  // A block of size bytes from conventional memory, or nullptr when it does
  // not fit. Zero-filled.
  void* GetMem(uint32_t size);
  void FreeMem(void* p, uint32_t size);
  void set_free_memory(uint32_t bytes) { freeMemory_ = bytes; }

  // ---- Speaker, random ------------------------------------------------------
  void Sound(unsigned hz);
  void NoSound();
  void Bell();
  unsigned speakerHz() const { return speakerHz_; }
  void set_speaker_sink(SpeakerSink* s) { speaker_ = s; }
  void Randomize();  // seed from the clock
  uint32_t Random(uint32_t range);  // uniform 0 .. range-1

  // ---- Trace ---------------------------------------------------------------
  // The sysop's trace (ZELKORAN_TRACE): off until opened. Every layer
  // reaches it through the PC.
  Tracer& trace() { return trace_; }

  // ---- Host ----------------------------------------------------------------
  // The host's event loop: host parts watch their descriptors and set
  // their timers there; the PC runs it.
  HostLoop& loop() { return loop_; }
  // Runs on Halt before the process ends: the terminal goes back to normal.
  void set_host_restore(void (*fn)(void*), void* ctx) { hostRestore_ = {fn, ctx}; }
  // Every platform call serves the machine: interrupts always; host I/O and
  // ticks on every kServiceCadence-th call, or at once when `full` is asked
  // for. A port access is far shorter than a character time or a tick, and
  // the waits (key tests, tick reads, sleeps) ask for both themselves. A
  // manual clock moves only between calls, so a test's machine is served
  // every time.
  void Service(bool full = false) {
    if (inService_) return;
    if (full || (++serviceCalls_ & serviceMask_) == 0) return ServeHost();
    if (InterruptsDeliverable()) ServeInterrupts();
  }
  static constexpr uint32_t kServiceCadence = 256;  // a power of two
  // A check that found nothing new. After a run of them the PC sleeps until
  // input, the next tick or the next host deadline.
  void NoteCheck();
  // The program's checks will find nothing new for this many ticks unless
  // input comes (a key loop whose pass found nothing and knows when its next
  // time-out is due). The next check then sleeps at once, and while nothing
  // is hooked on the timer the sleep may last until that tick instead of the
  // next one; input and host deadlines still end it early. Good for the next
  // sleep only; 0 or any activity takes it back.
  void QuietForTicks(uint32_t ticks) { quietTicks_ = ticks; }
  // Something happened: the program's next checks will not sleep.
  void NoteActivity() {
    idleChecks_ = 0;
    quietTicks_ = 0;
  }
  uint64_t sleeps() const { return loop_.sleeps(); }
  // The host asks the run to end (only ever more urgently); the program's
  // checks wake to notice.
  void RequestStop(StopRequest s) {
    if (s <= stop_) return;
    stop_ = s;
    NoteActivity();
  }
  StopRequest stopRequest() const { return stop_; }
  static constexpr int kChecksBeforeSleep = 48;

 private:
  void DeliverInterrupts();
  // A request or a tick is pending and the processor would take it now.
  bool InterruptsDeliverable() const { return if_ && !inInterrupt_ && (ticksPending_ > 0 || pic_.AnyRequest()); }
  // The slow halves of Service: the host loop's pass and the clock, and the
  // interrupts pending, each with inService_ held.
  void ServeHost();
  void ServeInterrupts();
  [[noreturn]] void ThrowHalt(int code);
  // The trace lines of the hot paths, kept out of them.
  [[gnu::cold, gnu::noinline]] void TraceInterrupt(uint8_t vector);
  [[gnu::cold, gnu::noinline]] uint8_t TracedIn(uint16_t port);
  [[gnu::cold, gnu::noinline]] void TracedOut(uint16_t port, uint8_t value);
  void Idle();
  void Wait(unsigned ms, bool endOnInput);
  // True when a host descriptor ended the sleep.
  bool SleepUntil(int64_t deadlineNs);

  std::unique_ptr<Clock> clock_;
  HostLoop loop_;
  BiosSettings bios_;
  IoBus bus_;
  Pic pic_;
  CgaStatusPort cga_;
  std::array<Isr, 256> vectors_{};
  bool if_ = true;
  bool inInterrupt_ = false;
  bool inService_ = false;
  int64_t lastTick_ = 0;
  int64_t nextTickNs_ = 0;  // when the tick after lastTick_ begins
  int64_t ticksPending_ = 0;
  uint32_t serviceCalls_ = 0;
  // The calls between host passes, less one, as a mask: 0 on a manual clock.
  uint32_t serviceMask_ = kServiceCadence - 1;

  Keyboard keyboard_;
  uint8_t cursorRow_ = 0, cursorCol_ = 0;
  uint8_t cursorStart_ = 6, cursorEnd_ = 7;
  ScreenMemory screen_;
  int screenRows_ = kStandardScreenRows;
  Console console_;

  std::unique_ptr<DosFiles> dos_;
  std::vector<std::string> args_;
  bool useProcessEnv_ = true;
  std::map<std::string, std::string> env_;
  ExitStep exitProc_;
  bool halting_ = false;
  uint32_t haltsThrown_ = 0;
  ExitStep hostRestore_;
  std::vector<std::string> reports_;
  struct {
    ReportSink fn = nullptr;
    void* ctx = nullptr;
  } reportSink_;
  struct {
    PortDescriber fn = nullptr;
    void* ctx = nullptr;
  } portDescriber_;

  uint32_t freeMemory_;
  uint32_t used_ = 0;

  unsigned speakerHz_ = 0;
  SpeakerSink* speaker_ = nullptr;
  uint32_t randSeed_ = 0;

  int idleChecks_ = 0;
  uint32_t quietTicks_ = 0;
  bool inputWoke_ = false;  // a descriptor ended a sleep since the last DelayOrInput
  StopRequest stop_ = StopRequest::None;
  // The sysop's trace. No member traces as it is destroyed, so it may go
  // first; DosFiles takes its address in the constructor's body.
  Tracer trace_;
};

class InterruptsOff {
 public:
  explicit InterruptsOff(Pc& pc) : pc_(pc), previous_(pc.DisableInterrupts()), halts_(pc.haltsThrown()) {}
  ~InterruptsOff() {
    if (pc_.haltsThrown() == halts_) pc_.RestoreInterrupts(previous_);
  }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  Pc& pc_;
  bool previous_;
  uint32_t halts_;
};

}  // namespace zk::pc
