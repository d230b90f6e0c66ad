// The door's entry point: builds the PC on the real clock with the command
// line and the process environment, connects the host parts (the caller
// lines behind ZELKORAN_COM<n>, or the caller a BBS package handed over with
// a drop file; the sysop's terminal; the sound behind ZELKORAN_AUDIO; the
// signals) and runs the program.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/drop_options.h"
#include "app/drop_start_up.h"
#include "app/run.h"
#include "app/startup.h"
#include "app/user_editor.h"
#include "door/door_lifecycle.h"
#include "host/audio/audio.h"
#include "host/console/console_server.h"
#include "host/console/page_log.h"
#include "host/console/sysop_terminal.h"
#include "host/console/terminal_title.h"
#include "host/line/caller_lines.h"
#include "host/line/hand_over.h"
#include "host/console/page_answer.h"
#include "host/mqtt/mqtt_loop.h"
#include "host/mqtt/mqtt_node.h"
#include "host/mqtt/mqtt_settings.h"
#include "host/proc/message_log.h"
#include "host/proc/page_hook.h"
#include "host/proc/signals.h"
#include "platform/pc.h"

namespace {

constexpr int kPasswordParam = 5;  // the user editor's password
// The host could not be set up as the environment asks (a bad ZELKORAN_*
// value, a connection that cannot be made): the door never started.
constexpr int kExitHostSetup = 1;

constexpr const char* kUsage =
    "Usage: SYSTEM=/path/to/bbs zelkoran NODE [DIRECT] [MUSIC] [ASKPW] [PASSWORD]\n"
    "   or: zelkoran --dropfile FILE [--config FILE] [--line SPEC] [--minutes N | --seconds N]\n"
    "                [NODE] [DIRECT] [MUSIC] [ASKPW] [PASSWORD]\n"
    "  NODE      node number, 1 to 255\n"
    "  DIRECT    1: direct-chat mode (exit code 100); otherwise page mode (exit code 0)\n"
    "  MUSIC     1: the page alert may play zelkoran.hsc; otherwise PC-speaker beeps\n"
    "  ASKPW     1: the user editor asks for a password\n"
    "  PASSWORD  that password\n"
    "SYSTEM names the BBS directory holding CONFIG.<node>; with --dropfile the door\n"
    "takes the caller from the BBS's drop file instead. The caller's line is\n"
    "set in ZELKORAN_COM<n>, the sysop's terminal in ZELKORAN_CONSOLE, the sound\n"
    "in ZELKORAN_AUDIO (see README.md and zelkoran(1)).\n";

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

int HostSetupFailed(zk::host::MessageLog& log, const std::string& error) {
  log.Write(zk::host::kMessagePrefix + error);
  return kExitHostSetup;
}

std::string ProcessEnv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? v : "";
}

// The sysop's console device when ZELKORAN_CONSOLE names one.
std::string ConsoleDevice() {
  constexpr std::string_view kTtyPrefix = "tty:";
  std::string v = ProcessEnv(zk::host::kConsoleVariable);
  return v.rfind(kTtyPrefix, 0) == 0 ? v.substr(kTtyPrefix.size()) : "";
}

