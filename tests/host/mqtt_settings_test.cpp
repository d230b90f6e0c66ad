// The broker's URL, the secrets beside it, the node's topics and the status
// payload as a peer may send it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <unistd.h>

#include "host/mqtt/mqtt_settings.h"
#include "host/mqtt/node_topics.h"

namespace zk::host::mqtt {
namespace {

TEST(MqttUrl, ParsesWhatASysopWrites) {
  struct Case {
    const char* text;
    bool tls;
    const char* user;
    const char* host;
    int port;
    const char* prefix;
  };
  // A URL without a port gets 1883 for mqtt and 8883 for mqtts. The slash that ends a path is
  // dropped, so /bbs/harbour/ reads back as bbs/harbour, and the brackets round an IPv6 host are
  // taken off, having kept its colons apart from the one before the port.
  const Case cases[] = {
      {"mqtt://broker", false, "", "broker", 1883, ""},
      {"mqtts://door@mqtt.example.org", true, "door", "mqtt.example.org", 8883, ""},
      {"mqtt://door@10.0.0.5:1884/bbs/harbour/", false, "door", "10.0.0.5", 1884, "bbs/harbour"},
      {"mqtt://[::1]:1999/zk", false, "", "::1", 1999, "zk"},
  };
  for (const Case& c : cases) {
    MqttUrl url;
    std::string error;
    ASSERT_TRUE(ParseMqttUrl(c.text, url, error)) << c.text << ": " << error;
    EXPECT_EQ(url.tls, c.tls) << c.text;
    EXPECT_EQ(url.user, c.user) << c.text;
    EXPECT_EQ(url.host, c.host) << c.text;
    EXPECT_EQ(url.port, c.port) << c.text;
    EXPECT_EQ(url.prefix, c.prefix) << c.text;
  }
}

TEST(MqttUrl, RefusesWhatIsNoBroker) {
  // Each text is paired with a piece of the error it must give, so a refusal for the wrong reason
  // fails too. Ports 0 and 65536 lie just outside 1 to 65535.
  const std::pair<const char*, const char*> cases[] = {
      {"broker:1883", "not a broker URL"},
      {"mqtt://", "the host is missing"},
      {"mqtt://door:pw@broker", "a password is never given in the URL"},
      {"mqtt://@broker", "the user name before '@' is empty"},
      {"mqtt://broker:0", "the port"},
      {"mqtt://broker:65536", "the port"},
      {"mqtt://broker:", "the port after ':' is empty"},
      {"mqtt://broker:18x3", "the port"},
      {"mqtt://bro ker", "the host name holds"},
      {"mqtt://[::1", "lacks its ']'"},
      {"mqtt://broker/a/#", "the topic prefix"},
      {"mqtt://broker/a//b", "the topic prefix"},
      {"mqtt://broker/a\x1b[2Jb", "the topic prefix"},
  };
  for (auto [text, why] : cases) {
    MqttUrl url;
    std::string error;
    EXPECT_FALSE(ParseMqttUrl(text, url, error)) << text;
    EXPECT_NE(error.find(why), std::string::npos) << text << ": " << error;
    // The password in door:pw must not be repeated in the message. No other text in the table
    // holds pw, so the check can run on every case.
    EXPECT_EQ(error.find("pw"), std::string::npos) << error;
  }
}

// Feeds the settings reader from a map instead of the process environment. The names of the
// temporary files are kept so that TearDown deletes them even when an ASSERT ends a test early.
class MqttSettingsTest : public ::testing::Test {
 protected:
  // The lambda holds this and looks in env at each call, so it must not outlive the fixture. A
  // name that is not in the map gives an empty string.
  EnvLookup Env() {
    return [this](std::string_view name) {
      auto it = env.find(std::string(name));
      return it == env.end() ? std::string() : it->second;
    };
  }
  // mkstemp writes the real name over the XXXXXX, so name has to be a writable array and is the
  // file's path only after the call.
  std::string TempFile(const std::string& content) {
    char name[] = "/tmp/zk-mqtt-test-XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
    files.push_back(name);
    return name;
  }
  void TearDown() override {
    for (auto& f : files) std::remove(f.c_str());
  }
  std::map<std::string, std::string> env;
  std::vector<std::string> files;
};

TEST_F(MqttSettingsTest, OffWithoutAUrlAndThePrefixFromTheBbsOrTheHost) {
  MqttSettings s;
  std::string error;
  // No URL is set yet: the read succeeds with on left false, so having no broker is a valid
  // setting and not an error.
  ASSERT_TRUE(ReadMqttSettings(Env(), "", "vm", s, error));
  EXPECT_FALSE(s.on);
  env[kUrlVariable] = "mqtt://broker";
  ASSERT_TRUE(ReadMqttSettings(Env(), "", "node-7.lan", s, error));
  EXPECT_EQ(s.prefix, "zelkoran/node-7.lan");
  // The BBS name wins over the host name when both are given. The same s goes through every call,
  // so this also shows that a read replaces the prefix left by the one before.
  ASSERT_TRUE(ReadMqttSettings(Env(), "harbour", "node-7.lan", s, error));
  EXPECT_EQ(s.prefix, "zelkoran/harbour");
  EXPECT_FALSE(s.control);
  // A path in the URL wins over both names and is taken as it stands, without zelkoran/ in front.
  env[kUrlVariable] = "mqtt://broker/my/bbs";
  env[kControlVariable] = "1";
  ASSERT_TRUE(ReadMqttSettings(Env(), "harbour", "vm", s, error));
  EXPECT_EQ(s.prefix, "my/bbs");
  EXPECT_TRUE(s.control);
  // The name has to stay one topic level: '/' would split it, and '+' and '#' are MQTT wildcards,
  // so each of the three becomes an underscore.
  EXPECT_EQ(DefaultPrefix("", "a/b+c#"), "zelkoran/a_b_c_");
}

TEST_F(MqttSettingsTest, ThePasswordComesFromOneVariableOrTheFirstLineOfAFile) {
  MqttSettings s;
  std::string error;
  env[kUrlVariable] = "mqtt://door@broker";
  // Only the text before the first newline is the password; neither the newline nor the second
  // line may end up in it.
  env[kPasswordFileVariable] = TempFile("s3cret\nsecond line\n");
  ASSERT_TRUE(ReadMqttSettings(Env(), "", "vm", s, error)) << error;
  EXPECT_TRUE(s.access.havePassword);
  EXPECT_EQ(s.access.password, "s3cret");

  // The file variable is still set from above, so two sources now name a password, and the read is
  // refused instead of letting one of them win.
  env[kPasswordVariable] = "other";
  EXPECT_FALSE(ReadMqttSettings(Env(), "", "vm", s, error));
  EXPECT_NE(error.find("both set"), std::string::npos) << error;

  // With the file variable gone, the missing user is the one thing left to refuse.
  env.erase(kPasswordFileVariable);
  env[kUrlVariable] = "mqtt://broker";  // a password needs a user
  EXPECT_FALSE(ReadMqttSettings(Env(), "", "vm", s, error));
  EXPECT_NE(error.find("names no user"), std::string::npos) << error;
  EXPECT_EQ(error.find("other"), std::string::npos);
}

TEST_F(MqttSettingsTest, ACaFileIsForTlsAndMustHoldACertificate) {
  MqttSettings s;
  std::string error;
  env[kUrlVariable] = "mqtt://broker";
  env[kCaVariable] = TempFile("not a certificate\n");
  EXPECT_FALSE(ReadMqttSettings(Env(), "", "vm", s, error));
  EXPECT_NE(error.find("not an mqtts:// URL"), std::string::npos) << error;
  env[kUrlVariable] = "mqtts://broker";
  EXPECT_FALSE(ReadMqttSettings(Env(), "", "vm", s, error));
  EXPECT_NE(error.find("no certificate can be read"), std::string::npos) << error;
}

TEST(NodeTopics, SplitsOnlyANodesTopics) {
  std::string prefix, level;
  int node = 0;
  ASSERT_TRUE(SplitNodeTopic("zelkoran/harbour/node/12/status", prefix, node, level));
  EXPECT_EQ(prefix, "zelkoran/harbour");
  EXPECT_EQ(node, 12);
  EXPECT_EQ(level, "status");
  // A topic may end at the node number. level must then be emptied, as it still holds status from
  // the call before.
  ASSERT_TRUE(SplitNodeTopic("a/node/255", prefix, node, level));
  EXPECT_EQ(level, "");
  // In order: no prefix, node numbers just outside 1 to 255, a letter after the number, one level
  // too many, and no number at all.
  for (const char* bad : {"node/1", "a/node/0/status", "a/node/256", "a/node/1x", "a/node/1/status/more", "a/node/"})
    EXPECT_FALSE(SplitNodeTopic(bad, prefix, node, level)) << bad;
  EXPECT_EQ(NodeTopic("zk", 3, kAnswerLevel), "zk/node/3/answer");
}

TEST(NodeTopics, TheReadableLineAndTheStatusSayWhatTheNodeDoes) {
  NodeStatus s;
  s.run.node = 2;
  s.host = "harbour";
  s.pid = 4321;
  EXPECT_EQ(ReadableLine(s), "waiting for a caller");
  // The ESC and BEL bytes are dropped and the printable rest stays, so [31m is left as plain text
  // that sets no colour.
  s.run.caller = CallerText("Oskar\x1b[31m Brand\x07");
  EXPECT_EQ(s.run.caller, "Oskar[31m Brand");
  s.run.activity = console::Activity::Paging;
  s.run.reason = CallerText("need \"help\"");
  s.run.pageSecondsLeft = 22;
  EXPECT_EQ(ReadableLine(s), "Oskar[31m Brand paging: need \"help\" (22 s left)");
  s.run.activity = console::Activity::Chat;
  EXPECT_EQ(ReadableLine(s), "Oskar[31m Brand in chat");
  // The caller's name is still set here, so it is the activity that makes the line say there is no
  // caller.
  s.run.activity = console::Activity::Ended;
  EXPECT_EQ(ReadableLine(s), "no caller");

  s.run.activity = console::Activity::Paging;
  s.since = UtcTime(1798733635);
  EXPECT_EQ(s.since, "2026-12-31T16:13:55Z");
  NodeStatus back;
  ASSERT_TRUE(DecodeStatus(EncodeStatus(s), back));
  // Comparing the two encodings covers every field the encoder writes without naming each. The
  // checks after it pin down a reason whose quotes JSON has to escape, and a number.
  EXPECT_EQ(EncodeStatus(back), EncodeStatus(s));
  EXPECT_EQ(back.run.reason, "need \"help\"");
  EXPECT_EQ(back.run.pageSecondsLeft, 22);
}

// The first two texts are no JSON object at all. Each of the others is a status with one thing
// wrong: its type, node 0, no host, an unknown activity, a number sent as a string, or a host that
// is a number.
TEST(NodeTopics, AStatusFromAPeerIsCheckedFieldByField) {
  for (const char* bad : {
           "", "[]", R"({"type":"event","node":1,"host":"h","pid":1,"activity":"chat"})",
           R"({"type":"status","node":0,"host":"h","pid":1,"activity":"chat"})",
           R"({"type":"status","node":1,"pid":1,"activity":"chat"})",
           R"({"type":"status","node":1,"host":"h","pid":1,"activity":"dancing"})",
           R"({"type":"status","node":1,"host":"h","pid":1,"activity":"chat","secondsLeft":"10"})",
           R"({"type":"status","node":1,"host":7,"pid":1,"activity":"chat"})",
       }) {
    NodeStatus s;
    EXPECT_FALSE(DecodeStatus(bad, s)) << bad;
  }
}

}  // namespace
}  // namespace zk::host::mqtt
