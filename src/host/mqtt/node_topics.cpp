/*
 * Builds and parses the broker topics of a node and turns its status, events and caller text into
 * payloads. JSON payloads pass through the console protocol's encoder and decoder, with the line
 * end taken off on the way out. The functions keep no state between calls. SplitNodeTopic checks
 * the node's range; NodeTopic writes whatever number it is given.
 */
#include "host/mqtt/node_topics.h"

#include <ctime>

#include "host/cp437/cp437.h"

namespace zk::host::mqtt {

namespace {

constexpr std::string_view kNodeLevel = "/node/";

}  // namespace

std::string NodeTopic(const std::string& prefix, int node, const char* level) {
  std::string topic = prefix + std::string(kNodeLevel) + std::to_string(node);
  if (level) topic += std::string("/") + level;
  return topic;
}

bool SplitNodeTopic(std::string_view topic, std::string& prefix, int& node, std::string& level) {
  // The last match counts, so a prefix may itself contain the marker: "a/node/b/node/7/status"
  // splits into "a/node/b", 7 and "status".
  const std::size_t at = topic.rfind(kNodeLevel);
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view rest = topic.substr(at + kNodeLevel.size());
  const std::size_t slash = rest.find('/');
  std::string_view digits = rest.substr(0, slash);
  // Three digits at most keep n below 1000, so the sum below cannot overflow; "007" passes as 7.
  if (digits.empty() || digits.size() > 3) return false;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > console::kMaxNode) return false;
  // A topic that ends in a slash gives the same empty level as one with no level.
  std::string_view lv = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
  if (lv.find('/') != std::string_view::npos) return false;
  // The outputs are set only after every check has passed, so a false return leaves them as they
  // were.
  prefix = std::string(topic.substr(0, at));
  node = n;
  level = std::string(lv);
  return true;
}

std::string CallerText(std::string_view cp437) {
  std::string kept;
  // Unsigned, because bytes from 0x80 up would be negative in a signed char and fail the test
  // against 0x20.
  for (unsigned char c : cp437)
    if (c >= 0x20 && c != 0x7F) kept += static_cast<char>(c);
  return Cp437ToUtf8(kept);
}

std::string ReadableLine(const NodeStatus& status) {
  using console::Activity;
  const console::Status& s = status.run;
  if (s.activity == Activity::Ended) return "no caller";
  if (s.caller.empty() || s.activity == Activity::WaitingForCaller) return "waiting for a caller";
  switch (s.activity) {
    case Activity::Paging: {
      std::string line = s.caller + " paging";
      if (!s.reason.empty()) line += ": " + s.reason;
      // Tests whether a value is present, not its size: 0 still prints "(0 s left)".
      if (s.pageSecondsLeft) line += " (" + std::to_string(*s.pageSecondsLeft) + " s left)";
      return line;
    }
    case Activity::Chat: return s.caller + " in chat";
    case Activity::Menu: return s.caller + " in chat (sysop's menu)";
    default: return s.caller + " in the door";
  }
}

namespace {
std::string WithoutLineEnd(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}
}  // namespace

std::string EncodeStatus(const NodeStatus& s) { return WithoutLineEnd(console::Encode(s)); }

bool DecodeStatus(std::string_view payload, NodeStatus& out) {
  std::variant<NodeStatus> message;
  console::DecodeError error;
  // On failure out keeps its old value and the decoder's error is dropped.
  if (!console::Decode(payload, message, error)) return false;
  out = std::get<NodeStatus>(message);
  return true;
}

std::string EncodeEvent(const pc::RunEvent& event, int node) {
  return WithoutLineEnd(console::Encode(console::EventFor(event, node)));
}

std::string UtcTime(int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

}  // namespace zk::host::mqtt