// A drop-file start: the records in memory and the caller's line as the
// package handed it over (empty values: a local run). False with error set
// when the door cannot start.
bool PrepareDropRun(const zk::DropOptions& options, zk::PreparedDropStart& prepared,
                    std::vector<std::string>& lineValues, bool& withCaller, std::string& error) {
  // Until the drop file tells, the run may have a caller on its standard
  // streams.
  withCaller = true;
  if (!zk::PrepareDropStart(options, ProcessEnv, prepared, error)) return false;
  if (!options.line.empty()) {
    zk::host::LineSpec checked;
    if (!zk::host::ParseLineSpecFrom("--line", options.line, checked, error)) return false;
  }
  const zk::DropFile& file = prepared.start.file;
  const bool door32 = file.format == zk::DropFormat::Door32;
  withCaller = !options.line.empty() || (door32 ? file.commType != 0 : file.comPort != 0) ||
               (door32 && zk::host::IsSocketFd(file.handle));
  zk::host::HandOverFacts facts;
  facts.lineOption = options.line;
  facts.socketFdVariable = ProcessEnv(zk::host::kSocketFdVariable);
  if (door32) facts.dropHandle = file.handle;
  facts.localDropFile = door32 ? file.commType == 0 : file.comPort == 0;
  facts.consolePath = ConsoleDevice();
  zk::host::HandedOver handed;
  if (!zk::host::FindHandedOverLine(facts, handed, error)) return false;
  prepared.start.info.SetLocalMode(handed.local ? 1 : 0);
  withCaller = !handed.local;
  lineValues.assign(1, handed.spec);  // the first port
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  zk::host::FillClosedStandardDescriptors();
  if (int code; AnsweredQuestion(argc, argv, code)) return code;
  std::string error;
  // The sysop's messages: standard error, unless it may reach the caller.
  zk::host::MessageLog log;
  if (std::string file = ProcessEnv(zk::host::kLogVariable); !file.empty() && !log.OpenFile(file, error))
    return HostSetupFailed(log, error);
  zk::DropOptions dropOptions;
  if (!zk::ParseDropOptions(std::vector<std::string>(argv + 1, argv + argc), dropOptions, error))
    return HostSetupFailed(log, error);
  std::optional<zk::PreparedDropStart> drop;
  std::vector<std::string> lineValues;
  bool dropWithCaller = false;  // a drop-file run that is not local
  if (dropOptions.dropStart) {
    const bool ready = PrepareDropRun(dropOptions, drop.emplace(), lineValues, dropWithCaller, error);
    if (zk::host::StderrMayReachCaller(dropWithCaller, false) ||
        (dropWithCaller && zk::host::StderrGoesNowhere()))
      log.KeepOffStderr(ready && !drop->params.empty() ? zk::NodeOfParam(drop->params[0]) : 0);
    if (!ready) return HostSetupFailed(log, error);
    for (const std::string& notice : drop->notices) log.Write(zk::host::kMessagePrefix + notice);
  }

  zk::pc::PcOptions options;
  options.args = drop ? drop->params : dropOptions.params;
  // Once read, the user editor's password is wiped from the command line
  // that other users of the machine can see (ps, /proc/<pid>/cmdline).
  const int passwordArg = 1 + dropOptions.firstParam + kPasswordParam - 1;
  if (passwordArg < argc) std::memset(argv[passwordArg], 0, std::strlen(argv[passwordArg]));
  zk::pc::Pc pc(std::move(options));
  pc.TakeEnv(zk::kEditorPasswordVariable);
  // The broker's password is the door's alone: no program it starts sees it.
  pc.TakeEnv(zk::host::mqtt::kPasswordVariable);
  zk::host::mqtt::MqttSettings mqttSettings;
  if (!zk::host::mqtt::ReadMqttSettings([&pc](std::string_view name) { return pc.GetEnv(name); },
                                        drop ? drop->start.settings.bbsId : "", zk::host::mqtt::MachineName(),
                                        mqttSettings, error))
    return HostSetupFailed(log, error);
  pc.set_report_sink(&zk::host::MessageLog::ReportSink, &log);
  // From here on every hang-up or stop signal ends the run as a hang-up.
  zk::host::Signals signals(pc);

  // The sysop's trace before the lines, so that it sees the caller connect.
  // A value it cannot read stops the door; a file it cannot open leaves it
  // untraced.
  if (std::string trace = pc.GetEnv(zk::pc::kTraceVariable); !trace.empty()) {
    zk::pc::TraceSetting setting;
    if (!zk::pc::ParseTraceSetting(trace, setting, error)) return HostSetupFailed(log, error);
    if (!pc.trace().Open(setting, error)) log.Write(zk::host::kMessagePrefix + error);
  }
  if (drop) zk::TraceDropStart(pc.trace(), *drop);
  // A drop-file start puts the handed-over line on the first port and
  // leaves ZELKORAN_COM<n> aside.
  std::unique_ptr<zk::host::CallerLines> lines =
      drop ? zk::host::CallerLines::FromValues(pc, lineValues, error, &signals)
           : zk::host::CallerLines::FromEnvironment(pc, error, &signals);
  if (!lines) {
    // The handed-over line is named as the sysop gave it or it was found.
    const std::string var = zk::host::ComVariableName(zk::host::kFirstComPort) + ": ";
    if (drop && error.rfind(var, 0) == 0)
      error = "caller's line " + lineValues[0] + ": " + error.substr(var.size());
    return HostSetupFailed(log, error);
  }
  // A records start with its caller on standard input and output keeps its
  // messages off them too.
  if (!log.offStderr() && zk::host::StderrMayReachCaller(false, lines->CallerOnStdio()))
    log.KeepOffStderr(zk::NodeOfParam(pc.ParamStr(1)));
  // A drop-file run with a caller is headless: its standard streams belong
  // to the package and the caller, whatever they are. The sysop comes in
  // through the console socket, or on the terminal ZELKORAN_CONSOLE names.
  const bool headless =
      (dropWithCaller || lines->CallerOnStdio()) && pc.GetEnv(zk::host::kConsoleVariable).empty();
  std::unique_ptr<zk::host::SysopTerminal> terminal =
      headless ? std::make_unique<zk::host::SysopTerminal>(pc, -1, "")
               : zk::host::OpenSysopTerminal(pc, error, &signals);
  if (!terminal) return HostSetupFailed(log, error);
  zk::Run run(pc);
  if (drop) run.door.Drop = std::move(drop->start);
  const int node = zk::NodeOfParam(pc.ParamStr(1));  // 0: start-up refuses it
  zk::host::PageHook hook(pc.loop(), pc.clock(), [&pc](const std::string& line) { pc.Report(line); }, node,
                          pc.GetEnv(zk::host::console::kPageHookVariable), pc.GetEnv(zk::host::PageHook::kHookLogVariable));
  run.events.Add(&hook);
  zk::host::TerminalTitle title(*terminal, node);
  run.events.Add(&title);
  zk::host::PageLog pageLog(pc.clock(), node,
                            node > 0 ? zk::host::PageLogPath([&pc](const char* name) { return pc.GetEnv(name); },
                                                             ::geteuid())
                                     : std::string(),
                            [&log](const std::string& why) { log.Write(zk::host::kMessagePrefix + why); });
  run.events.Add(&pageLog);

  std::unique_ptr<zk::host::ConsoleServer> consoles;
  zk::host::SysopTerminal* bellTerminal = terminal.get();
  zk::host::Audio audio(pc, pc.GetEnv(zk::host::kAudioEnvVar), [bellTerminal, &consoles] {
    bellTerminal->RingBell();
    if (consoles) consoles->Bell();
  });
  // A sound output that cannot work leaves the door silent; the sysop is told.
  if (!audio.problem().empty()) log.Write(zk::host::kMessagePrefix + audio.problem());
  if (!audio.notice().empty()) log.Write(zk::host::kMessagePrefix + audio.notice());

  // What the node is doing besides its activity, for the consoles and the broker.
  const int64_t startNs = pc.clock().NowNs();
  auto statusSource = [&run, &pc, startNs] {
    const int64_t elapsed = (pc.clock().NowNs() - startNs) / 1'000'000'000;
    return zk::host::ConsoleStatus{std::string(run.door.DoorInfo.UserName().view()),
                                   static_cast<int32_t>(run.door.DoorInfo.SecondsLeft() - elapsed)};
  };
  zk::host::PageAnswer pageAnswer(pc);
  run.events.Add(&pageAnswer);
  // The node on the broker, once the node is this run's; a broker that is
  // away costs the run nothing.
  std::unique_ptr<zk::host::mqtt::MqttNode> broker;
  std::unique_ptr<zk::host::mqtt::MqttOnLoop> brokerWatch;
  auto OpenBroker = [&] {
    if (!mqttSettings.on) return;
    zk::host::mqtt::MqttNode::Hooks hooks{statusSource, [&pageAnswer] { return pageAnswer.Answer(); },
                                          [&log](const std::string& line) { log.Write(zk::host::kMessagePrefix + line); }};
    std::string why;
    broker = zk::host::mqtt::MqttNode::Create(mqttSettings, node, std::move(hooks), why);
    zk::host::mqtt::Wipe(mqttSettings.access.password);
    if (!broker) {
      log.Write(zk::host::kMessagePrefix + why);
      return;
    }
    brokerWatch = std::make_unique<zk::host::mqtt::MqttOnLoop>(pc.loop(), pc.clock(), *broker);
    run.events.Add(broker.get());
  };

  // The sysop's consoles on the node's socket, once the node is this run's;
  // a console that cannot be served leaves the run to its terminal.
  run.context.NodeTakenStep = [&] {
    OpenBroker();
    std::string why;
    consoles = zk::host::ConsoleServer::Open(pc, node, why);
    if (!consoles) log.Write(std::string(zk::host::kMessagePrefix) + "no sysop console: " + why);
    // A door whose line waits for its caller is seen by its consoles and
    // on the broker (both on the host loop, which that wait serves).
    zk::host::ConsoleServer* served = consoles.get();
    zk::host::mqtt::MqttNode* published = broker.get();
    if (served || published)
      lines->set_caller_wait({[served, published](bool waiting) {
                                if (served) served->SetWaitingForCaller(waiting);
                                if (published) published->SetWaitingForCaller(waiting);
                              }});
    if (!consoles) return;
    consoles->set_status_source(statusSource);
    consoles->set_page_answer(&pageAnswer);
    run.events.Add(consoles.get());
    zk::host::ConsoleServer* tap = consoles.get();
    audio.set_sample_tap(
        [tap](const int16_t* samples, std::size_t n) { tap->AddSamples(samples, n, zk::host::kAudioRate); });
  };

  const int code = zk::RunProgram(run);
  if (consoles) consoles->Close(code);
  brokerWatch.reset();  // the last words go out on their own short wait
  if (broker) broker->Close(code);
  return code;
}
