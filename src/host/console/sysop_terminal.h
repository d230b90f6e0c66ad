// The sysop's terminal: the PC's screen and keyboard on the real terminal
// the door runs on. The screen is drawn by the renderer, the keys typed are
// decoded into key words for the PC's keyboard buffer, and the terminal is
// put back as it was on every way the run can end.
//
// Chosen from the environment: ZELKORAN_CONSOLE=tty:PATH names the terminal;
// ZELKORAN_CONSOLE=none runs without one (the screen lives in memory only and
// no key is ever typed); unset, the terminal on standard output is used when
// there is one, else none.
#pragma once

#include <termios.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/console/key_decoder.h"
#include "host/console/renderer.h"
#include "host/proc/signals.h"
#include "platform/pc.h"

namespace zk::host {

inline constexpr const char* kConsoleVariable = "ZELKORAN_CONSOLE";

class SysopTerminal {
 public:
  static constexpr int64_t kBellIntervalNs = 250'000'000;  // at most four bells a second
  static constexpr int kRestoreFlushMs = 200;  // how long the last frame may take at the end
  static constexpr std::size_t kMaxHeldStderr = 65536;  // the latest messages are kept

  // A terminal already opened on fd (non-blocking, read and write), which
  // the object closes at the end. fd < 0: headless. With the door's
  // Signals, the terminal follows resizes and continues, and is put back
  // when a fatal signal comes.
  //
  // On the PC's host loop the terminal is a watch (input while the key
  // buffer has room, output while a frame is still queued), the held
  // standard error a watch of its own, a timer for what a key sequence's
  // pause decides or keys that wait for room, a frame at the moment before
  // each sleep (and a timer for one the frame rate held back), and a pass
  // timer that keeps the screen up to date while the PC is busy. A terminal
  // that reports end of file or an error (its pty closed, its line hung up)
  // is dropped: put back as far as it still can be, then left alone; the
  // run goes on headless.
  SysopTerminal(pc::Pc& pc, int fd, std::string term, Signals* signals = nullptr);
  ~SysopTerminal();
  SysopTerminal(const SysopTerminal&) = delete;
  SysopTerminal& operator=(const SysopTerminal&) = delete;

  // No terminal, or the one there was is gone.
  bool headless() const { return fd_ < 0 || restoredNow_; }

  // The terminal's bell, for the console bell; extra rings within
  // kBellIntervalNs of the last are dropped.
  void RingBell();
  // The terminal's window title (UTF-8), put back as it was at the end.
  void SetTitle(std::string_view text);

  // Draws the last frame and puts the terminal back: main screen, cursor
  // shown, colours reset, the terminal modes it had; then writes what was
  // sent to standard error meanwhile. Afterwards the object is inert. Safe
  // to call more than once.
  void Restore();
  // Puts the terminal back at once without drawing: only async-signal-safe
  // calls, for a signal handler.
  void RestoreNow();

  // Reads the terminal's size again and redraws (done by itself on SIGWINCH).
  void Resize();

 private:
  bool EnterRawMode();
  // How many bytes to read now: as many as the PC's key buffer has room
  // for, so that the rest of a paste waits in the terminal; one at a time
  // while a key sequence is unfinished.
  std::size_t InputWanted() const;
  void ReadInput(int64_t nowNs);
  void OnReady(short revents);
  // What the terminal has to do at nowNs: signals, keys decoded by the
  // passing of time, keys into the buffer (deliver), a frame if one is due.
  void Step(int64_t nowNs, bool deliver);
  void BeforeSleep();
  // The watch's events and the timers as the terminal now needs them.
  void Sync();
  // Dropped or restored (a signal handler may have done it): off the loop.
  bool Gone();
  void StopWatching();
  void Drop();
  void CheckSignals();
  void HoldStderr();
  void DrainStderr();

  pc::Pc& pc_;
  pc::HostLoop& loop_;
  int fd_;
  Signals* signals_;
  termios saved_{};
  bool haveSaved_ = false;
  // Read by RestoreNow, which a signal handler may run.
  volatile sig_atomic_t restoredNow_ = 0;
  volatile sig_atomic_t leaveSent_ = 0;
  volatile sig_atomic_t outputPending_ = 0;  // a frame may be half written
  // Standard error, when it is this terminal, goes into a pipe while the
  // terminal is raw, so that messages neither garble the screen nor vanish
  // with the alternate screen; they are written out once it is back.
  int stderrSaved_ = -1;  // the original standard error
  int stderrPipe_ = -1;   // the pipe's read end
  std::string stderrHeld_;
  volatile sig_atomic_t stderrBusy_ = 0;  // stderrHeld_ is being changed
  KeyDecoder decoder_;
  FdWriter out_;
  Renderer renderer_;
  int64_t lastBellNs_ = INT64_MIN / 2;
  bool titled_ = false;  // the title was saved and changed
  // On the host loop (-1: not registered).
  int watch_ = -1;
  int stderrWatch_ = -1;
  int keyTimer_ = -1;
  int frameTimer_ = -1;      // a pass timer: frames while the PC is busy
  int heldFrameTimer_ = -1;  // the frame the rate held back at a sleep
  int beforeSleep_ = -1;
};

// The PC's text mode for a terminal of that many rows, chosen once at start:
// its rows from 24 (the usual terminal) up to 50, as EGA and VGA text modes
// offered; the standard 25 on a smaller terminal, which then shows a view
// that follows the cursor.
inline constexpr int kMinTextModeRows = 24;
int TextModeRows(int terminalRows);

// Opens the sysop's terminal as the environment asks (see above), on the
// PC's host loop and registered for restoring on Halt. A bad
// ZELKORAN_CONSOLE value or a terminal that cannot be opened gives nullptr
// and a message in error that names the variable.
std::unique_ptr<SysopTerminal> OpenSysopTerminal(pc::Pc& pc, std::string& error, Signals* signals = nullptr);

}  // namespace zk::host
