#include "host/proc/page_hook.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "host/cp437/cp437.h"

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

PageHook::PageHook(pc::Pc& pc, int node, std::string command)
    : pc_(pc), node_(node), words_(SplitWords(command)) {
  pc_.AddPollable(this);
}

PageHook::~PageHook() {
  pc_.RemovePollable(this);
  // A hook still running when the run ends goes on by itself; its exit
  // status is left to init.
  for (Child& c : children_)
    if (c.errorPipe >= 0) ::close(c.errorPipe);
}

void PageHook::OnRunEvent(const pc::RunEvent& event) {
  if (event.kind == pc::RunEvent::Kind::PageStarted && !words_.empty()) Start(event);
}

void PageHook::Start(const pc::RunEvent& event) {
  // Everything the child needs is made before fork.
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

  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "%scannot start %s: %s\n", kPrefix, words_[0].c_str(), std::strerror(errno));
    return;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    std::fprintf(stderr, "%scannot start %s: %s\n", kPrefix, words_[0].c_str(), std::strerror(errno));
    ::close(errPipe[0]);
    ::close(errPipe[1]);
    return;
  }
  if (pid == 0) {
    // The hook gets nothing of the door's: no caller line, no terminal input,
    // nothing written to the caller; standard error stays the door's.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
    }
    for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd)
      if (fd != errPipe[1]) ::close(fd);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(program.c_str(), argv.data(), envp.data());
    int err = errno;
    [[maybe_unused]] ssize_t w = ::write(errPipe[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(errPipe[1]);
  ::fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
  children_.push_back(Child{pid, errPipe[0], pc_.clock().NowNs()});
  lastCheckNs_ = pc_.clock().NowNs();
}

void PageHook::Check(int64_t nowNs) {
  lastCheckNs_ = nowNs;
  for (auto it = children_.begin(); it != children_.end();) {
    Child& c = *it;
    if (c.errorPipe >= 0) {
      int err = 0;
      ssize_t n = ::read(c.errorPipe, &err, sizeof err);
      if (n == static_cast<ssize_t>(sizeof err)) {
        std::fprintf(stderr, "%scannot run %s: %s\n", kPrefix, words_[0].c_str(), std::strerror(err));
        ::close(c.errorPipe);
        c.errorPipe = -1;
        c.killed = true;  // already told
      } else if (n == 0) {
        ::close(c.errorPipe);  // the exec succeeded
        c.errorPipe = -1;
      }
    }
    int status = 0;
    pid_t done = ::waitpid(c.pid, &status, WNOHANG);
    if (done == c.pid) {
      if (!c.killed) {
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
          std::fprintf(stderr, "%s%s exited with status %d\n", kPrefix, words_[0].c_str(), WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
          std::fprintf(stderr, "%s%s ended by signal %d\n", kPrefix, words_[0].c_str(), WTERMSIG(status));
      }
      if (c.errorPipe >= 0) ::close(c.errorPipe);
      it = children_.erase(it);
      continue;
    }
    if (!c.killed && nowNs - c.startedNs >= kMaxRunNs) {
      ::kill(c.pid, SIGKILL);
      c.killed = true;
      std::fprintf(stderr, "%s%s ran for more than %d s and was stopped\n", kPrefix, words_[0].c_str(),
                   static_cast<int>(kMaxRunNs / 1'000'000'000));
    }
    ++it;
  }
}

bool PageHook::Pump() {
  if (children_.empty()) return false;
  const int64_t now = pc_.clock().NowNs();
  // An exec's verdict wakes the PC through the pipe: read it at once.
  bool verdict = false;
  for (const Child& c : children_) verdict |= c.errorPipe >= 0;
  if (verdict || now - lastCheckNs_ >= kReapIntervalNs) Check(now);
  return false;
}

int64_t PageHook::NextDueNs() const {
  return children_.empty() ? INT64_MAX : lastCheckNs_ + kReapIntervalNs;
}

void PageHook::CollectPollFds(std::vector<pollfd>& fds) {
  for (const Child& c : children_)
    if (c.errorPipe >= 0) fds.push_back(pollfd{c.errorPipe, POLLIN, 0});
}

}  // namespace zk::host
