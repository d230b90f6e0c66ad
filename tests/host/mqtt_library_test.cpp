// The broker's libraries are loaded when a client is made: one that is not
// installed, or is not the library it is taken for, is one line saying so
// and no client; the installed ones make a client that waits to start.
#include <gtest/gtest.h>

#include "host/mqtt/mqtt_client.h"
#include "host/mqtt/mqtt_library.h"

namespace zk::host::mqtt {
namespace {

constexpr const char* kAbsent = "libzk-absent-broker-library.so.1";
constexpr const char* kRunsOn = "; the run goes on without the broker";

std::unique_ptr<MqttClient> Make(const MqttLibraryNames& names, std::string& error) {
  BrokerAccess access;
  EXPECT_TRUE(ParseMqttUrl("mqtt://127.0.0.1:1/zk-test", access.url, error)) << error;
  return MqttClient::Create(names, access, "zk-test", std::nullopt, {}, error);
}

TEST(MqttLibrary, AMissingOrWrongLibraryIsOneLineAndNoClient) {
  const MqttLibraryNames installed = InstalledMqttLibraries();
  struct Case {
    MqttLibraryNames names;
    std::string said;
  };
  const Case cases[] = {
      {{kAbsent, installed.ssl}, std::string("mqtt: ") + kAbsent + " cannot be loaded ("},
      {{installed.mosquitto, kAbsent}, std::string("mqtt: ") + kAbsent + " cannot be loaded ("},
      // A library that is there but is not libmosquitto.
      {{installed.ssl, installed.ssl}, "mqtt: " + installed.ssl + " has no mosquitto_lib_init" + kRunsOn},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(Make(c.names, error), nullptr) << c.names.mosquitto << ", " << c.names.ssl;
    EXPECT_EQ(error.rfind(c.said, 0), 0u) << error;
    EXPECT_TRUE(error.ends_with(kRunsOn)) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(MqttLibrary, TheInstalledLibrariesMakeAClientThatWaitsToStart) {
  std::string error;
  std::unique_ptr<MqttClient> client = Make(InstalledMqttLibraries(), error);
  ASSERT_NE(client, nullptr) << error;
  EXPECT_EQ(client->fd(), -1);
  EXPECT_FALSE(client->connected());
  EXPECT_EQ(client->NextDeadlineNs(), INT64_MAX);
}

}  // namespace
}  // namespace zk::host::mqtt
