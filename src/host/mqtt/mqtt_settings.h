// What the environment says about the broker: ZELKORAN_MQTT (the URL, see
// mqtt_url.h) turns publishing on; the password comes from
// ZELKORAN_MQTT_PASSWORD or ZELKORAN_MQTT_PASSWORD_FILE only, the CA file
// for mqtts:// from ZELKORAN_MQTT_CA, and ZELKORAN_MQTT_CONTROL=1 lets the
// broker answer a page. Nothing here ever writes the password anywhere.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/mqtt/mqtt_url.h"

namespace zk::host::mqtt {

inline constexpr const char* kUrlVariable = "ZELKORAN_MQTT";
inline constexpr const char* kPasswordVariable = "ZELKORAN_MQTT_PASSWORD";
inline constexpr const char* kPasswordFileVariable = "ZELKORAN_MQTT_PASSWORD_FILE";
inline constexpr const char* kCaVariable = "ZELKORAN_MQTT_CA";
inline constexpr const char* kControlVariable = "ZELKORAN_MQTT_CONTROL";
inline constexpr const char* kTopicRoot = "zelkoran";
inline constexpr std::size_t kMaxPasswordBytes = 1024;

using EnvLookup = std::function<std::string(std::string_view)>;

// How to reach the broker and prove who we are.
struct BrokerAccess {
  MqttUrl url;
  std::string password;  // empty: none
  bool havePassword = false;
  std::string caFile;  // mqtts:// only; empty: the system's certificates
};

struct MqttSettings {
  bool on = false;
  BrokerAccess access;
  std::string prefix;  // the URL's, else kTopicRoot/<bbs id or host name>
  bool control = false;
};

// The URL (already parsed into access.url) completed with the password and
// the CA file. False with one line in error: both password variables set,
// an unreadable password or CA file, a CA file for a plain URL.
bool ReadBrokerAccess(const EnvLookup& getEnv, BrokerAccess& access, std::string& error);

// The door's settings: off when ZELKORAN_MQTT is unset or empty. bbsId is
// the settings file's bbs_id (may be empty), hostName this machine's name.
bool ReadMqttSettings(const EnvLookup& getEnv, const std::string& bbsId, const std::string& hostName,
                      MqttSettings& out, std::string& error);

// kTopicRoot/<name>, the name's characters that cannot stand in a topic
// level replaced by '_'.
std::string DefaultPrefix(const std::string& bbsId, const std::string& hostName);

// This machine's host name ("localhost" when it has none).
std::string MachineName();

// Overwrites a secret's bytes before it is let go.
void Wipe(std::string& secret);

}  // namespace zk::host::mqtt
