// The broker a door publishes to, as the sysop names it:
//   mqtt://[USER@]HOST[:PORT][/PREFIX]    plain TCP, port 1883 by default
//   mqtts://[USER@]HOST[:PORT][/PREFIX]   TLS, port 8883 by default
// HOST is a name, an IPv4 address or an IPv6 address in brackets. A
// password never comes from here (ZELKORAN_MQTT_PASSWORD or
// ZELKORAN_MQTT_PASSWORD_FILE give it), so "USER:PASSWORD@" is refused.
#pragma once

#include <string>
#include <string_view>

namespace zk::host::mqtt {

inline constexpr int kPlainPort = 1883;
inline constexpr int kTlsPort = 8883;
inline constexpr std::size_t kMaxPrefixBytes = 200;

struct MqttUrl {
  bool tls = false;
  std::string user;    // empty: no user name
  std::string host;    // without brackets
  int port = kPlainPort;
  std::string prefix;  // empty: not given (the door's default applies)
};

// False with one line in error when the text is no broker URL.
bool ParseMqttUrl(std::string_view text, MqttUrl& out, std::string& error);

// A topic prefix: levels of printable characters joined by '/', none empty,
// no wildcard ('+', '#'), at most kMaxPrefixBytes bytes.
bool ValidTopicPrefix(std::string_view prefix);

// "host:port", brackets around an IPv6 address.
std::string HostAndPort(const MqttUrl& url);

}  // namespace zk::host::mqtt
