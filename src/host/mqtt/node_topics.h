// The topics a door publishes for its node, and their payloads, shared by
// the door and the console tool (docs/console-protocol.md):
//   PREFIX/node/N          retained  one readable line
//   PREFIX/node/N/status   retained  JSON: caller, activity, reason, time left, since, host, pid
//   PREFIX/node/N/event    QoS 1     the console protocol's event messages
//   PREFIX/node/N/online   retained  "1" while the run lasts, "0" after (the will)
//   PREFIX/node/N/answer   in        any message answers a page that is up
#pragma once

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/console/console_protocol.h"
#include "platform/run_events.h"

namespace zk::host::mqtt {

inline constexpr const char* kStatusLevel = "status";
inline constexpr const char* kEventLevel = "event";
inline constexpr const char* kOnlineLevel = "online";
inline constexpr const char* kAnswerLevel = "answer";
inline constexpr const char* kOnline = "1";
inline constexpr const char* kOffline = "0";

// PREFIX/node/N, or PREFIX/node/N/LEVEL.
std::string NodeTopic(const std::string& prefix, int node, const char* level = nullptr);

// Splits PREFIX/node/N[/LEVEL]; false for any other topic.
bool SplitNodeTopic(std::string_view topic, std::string& prefix, int& node, std::string& level);

// The caller's text (code page 437) for the broker: control characters
// dropped, the rest as UTF-8.
std::string CallerText(std::string_view cp437);

// What the status topic tells about a node: the consoles' status message
// with the node's host, process and the time its activity began, written
// and checked by the protocol's own encoder and decoder.
struct NodeStatus {
  static constexpr std::string_view kType = console::Status::kType;
  console::Status run;  // caller UTF-8 without control characters
  std::string host;
  int pid = 1;
  std::string since;  // UTC, "2026-12-31T16:17:09Z"
  void Fields(console::FieldVisitor& v) {
    using console::Need;
    run.Fields(v);
    v.Text("host", host, Need::Required);
    v.Int("pid", pid, 1, INT32_MAX, Need::Required);
    v.Text("since", since, Need::Optional);
  }
};

// "Oskar Brand paging: need help (22 s left)", "Oskar Brand in chat",
// "waiting for a caller", "no caller".
std::string ReadableLine(const NodeStatus& status);
// The payloads, without the protocol's line end.
std::string EncodeStatus(const NodeStatus& status);
bool DecodeStatus(std::string_view payload, NodeStatus& out);
std::string EncodeEvent(const pc::RunEvent& event, int node);

// A Unix time as UTC text, "2026-12-31T16:17:09Z".
std::string UtcTime(int64_t unixSeconds);

}  // namespace zk::host::mqtt
