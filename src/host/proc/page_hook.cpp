#include "host/proc/page_hook.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "host/cp437/cp437.h"
#include "host/proc/message_log.h"

extern char** environ;

namespace zk::host {

namespace {

constexpr const char* kPrefix = "zelkoran: page hook: ";

// The program's file as execvp would find it, found before fork so that
// the child only calls what is safe there.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    std::size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return name;
}

bool IsHookVariable(const char* entry) {
  static constexpr const char* kOurs[] = {"ZELKORAN_NODE=", "ZELKORAN_USER=", "ZELKORAN_REASON=",
                                          "ZELKORAN_PAGE_SECONDS="};
  for (const char* v : kOurs)
    if (std::strncmp(entry, v, std::strlen(v)) == 0) return true;
  return false;
}

}  // namespace

std::vector<std::string> PageHook::SplitWords(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  for (char c : command) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

PageHook::PageHook(pc::HostLoop& loop, pc::Clock& clock, std::function<void(const std::string&)> say, int node,
                   std::string command, std::string log)
    : loop_(loop), clock_(clock), say_(std::move(say)), node_(node), words_(SplitWords(command)), log_(std::move(log)) {
  reapTimer_ = loop_.Timer(pc::HostLoop::kNever, [this] { Check(); });
}

PageHook::~PageHook() {
  loop_.CancelTimer(reapTimer_);
  // A watchdog still running when the run ends goes on by itself until the
  // hook's time is up; its exit status is left to init.
  for (Child& c : children_)
    if (c.reportPipe >= 0) {
      loop_.Unwatch(c.watch);
      ::close(c.reportPipe);
    }
}

void PageHook::OnRunEvent(const pc::RunEvent& event) {
  if (event.kind == pc::RunEvent::Kind::PageStarted && !words_.empty()) Start(event);
}

namespace {

// What the watchdog tells the door, one record at the end.
struct Report {
  enum Kind : int32_t { CannotRun, Exited, Signalled, Stopped };
  int32_t kind;
  int32_t value;  // errno, exit status or signal
};

int64_t MonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

[[noreturn]] void Tell(int reportFd, int32_t kind, int32_t value) {
  const Report r{kind, value};
  [[maybe_unused]] ssize_t w = ::write(reportFd, &r, sizeof r);
  ::_exit(0);
}

void DefaultSignals() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &sa, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Standard input /dev/null; output and error the log (appended) or /dev/null.
void BoxedStdio(const char* log) {
  int null = ::open(kNullDevice, O_RDWR);
  int out = log ? ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY, 0600) : -1;
  if (out < 0) out = null;
  ::dup2(null, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(out, STDERR_FILENO);
  if (null > STDERR_FILENO) ::close(null);
  if (out > STDERR_FILENO && out != null) ::close(out);
}

// The watchdog, in the child of the door's fork: only what is safe after a
// fork of a program with threads (no allocation). Starts the hook in a
// process group of its own and ends the group at the limit.
[[noreturn]] void Watchdog(int reportFd, const char* program, char* const* argv, char* const* envp, const char* log,
                           int64_t limitNs) {
  const int64_t started = MonotonicNs();
  DefaultSignals();
  // The terminal's and the session's signals are not for the watchdog: it
  // ends with its hook's time.
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGQUIT, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  ::setpgid(0, 0);
  // Nothing of the door's: not the caller's line, not its terminal.
  if (reportFd != 3) {
    ::dup2(reportFd, 3);
    ::close(reportFd);
    reportFd = 3;
  }
  ::close_range(4, ~0u, 0);
  ::fcntl(reportFd, F_SETFD, FD_CLOEXEC);
  BoxedStdio(nullptr);
  auto report = [reportFd](int32_t kind, int32_t value) { Tell(reportFd, kind, value); };
  int execPipe[2];
  if (::pipe2(execPipe, O_CLOEXEC) != 0) report(Report::CannotRun, errno);
  const pid_t hook = ::fork();
  if (hook < 0) report(Report::CannotRun, errno);
  if (hook == 0) {
    ::setpgid(0, 0);
    ::close(reportFd);
    BoxedStdio(log);
    // The hook's own signals: SIG_IGN of the watchdog would outlive exec.
    DefaultSignals();
    ::execve(program, argv, envp);
    int err = errno;
    [[maybe_unused]] ssize_t w = ::write(execPipe[1], &err, sizeof err);
    ::_exit(127);
  }
  ::setpgid(hook, hook);  // also here, so that the group is there before the limit is watched
  ::close(execPipe[1]);
  int err = 0;
  ssize_t n;
  do n = ::read(execPipe[0], &err, sizeof err);
  while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof err)) {
    ::waitpid(hook, nullptr, 0);
    report(Report::CannotRun, err);
  }
  // While anything of the hook's group lives, its number stays that
  // group's; once the group is empty the watchdog is done.
  int status = 0;
  bool ended = false;
  for (;;) {
    if (!ended && ::waitpid(hook, &status, WNOHANG) == hook) ended = true;
    if (ended && ::kill(-hook, 0) != 0) break;
    if (MonotonicNs() - started >= limitNs) {
      ::kill(-hook, SIGKILL);
      if (!ended) ::waitpid(hook, nullptr, 0);
      Tell(reportFd, Report::Stopped, 0);
    }
    const timespec pause{0, 50'000'000};
    ::nanosleep(&pause, nullptr);
  }
  if (WIFSIGNALED(status)) Tell(reportFd, Report::Signalled, WTERMSIG(status));
  Tell(reportFd, Report::Exited, WEXITSTATUS(status));
}

}  // namespace

