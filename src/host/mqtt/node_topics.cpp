#include "host/mqtt/node_topics.h"

#include <nlohmann/json.hpp>

#include "host/cp437/cp437.h"
#include "host/console/run_activity.h"

namespace zk::host::mqtt {

namespace {

constexpr std::string_view kNodeLevel = "/node/";
constexpr int kMaxNode = 255;
constexpr std::size_t kMaxTextBytes = 1024;

using nlohmann::json;

bool KnownActivity(const std::string& a) {
  return a == kActivityWaiting || a == kActivityPaging || a == kActivityChat || a == kActivityMenu ||
         a == kActivityEnded;
}

// The text of a peer's field, control characters dropped.
std::string Clean(const std::string& text) {
  std::string out;
  for (unsigned char c : text.substr(0, kMaxTextBytes))
    if (c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
  return out;
}

}  // namespace

std::string NodeTopic(const std::string& prefix, int node, const char* level) {
  std::string topic = prefix + std::string(kNodeLevel) + std::to_string(node);
  if (level) topic += std::string("/") + level;
  return topic;
}

bool SplitNodeTopic(std::string_view topic, std::string& prefix, int& node, std::string& level) {
  const std::size_t at = topic.rfind(kNodeLevel);
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view rest = topic.substr(at + kNodeLevel.size());
  const std::size_t slash = rest.find('/');
  std::string_view digits = rest.substr(0, slash);
  if (digits.empty() || digits.size() > 3) return false;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > kMaxNode) return false;
  std::string_view lv = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
  if (lv.find('/') != std::string_view::npos) return false;
  prefix = std::string(topic.substr(0, at));
  node = n;
  level = std::string(lv);
  return true;
}

std::string CallerText(std::string_view cp437) {
  std::string kept;
  for (unsigned char c : cp437)
    if (c >= 0x20 && c != 0x7F) kept += static_cast<char>(c);
  return Cp437ToUtf8(kept);
}

std::string ReadableLine(const NodeState& s) {
  if (s.activity == kActivityEnded) return "no caller";
  if (s.caller.empty()) return "waiting for a caller";
  if (s.activity == kActivityPaging) {
    std::string line = s.caller + " paging";
    if (!s.reason.empty()) line += ": " + s.reason;
    if (s.pageSecondsLeft >= 0) line += " (" + std::to_string(s.pageSecondsLeft) + " s left)";
    return line;
  }
  if (s.activity == kActivityChat) return s.caller + " in chat";
  if (s.activity == kActivityMenu) return s.caller + " in chat (sysop's menu)";
  return s.caller + " in the door";
}

std::string EncodeStatus(const NodeState& s) {
  json j = {{"node", s.node},         {"host", s.host},         {"pid", s.pid},
            {"caller", s.caller},     {"activity", s.activity}, {"reason", s.reason},
            {"secondsLeft", s.secondsLeft}, {"since", s.since}};
  if (s.activity == kActivityPaging) j["pageSecondsLeft"] = s.pageSecondsLeft;
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool DecodeStatus(std::string_view payload, NodeState& out) {
  const json j = json::parse(payload, nullptr, false);
  if (!j.is_object()) return false;
  auto text = [&](const char* key, std::string& into) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return false;
    into = Clean(it->get<std::string>());
    return true;
  };
  auto number = [&](const char* key, int64_t lo, int64_t hi, int64_t& into) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return false;
    const int64_t v = it->get<int64_t>();
    if (v < lo || v > hi) return false;
    into = v;
    return true;
  };
  NodeState s;
  int64_t node = 0, pid = 0, left = 0, since = 0, pageLeft = -1;
  if (!number("node", 1, kMaxNode, node) || !number("pid", 0, INT32_MAX, pid) ||
      !number("secondsLeft", -1, INT32_MAX, left) || !number("since", 0, INT64_MAX, since) ||
      !text("host", s.host) || !text("caller", s.caller) || !text("activity", s.activity) ||
      !text("reason", s.reason) || !KnownActivity(s.activity))
    return false;
  if (j.contains("pageSecondsLeft") && !number("pageSecondsLeft", -1, INT32_MAX, pageLeft)) return false;
  s.node = static_cast<int>(node);
  s.pid = static_cast<int>(pid);
  s.secondsLeft = static_cast<int32_t>(left);
  s.since = since;
  s.pageSecondsLeft = static_cast<int32_t>(pageLeft);
  out = std::move(s);
  return true;
}

}  // namespace zk::host::mqtt
