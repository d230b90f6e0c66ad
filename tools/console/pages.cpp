// zelkoran-console pages [--unanswered]: the log of pages, newest first.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "commands.h"
#include "host/console/console_protocol.h"
#include "host/console/page_log.h"

namespace zk::console_tool {

namespace {

std::string LocalTime(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

std::string PageLogFile() {
  return host::PageLogPath([](const char* name) { const char* v = std::getenv(name); return std::string(v ? v : ""); },
                           ::geteuid());
}

std::string DescribeAnswer(const host::PageRecord& r) {
  return r.answered ? "answered after " + std::to_string(r.seconds) + " s"
                    : "unanswered (" + std::to_string(r.seconds) + " s)";
}

int Pages(bool unansweredOnly) {
  const std::string path = PageLogFile();
  std::vector<host::PageRecord> records;
  std::string error;
  int skipped = 0;
  if (!host::ReadPageLog(path, records, error, &skipped)) {
    std::fprintf(stderr, "zelkoran-console: %s\n", error.c_str());
    return 1;
  }
  if (unansweredOnly) std::erase_if(records, [](const host::PageRecord& r) { return r.answered; });
  // Newest first: the log is in the order the pages ended, so pages of the
  // same second keep that order reversed.
  std::reverse(records.begin(), records.end());
  std::stable_sort(records.begin(), records.end(),
                   [](const host::PageRecord& a, const host::PageRecord& b) { return a.time > b.time; });
  if (records.empty()) {
    std::printf("no %spages in %s\n", unansweredOnly ? "unanswered " : "", path.c_str());
  } else {
    std::printf("%-19s %-4s %-24s %-22s %s\n", "time", "node", "caller", "answer", "reason");
    for (const auto& r : records)
      // The log's text shown as text: its controls made visible.
      std::printf("%-19s %-4d %-24s %-22s %s\n", LocalTime(r.time).c_str(), r.node,
                  host::console::Visible(r.caller).c_str(), DescribeAnswer(r).c_str(),
                  host::console::Visible(r.reason).c_str());
  }
  if (skipped) std::fprintf(stderr, "zelkoran-console: %d line(s) of %s are not pages and were left out\n", skipped, path.c_str());
  return 0;
}

}  // namespace zk::console_tool
