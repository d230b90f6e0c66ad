/*
 * Keeps a log of the sysop pages, one JSON object per line, and reads it back. Run events drive
 * the writing: the start of a page fills a pending record, and its answer, its timeout or the end
 * of the run completes the record and appends it. Each append opens the file afresh and holds an
 * exclusive lock while it trims and writes, so several doors can share one log. Reading goes line
 * by line and passes over what does not decode.
 */
#include "host/console/page_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

#include "host/console/console_protocol.h"
#include "host/cp437/cp437.h"

namespace zk::host {

namespace {

using nlohmann::json;

// The log's longest line; anything longer is not ours.
constexpr std::size_t kMaxRecordBytes = 4096;

// UTC whatever the host's time zone: 0 gives 1970-01-01T00:00:00Z.
std::string Iso8601(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// A write may take only part of the data, so the loop goes on from what is done. A write of zero
// bytes counts as failure, or the loop might never end.
bool WriteAll(int fd, const std::string& data) {
  for (std::size_t done = 0; done < data.size();) {
    ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// The size of out is also the read offset, so out must be empty at the call.
bool ReadAll(int fd, std::string& out) {
  char buf[8192];
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// The newest whole lines of text that fit in keep bytes.
std::string Tail(const std::string& text, std::size_t keep) {
  if (text.size() <= keep) return text;
  // With "aa\nbbb\ncc\n" (10 bytes) and keep 5, the search starts inside "bbb", finds the newline
  // at 6 and leaves "cc\n".
  std::size_t from = text.find('\n', text.size() - keep);
  return from == std::string::npos ? std::string() : text.substr(from + 1);
}

}  // namespace

std::string PageLogPath(const std::function<std::string(const char*)>& getenv, uid_t uid) {
  std::string path = getenv(kPageLogVariable);
  // A variable set to nothing counts as not set.
  if (!path.empty()) return path;
  return console::RunDirectory(getenv, uid) + "/" + kPageLogName;
}

std::string EncodePageRecord(const PageRecord& r) {
  json j = {{"time", Iso8601(r.time)}, {"epoch", r.time},         {"node", r.node},
            {"caller", r.caller},      {"reason", r.reason},      {"answered", r.answered},
            {"seconds", r.seconds}};
  // Bytes that are not valid UTF-8 are replaced, where the default would throw. A newline inside a
  // string is escaped, so a record stays on one line.
  return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

bool DecodePageRecord(const std::string& line, PageRecord& r) {
  if (line.size() > kMaxRecordBytes) return false;
  // Without exceptions, bad JSON gives a discarded value, which the object test below turns away.
  json j = json::parse(line, nullptr, false);
  if (!j.is_object()) return false;
  auto integer = [&](const char* key, int64_t lo, int64_t hi, int64_t& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return false;
    out = it->get<int64_t>();
    return out >= lo && out <= hi;
  };
  auto text = [&](const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  int64_t epoch = 0, node = 0, seconds = 0;
  PageRecord out;
  if (!integer("epoch", 0, INT64_MAX, epoch) || !integer("node", 1, 255, node) ||
      !integer("seconds", 0, 24 * 3600, seconds) || !text("caller", out.caller) || !text("reason", out.reason))
    return false;
  auto answered = j.find("answered");
  if (answered == j.end() || !answered->is_boolean()) return false;
  out.time = epoch;
  out.node = static_cast<int>(node);
  out.seconds = static_cast<int>(seconds);
  out.answered = answered->get<bool>();
  // r changes only once every field has passed.
  r = std::move(out);
  return true;
}

bool ReadPageLog(const std::string& path, std::vector<PageRecord>& records, std::string& error, int* skipped) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // No log yet is an empty log, not an error.
    if (errno == ENOENT) return true;
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    PageRecord r;
    if (line.empty()) continue;
    if (DecodePageRecord(line, r)) records.push_back(std::move(r));
    else if (skipped) ++*skipped;
  }
  return true;
}

bool AppendPageRecord(const std::string& path, const PageRecord& record, std::size_t maxBytes, std::string& error) {
  const std::string line = EncodePageRecord(record);
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640);
  if (fd < 0) {
    error = "cannot write the page log " + path + ": " + std::strerror(errno);
    return false;
  }
  // Every door that writes the log takes the lock, so a trim and an append
  // never meet.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  bool ok = true;
  struct stat st {};
  // Trimming to half leaves room for many appends before the next trim. With maxBytes 1000, a
  // 950-byte log and a 100-byte line, at most 500 old bytes stay.
  if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) + line.size() > maxBytes) {
    std::string text;
    ok = ReadAll(fd, text) && ::ftruncate(fd, 0) == 0 && WriteAll(fd, Tail(text, maxBytes / 2));
  }
  ok = ok && WriteAll(fd, line);
  // Built before the close, which could change errno.
  if (!ok) error = "cannot write the page log " + path + ": " + std::strerror(errno);
  ::close(fd);  // and the lock with it
  return ok;
}

void PageLog::OnRunEvent(const pc::RunEvent& event) {
  using K = pc::RunEvent::Kind;
  if (path_.empty()) return;
  if (event.kind == K::PageStarted) {
    paging_ = true;
    startedNs_ = clock_.NowNs();
    current_ = PageRecord{static_cast<int64_t>(std::time(nullptr)), node_, Cp437ToUtf8(event.caller),
                          Cp437ToUtf8(event.reason), false, 0};
    return;
  }
  // An ending without a page begun here writes nothing.
  if (!paging_ || (event.kind != K::PageAnswered && event.kind != K::PageUnanswered && event.kind != K::RunEnded))
    return;
  paging_ = false;
  current_.answered = event.kind == K::PageAnswered;
  // Half a second is added to round to the nearest: 2.6 s gives 3, 2.4 s gives 2.
  current_.seconds = static_cast<int>((clock_.NowNs() - startedNs_ + 500'000'000) / 1'000'000'000);
  std::string error;
  // Only the first failure is reported, but later pages are still tried.
  if (!AppendPageRecord(path_, current_, kMaxBytes, error) && !failed_) {
    failed_ = true;
    if (report_) report_(error);
    else std::fprintf(stderr, "zelkoran: %s\n", error.c_str());
  }
}

}  // namespace zk::host
