#include "platform/pc.h"

#include <utility>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/key_names.h"

namespace zk::pc {

namespace {

// What an unhooked hardware interrupt vector does: the BIOS's default
// handler acknowledges the interrupt controller.
void DefaultMasterIrq(void* ctx) { static_cast<Pc*>(ctx)->Out(kPic1Command, kPicEoi); }
void DefaultSlaveIrq(void* ctx) {
  auto* pc = static_cast<Pc*>(ctx);
  pc->Out(kPic2Command, kPicEoi);
  pc->Out(kPic1Command, kPicEoi);
}
void Iret(void*) {}

}  // namespace

Pc::Pc(PcOptions options)
    : clock_(options.clock ? std::move(options.clock) : std::make_unique<RealClock>()),
      loop_(*clock_),
      bios_(options.bios),
      console_(*this),
      args_(std::move(options.args)),
      useProcessEnv_(options.useProcessEnvironment && options.environment.empty()),
      env_(std::move(options.environment)),
      freeMemory_(options.freeMemory) {
  bus_.Map(kPic1Command, 2, &pic_, kDirectPortHandlers<Pic>);
  bus_.Map(kPic2Command, 2, &pic_, kDirectPortHandlers<Pic>);
  bus_.Map(CgaStatusPort::kPort, 1, &cga_);
  for (int v = 0; v < 256; ++v) vectors_[v] = {&Iret, nullptr};
  vectors_[kTimerVector] = {&Iret, nullptr};  // the tick count itself comes from the clock
  for (int v = 0x09; v <= 0x0F; ++v) vectors_[v] = {&DefaultMasterIrq, this};
  for (int v = 0x70; v <= 0x77; ++v) vectors_[v] = {&DefaultSlaveIrq, this};
  lastTick_ = clock_->TicksSinceStart();
  nextTickNs_ = clock_->NextTickNs();
  if (clock_->IsManual()) serviceMask_ = 0;
  dos_ = std::make_unique<DosFiles>([this](std::string_view name) { return GetEnv(name); }, &trace_);
  dos_->SetNotice([this](std::string_view line) { Report(line); });
  SetScreenRows(options.screenRows);
}

void Pc::SetScreenRows(int rows) {
  screenRows_ = std::clamp(rows, 1, kMaxScreenRows);
  console_.ResetWindow();
  SetCursor(0, 0);
  // The screen starts blank in light grey on black, as DOS leaves it.
  for (int row = 1; row <= screenRows_; ++row)
    for (int col = 1; col <= kScreenCols; ++col) {
      auto off = static_cast<uint16_t>(ScreenMemory::Offset(row, col));
      screen_.Poke(ShownSegment(), off, ' ');
      screen_.Poke(ShownSegment(), static_cast<uint16_t>(off + 1), 0x07);
    }
}

Pc::~Pc() = default;

// ---- Time ------------------------------------------------------------------

uint32_t Pc::ReadTickCount() {
  Service(true);
  NoteCheck();
  return clock_->BiosTicks();
}

void Pc::Delay(unsigned ms) { Wait(ms, false); }

void Pc::DelayOrInput(unsigned ms) { Wait(ms, true); }

void Pc::Wait(unsigned ms, bool endOnInput) {
  // Input that woke an earlier sleep (a key check's, say) ends the wait
  // before it begins: the program has not looked at it yet.
  if (endOnInput && std::exchange(inputWoke_, false)) {
    Service(true);
    return;
  }
  int64_t deadline = clock_->NowNs() + static_cast<int64_t>(ms) * 1000000;
  for (;;) {
    Service(true);
    if (clock_->NowNs() >= deadline) break;
    // Wake for every tick on the way, so the timer interrupt runs on time.
    if (SleepUntil(std::min(deadline, clock_->NextTickNs())) && endOnInput) {
      inputWoke_ = false;
      return;
    }
  }
  Service(true);
}

// ---- Interrupt flag ----------------------------------------------------------

void Pc::EnableInterrupts() {
  if_ = true;
  Service();
}

void Pc::CallVector(uint8_t n) { CallVector(vectors_[n]); }

void Pc::CallVector(Isr isr) {
  if (!isr) return;
  // The return from the handler puts the flag back, also when the run ends
  // inside it (a Halt unwinds through here).
  struct FlagsBack {
    Pc& pc;
    bool was, nested;
    ~FlagsBack() {
      pc.inInterrupt_ = nested;
      pc.if_ = was;
    }
  } flagsBack{*this, if_, inInterrupt_};
  if_ = false;
  inInterrupt_ = true;
  isr.fn(isr.ctx);
}

void Pc::DeliverInterrupts() {
  // One handler at a time, with the flag clear while it runs; a request that
  // comes up meanwhile waits for the flag to come back. A handler's return
  // puts the flag back as it was (set, outside any handler), so the next
  // request is looked for at once.
  if (!if_ || inInterrupt_) return;
  for (;;) {
    uint8_t vector = kTimerVector;
    if (ticksPending_ > 0) {
      --ticksPending_;
    } else {
      const int v = pic_.AcknowledgeVector();
      if (v < 0) break;  // the usual case once a handler is done
      vector = static_cast<uint8_t>(v);
      if (trace_.on(kTraceIrq)) [[unlikely]] TraceInterrupt(vector);
    }
    NoteActivity();
    CallVector(vectors_[vector]);
  }
}

// ---- I/O -------------------------------------------------------------------

void Pc::TraceInterrupt(uint8_t vector) {
  const int irq = vector >= kSlaveVectorBase ? vector - kSlaveVectorBase + 8 : vector - kMasterVectorBase;
  char text[32];
  std::snprintf(text, sizeof text, "IRQ %d (vector %02Xh)", irq, vector);
  trace_.Repeat(kTraceIrq, text);
}

uint8_t Pc::TracedIn(uint16_t port) {
  const uint8_t value = bus_.In(port);
  trace_.Linef(kTraceRegs, "in  %03Xh = %02X", port, value);
  return value;
}

void Pc::TracedOut(uint16_t port, uint8_t value) {
  trace_.Linef(kTraceRegs, "out %03Xh < %02X", port, value);
  bus_.Out(port, value);
  Service();
}

// ---- BIOS --------------------------------------------------------------------

void Pc::Int10(Regs& r) {
  const Adapter a = bios_.adapter;
  const bool egaOrBetter = a == Adapter::EgaColour || a == Adapter::EgaMono || a == Adapter::Vga;
  switch (r.ah()) {
    case 0x01:  // cursor shape: CH start line, CL end line
      cursorStart_ = r.cx >> 8;
      cursorEnd_ = r.cx & 0xFF;
      break;
    case 0x02:  // cursor position of page BH: DH row, DL column
      if (r.bh() == 0) SetCursor(r.dx >> 8, r.dx & 0xFF);
      break;
    case 0x03:  // read cursor position and shape
      r.dx = static_cast<uint16_t>((cursorRow_ << 8) | cursorCol_);
      r.cx = static_cast<uint16_t>((cursorStart_ << 8) | cursorEnd_);
      break;
    case 0x0F:  // current video mode
      r.set_al(bios_.videoMode);
      r.set_ah(kScreenCols);
      r.set_bh(0);
      break;
    case 0x12:
      if (r.bl() == 0x10 && egaOrBetter) {  // EGA information
        bool monoMonitor = a == Adapter::EgaMono || (a == Adapter::Vga && bios_.videoMode == 7);
        r.set_bh(monoMonitor ? 1 : 0);
        r.set_bl(3);  // 256 KiB
        r.cx = 0x0009;  // feature bits and switch settings
      } else if (r.bl() == 0x32 && (a == Adapter::Mcga || a == Adapter::Vga)) {
        r.set_al(0x12);  // video memory access enabled
      }
      break;
    case 0x1C:  // save/restore video state, VGA only
      if (a == Adapter::Vga && r.al() == 0x00) {
        r.set_al(0x1C);
        r.bx = 0x000D;
      }
      break;
    default: break;
  }
}

void Pc::Int15(Regs& r, std::array<uint8_t, 16>* tableOut) {
  if (r.ah() == 0xC0 && bios_.int15C0Supported) {
    r.carry = false;
    r.set_ah(0);
    r.es = 0xF000;
    r.bx = 0xE6F5;
    if (tableOut) *tableOut = bios_.configTable;
    return;
  }
  r.carry = true;
  r.set_ah(0x86);  // function not supported
}

bool Pc::KeyPressed() {
  Service(true);
  bool k = keyboard_.Available();
  if (!k) NoteCheck();
  return k;
}

uint8_t Pc::ReadKey() {
  // The BIOS read waits for a key.
  while (!keyboard_.Available()) {
    Service(true);
    if (keyboard_.Available()) break;
    NoteCheck();
  }
  NoteActivity();
  return keyboard_.Read();
}

void Pc::PushKey(uint16_t keyWord) {
  if (trace_.on(kTraceKeys)) [[unlikely]]
    trace_.Line(kTraceKeys, "sysop " + KeyName(keyWord) +
                                (keyboard_.size() >= Keyboard::kCapacity ? " lost: the keyboard buffer is full" : ""));
  keyboard_.Push(keyWord);
  NoteActivity();
}

// ---- DOS ---------------------------------------------------------------------

std::string Pc::ParamStr(int n) const {
  if (n < 1 || n > ParamCount()) return {};
  return args_[static_cast<std::size_t>(n - 1)];
}

void Pc::TakeEnv(const std::string& name) {
  if (!useProcessEnv_) return;
  if (const char* v = std::getenv(name.c_str())) env_[name] = v;
  ::unsetenv(name.c_str());
}

std::string Pc::GetEnv(std::string_view name) const {
  std::string key(name);
  auto it = env_.find(key);
  if (it != env_.end()) return it->second;
  if (useProcessEnv_) {
    const char* v = std::getenv(key.c_str());
    if (v) return v;
  }
  return {};
}

void Pc::Halt(int code) {
  if (!halting_) {
    halting_ = true;
    int exitCode = code;
    while (exitProc_) {
      ExitStep step = exitProc_;
      exitProc_ = {};
      try {
        step.fn(step.ctx);
      } catch (const ProgramHalt& h) {
        exitCode = h.code;  // a run-time error inside a step: the chain goes on
      }
    }
    NoSound();
    if (hostRestore_) hostRestore_.fn(hostRestore_.ctx);
    trace_.Flush();
    ThrowHalt(exitCode);
  }
  ThrowHalt(code);
}

void Pc::ThrowHalt(int code) {
  ++haltsThrown_;
  throw ProgramHalt{code};
}

void Pc::RunError(int code) {
  std::string line = "Runtime error " + std::to_string(code);
  const DosFailure failure = dos_->TakeFailure();
  if (failure.code == code && !failure.operation.empty())
    line += " " + failure.operation + " " + failure.path + ": " + failure.detail;
  if (trace_.on(kTraceErrors)) {
    trace_.Line(kTraceErrors, line);
    trace_.Flush();
  }
  console_.WriteLn(line);
  Report(line);
  Halt(RunErrorExitCode(code));
}

void Pc::Report(std::string_view line) {
  reports_.emplace_back(line);
  if (reportSink_.fn) {
    reportSink_.fn(reportSink_.ctx, line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

std::string Pc::DescribeComPort(int comPort) const {
  return portDescriber_.fn ? portDescriber_.fn(portDescriber_.ctx, comPort) : std::string();
}

// ---- Memory ------------------------------------------------------------------

void* Pc::GetMem(uint32_t size) {
  if (size == 0 || size > MemAvail()) return nullptr;
  void* p = std::calloc(1, size);
  if (!p) return nullptr;
  used_ += size;
  return p;
}

void Pc::FreeMem(void* p, uint32_t size) {
  if (!p) return;
  std::free(p);
  used_ -= std::min(used_, size);
}

// ---- Speaker, random -----------------------------------------------------------

void Pc::Sound(unsigned hz) {
  speakerHz_ = hz;
  if (speaker_) speaker_->Tone(hz);
}

void Pc::NoSound() {
  if (speakerHz_ == 0) return;
  speakerHz_ = 0;
  if (speaker_) speaker_->Tone(0);
}

void Pc::Bell() {
  if (speaker_) speaker_->Bell();
}

void Pc::Randomize() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  randSeed_ = static_cast<uint32_t>(ts.tv_sec * 100 + ts.tv_nsec / 10000000) ^
              static_cast<uint32_t>(ts.tv_nsec);
}

uint32_t Pc::Random(uint32_t range) {
  randSeed_ = randSeed_ * 134775813u + 1u;
  return static_cast<uint32_t>((static_cast<uint64_t>(randSeed_) * range) >> 32);
}

// ---- Host --------------------------------------------------------------------

namespace {

// Holds Pc::inService_ for a scope, also when the run ends inside it.
struct InService {
  explicit InService(bool& flag) : flag(flag) { flag = true; }
  ~InService() { flag = false; }
  bool& flag;
};

}  // namespace

void Pc::ServeHost() {
  const InService held(inService_);
  const int64_t now = clock_->NowNs();
  if (loop_.Pass(now)) NoteActivity();
  if (now >= nextTickNs_) {
    int64_t ticks = clock_->TicksSinceStart();
    if (ticks > lastTick_) {
      ticksPending_ += ticks - lastTick_;
      lastTick_ = ticks;
    }
    nextTickNs_ = clock_->NextTickNs();
  }
  if (InterruptsDeliverable()) DeliverInterrupts();
}

void Pc::ServeInterrupts() {
  const InService held(inService_);
  DeliverInterrupts();
}

void Pc::NoteCheck() {
  if (inInterrupt_) return;
  if (++idleChecks_ >= kChecksBeforeSleep || quietTicks_ > 0) {
    idleChecks_ = 0;
    Idle();
  }
}

void Pc::Idle() {
  // Every tick wakes the PC while a handler is hooked on the timer; with
  // the BIOS's own there is nothing to run at a tick, and the program has
  // said when it next has work.
  const uint32_t quiet = quietTicks_;
  quietTicks_ = 0;
  const bool timerFree = vectors_[kTimerVector] == Isr{&Iret, nullptr};
  SleepUntil(timerFree && quiet > 1 ? clock_->TickAheadNs(quiet) : clock_->NextTickNs());
}

bool Pc::SleepUntil(int64_t deadlineNs) {
  loop_.BeforeSleep();
  if (trace_.categories() != 0) trace_.Flush();
  const bool woken = loop_.RunUntil(deadlineNs);
  Service(true);
  if (woken) inputWoke_ = true;
  return woken;
}

}  // namespace zk::pc
