// The door's entry point: builds the PC on the real clock with the command
// line and the process environment, connects the host parts (the caller
// lines behind ZELKORAN_COM<n>, the sysop's terminal, the sound behind
// ZELKORAN_AUDIO) and runs the program.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/run.h"
#include "app/startup.h"
#include "door/door_lifecycle.h"
#include "host/audio.h"
#include "host/caller_lines.h"
#include "host/sysop_terminal.h"
#include "platform/pc.h"

namespace {

constexpr int kPasswordParam = 5;  // the user editor's password
// The host could not be set up as the environment asks (a bad ZELKORAN_*
// value, a connection that cannot be made): the door never started.
constexpr int kExitHostSetup = 1;

constexpr const char* kUsage =
    "Usage: SYSTEM=/path/to/bbs zelkoran NODE [DIRECT] [MUSIC] [ASKPW] [PASSWORD]\n"
    "  NODE      node number, 1 to 255\n"
    "  DIRECT    1: direct-chat mode (exit code 100); otherwise page mode (exit code 0)\n"
    "  MUSIC     1: the page alert may play zelkoran.hsc; otherwise PC-speaker beeps\n"
    "  ASKPW     1: the user editor asks for a password\n"
    "  PASSWORD  that password\n"
    "SYSTEM names the BBS directory holding CONFIG.<node>. The caller's line is\n"
    "set in ZELKORAN_COM<n>, the sysop's terminal in ZELKORAN_CONSOLE, the sound\n"
    "in ZELKORAN_AUDIO (see README.md).\n";

// --help and --version answer on standard output before anything opens.
bool AnsweredQuestion(int argc, char** argv, int& code) {
  if (argc != 2) return false;
  const std::string arg = argv[1];
  if (arg == "--help") std::fputs(kUsage, stdout);
  else if (arg == "--version") std::printf("%s\n", zk::kDoorBanner);
  else return false;
  code = std::fflush(stdout) == 0 ? 0 : kExitHostSetup;
  return true;
}

int HostSetupFailed(const std::string& error) {
  std::fprintf(stderr, "zelkoran: %s\n", error.c_str());
  return kExitHostSetup;
}

}  // namespace

int main(int argc, char** argv) {
  if (int code; AnsweredQuestion(argc, argv, code)) return code;
  zk::pc::PcOptions options;
  for (int i = 1; i < argc; ++i) options.args.emplace_back(argv[i]);
  // Once read, the user editor's password is wiped from the command line
  // that other users of the machine can see (ps, /proc/<pid>/cmdline).
  if (argc > kPasswordParam) std::memset(argv[kPasswordParam], 0, std::strlen(argv[kPasswordParam]));
  zk::pc::Pc pc(std::move(options));
  pc.set_report_sink(&zk::host::ReportToStderr, nullptr);

  std::string error;
  // The sysop's trace first, so that it sees the caller connect. A value it
  // cannot read stops the door; a file it cannot open leaves it untraced.
  if (std::string trace = pc.GetEnv(zk::pc::kTraceVariable); !trace.empty()) {
    zk::pc::TraceSetting setting;
    if (!zk::pc::ParseTraceSetting(trace, setting, error)) return HostSetupFailed(error);
    if (!pc.trace().Open(setting, error)) std::fprintf(stderr, "zelkoran: %s\n", error.c_str());
  }
  std::unique_ptr<zk::host::CallerLines> lines = zk::host::CallerLines::FromEnvironment(pc, error);
  if (!lines) return HostSetupFailed(error);
  std::unique_ptr<zk::host::SysopTerminal> terminal;
  if (lines->CallerOnStdio() && pc.GetEnv(zk::host::kConsoleVariable).empty())
    terminal = std::make_unique<zk::host::SysopTerminal>(pc, -1, "");  // the caller has the terminal
  else
    terminal = zk::host::OpenSysopTerminal(pc, error);
  if (!terminal) return HostSetupFailed(error);
  zk::host::SysopTerminal* bellTerminal = terminal.get();
  zk::host::Audio audio(pc, pc.GetEnv(zk::host::kAudioEnvVar), [bellTerminal] { bellTerminal->RingBell(); });
  // A sound output that cannot work leaves the door silent; the sysop is told.
  if (!audio.problem().empty()) std::fprintf(stderr, "zelkoran: %s\n", audio.problem().c_str());

  zk::Run run(pc);
  return zk::RunProgram(run);
}