void PageHook::Start(const pc::RunEvent& event) {
  // Everything the watchdog and the hook need is made before fork.
  const std::string program = FindProgram(words_[0]);
  std::vector<char*> argv;
  for (std::string& w : words_) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> ours = {
      "ZELKORAN_NODE=" + std::to_string(node_), "ZELKORAN_USER=" + Cp437ToUtf8(event.caller),
      "ZELKORAN_REASON=" + Cp437ToUtf8(event.reason), "ZELKORAN_PAGE_SECONDS=" + std::to_string(event.pageSeconds)};
  std::vector<char*> envp;
  for (char** e = environ; e && *e; ++e)
    if (!IsHookVariable(*e)) envp.push_back(*e);
  for (std::string& v : ours) envp.push_back(v.data());
  envp.push_back(nullptr);

  int reportPipe[2];
  if (::pipe2(reportPipe, O_CLOEXEC) != 0) {
    Say("cannot start " + words_[0] + ": " + std::strerror(errno));
    return;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    Say("cannot start " + words_[0] + ": " + std::strerror(errno));
    ::close(reportPipe[0]);
    ::close(reportPipe[1]);
    return;
  }
  if (pid == 0) {
    ::close(reportPipe[0]);
    Watchdog(reportPipe[1], program.c_str(), argv.data(), envp.data(), log_.empty() ? nullptr : log_.c_str(),
             kMaxRunNs);
  }
  ::close(reportPipe[1]);
  ::fcntl(reportPipe[0], F_SETFL, O_NONBLOCK);
  children_.push_back(Child{pid, reportPipe[0], loop_.Watch(reportPipe[0], POLLIN, [this](short) { Check(); })});
}

// The door's messages go where the run sends them (the system log when
// standard error could reach the caller), never straight to standard error.
void PageHook::Say(const std::string& text) {
  if (say_) say_(kPrefix + text);
}

void PageHook::Check() {
  for (auto it = children_.begin(); it != children_.end();) {
    Child& c = *it;
    if (c.reportPipe >= 0) {
      Report r{};
      ssize_t n = ::read(c.reportPipe, &r, sizeof r);
      if (n == static_cast<ssize_t>(sizeof r)) {
        const std::string& name = words_[0];
        switch (r.kind) {
          case Report::CannotRun:
            Say("cannot run " + name + ": " + std::strerror(r.value));
            break;
          case Report::Exited:
            if (r.value != 0) Say(name + " exited with status " + std::to_string(r.value));
            break;
          case Report::Signalled:
            Say(name + " ended by signal " + std::to_string(r.value));
            break;
          case Report::Stopped:
            Say(name + " ran for more than " + std::to_string(kMaxRunNs / 1'000'000'000) + " s and was stopped");
            break;
        }
      }
      if (n >= 0 || (errno != EAGAIN && errno != EINTR)) {  // the report, or the watchdog's end
        loop_.Unwatch(c.watch);
        ::close(c.reportPipe);
        c.reportPipe = -1;
      }
    }
    if (c.reportPipe < 0 && ::waitpid(c.watchdog, nullptr, WNOHANG) != 0) {
      it = children_.erase(it);
      continue;
    }
    ++it;
  }
  // A watchdog that has reported ends at once: looked for again shortly.
  bool reaping = false;
  for (const Child& c : children_) reaping |= c.reportPipe < 0;
  loop_.SetTimer(reapTimer_, reaping ? clock_.NowNs() + kReapIntervalNs : pc::HostLoop::kNever);
}

}  // namespace zk::host
