// The topics a door publishes for its node, and their payloads, shared by
// the door and the console tool (docs/console-protocol.md):
//   PREFIX/node/N          retained  one readable line
//   PREFIX/node/N/status   retained  JSON: caller, activity, reason, time left, since, host, pid
//   PREFIX/node/N/event    QoS 1     the console protocol's event messages
//   PREFIX/node/N/online   retained  "1" while the run lasts, "0" after (the will)
//   PREFIX/node/N/answer   in        any message answers a page that is up
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// What the retained topics tell about a node.
struct NodeState {
  int node = 0;
  std::string host;
  int pid = 0;
  std::string caller;    // UTF-8, no control characters
  std::string activity;  // run_activity.h
  std::string reason;    // while paging
  int32_t secondsLeft = -1;      // the caller's time; -1 unknown
  int32_t pageSecondsLeft = -1;  // while paging
  int64_t since = 0;             // Unix time the activity began
};

// "Oskar Brand paging: need help (22 s left)", "Oskar Brand in chat",
// "waiting for a caller", "no caller".
std::string ReadableLine(const NodeState& state);
std::string EncodeStatus(const NodeState& state);
// Checks every field's type and range; false (nothing kept) otherwise.
bool DecodeStatus(std::string_view payload, NodeState& out);

}  // namespace zk::host::mqtt
