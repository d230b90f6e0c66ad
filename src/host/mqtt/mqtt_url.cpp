/*
 * Splits a broker URL into scheme, user, host, port and topic prefix, working on views of the text
 * and copying a part into the result when it is taken over. The scheme sets the default port, the
 * first slash ends the authority, and the last '@' in the authority ends the user. Parsing stops
 * at the first fault with one line in error, and out may then be partly filled.
 */
#include "host/mqtt/mqtt_url.h"

namespace zk::host::mqtt {

namespace {

constexpr std::string_view kPlainScheme = "mqtt://";
constexpr std::string_view kTlsScheme = "mqtts://";
constexpr std::size_t kMaxHostBytes = 253;
constexpr int kMaxPort = 65535;

bool HostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool UserChar(char c) { return HostNameChar(c) || c == '~' || c == '+'; }

// Returns false so that a caller can set the error and leave in one statement. The messages
// ParseMqttUrl passes in do not quote the URL, so a password typed there is not repeated.
bool Fail(std::string& error, const std::string& what) {
  error = "ZELKORAN_MQTT: " + what;
  return false;
}

}  // namespace

bool ValidTopicPrefix(std::string_view prefix) {
  if (prefix.empty() || prefix.size() > kMaxPrefixBytes) return false;
  // These three tests rule out empty levels: "a/b" passes, while "/a", "a/" and "a//b" do not.
  if (prefix.front() == '/' || prefix.back() == '/' || prefix.find("//") != std::string_view::npos) return false;
  for (unsigned char c : prefix)
    if (c < 0x21 || c == 0x7F || c == '+' || c == '#' || c >= 0x80) return false;
  return true;
}

bool ParseMqttUrl(std::string_view text, MqttUrl& out, std::string& error) {
  out = MqttUrl{};
  const std::string usage = " (mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://...)";
  std::string_view rest;
  if (text.starts_with(kPlainScheme)) {
    rest = text.substr(kPlainScheme.size());
  } else if (text.starts_with(kTlsScheme)) {
    out.tls = true;
    out.port = kTlsPort;
    rest = text.substr(kTlsScheme.size());
  } else {
    return Fail(error, "not a broker URL" + usage);
  }
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
  // Searching from the end keeps an earlier '@' inside the user, where UserChar refuses it:
  // "a@b@host" fails instead of naming "b@host" as the host.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view user = authority.substr(0, at);
    authority = authority.substr(at + 1);
    // Checked before the characters, since UserChar would refuse ':' too, but with a message that
    // says nothing of passwords.
    if (user.find(':') != std::string_view::npos)
      return Fail(error, "a password is never given in the URL; set ZELKORAN_MQTT_PASSWORD or ZELKORAN_MQTT_PASSWORD_FILE");
    if (user.empty()) return Fail(error, "the user name before '@' is empty");
    for (char c : user)
      if (!UserChar(c)) return Fail(error, "the user name holds a character that is not allowed");
    out.user = std::string(user);
  }
  std::string_view port;
  if (authority.starts_with("[")) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return Fail(error, "an IPv6 address lacks its ']'");
    out.host = std::string(authority.substr(1, close - 1));
    for (char c : out.host)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.'))
        return Fail(error, "the IPv6 address is malformed");
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Fail(error, "something follows the IPv6 address");
      port = after.substr(1);
      if (port.empty()) return Fail(error, "the port after ':' is empty");
    }
  } else {
    // An IPv6 address without brackets is cut at its first colon and fails later: "fe80::1" gives
    // host "fe80" and port ":1", which is no number.
    const std::size_t colon = authority.find(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) return Fail(error, "the port after ':' is empty");
    }
    for (char c : out.host)
      if (!HostNameChar(c)) return Fail(error, "the host name holds a character that is not allowed");
  }
  if (out.host.empty()) return Fail(error, "the host is missing" + usage);
  if (out.host.size() > kMaxHostBytes) return Fail(error, "the host name is too long");
  if (!port.empty()) {
    int value = 0;
    for (char c : port) {
      // Testing value before it grows keeps it within int for any number of digits: at most 65535
      // * 10 + 9 = 655359. "70000" gets through the loop and is caught by the range test after it.
      if (c < '0' || c > '9' || value > kMaxPort) return Fail(error, "the port is not a number from 1 to 65535");
      value = value * 10 + (c - '0');
    }
    if (value < 1 || value > kMaxPort) return Fail(error, "the port is not a number from 1 to 65535");
    out.port = value;
  }
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (!path.empty()) {
    if (!ValidTopicPrefix(path))
      return Fail(error, "the topic prefix must be levels of printable characters, none empty, without '+' or '#'");
    out.prefix = std::string(path);
  }
  return true;
}

std::string HostAndPort(const MqttUrl& url) {
  // In a parsed URL only a bracketed address can hold a colon, so the colon marks IPv6: host "::1"
  // with port 8883 gives "[::1]:8883".
  const bool v6 = url.host.find(':') != std::string::npos;
  return (v6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
}

}  // namespace zk::host::mqtt
