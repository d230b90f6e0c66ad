// The log of pages: one JSON line per page (when it began, the node, the
// caller, the reason, answered after how many seconds or not at all)
// appended to pages.log in the run directory, or to the file
// ZELKORAN_PAGE_LOG names, so that a sysop who was away learns who paged.
// The file is kept under kMaxBytes: when a line would take it past that,
// the older half goes. A log that cannot be written costs the run nothing
// but one line for the sysop, the first time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/run_events.h"

namespace zk::host {

inline constexpr const char* kPageLogVariable = "ZELKORAN_PAGE_LOG";
inline constexpr const char* kPageLogName = "pages.log";

// One page as the log keeps it. time: seconds since 1970 when it began.
struct PageRecord {
  int64_t time = 0;
  int node = 0;
  std::string caller;  // UTF-8
  std::string reason;  // UTF-8
  bool answered = false;
  int seconds = 0;  // until it was answered, or how long it rang
};

// ZELKORAN_PAGE_LOG, else pages.log in the run directory.
std::string PageLogPath(const std::function<std::string(const char*)>& getenv, uid_t uid);

std::string EncodePageRecord(const PageRecord& record);
// False for a line that is not a whole record (every field is checked).
bool DecodePageRecord(const std::string& line, PageRecord& record);
// The log's records, oldest first; lines that do not decode are skipped
// and counted in skipped. False with error when the file cannot be read
// (a missing file is an empty log).
bool ReadPageLog(const std::string& path, std::vector<PageRecord>& records, std::string& error,
                 int* skipped = nullptr);
// Appends one record, keeping the file under maxBytes. False with error.
bool AppendPageRecord(const std::string& path, const PageRecord& record, std::size_t maxBytes, std::string& error);

class PageLog : public pc::RunEventSink {
 public:
  static constexpr std::size_t kMaxBytes = 256 * 1024;

  // path empty: no log. report takes the sysop's line when the log cannot
  // be written (null: standard error).
  PageLog(pc::Clock& clock, int node, std::string path, std::function<void(const std::string&)> report = nullptr)
      : clock_(clock), node_(node), path_(std::move(path)), report_(std::move(report)) {}
  void OnRunEvent(const pc::RunEvent& event) override;
  const std::string& path() const { return path_; }

 private:
  pc::Clock& clock_;
  int node_;
  std::string path_;
  std::function<void(const std::string&)> report_;
  bool paging_ = false;
  PageRecord current_;
  int64_t startedNs_ = 0;
  bool failed_ = false;  // said once
};

}  // namespace zk::host
