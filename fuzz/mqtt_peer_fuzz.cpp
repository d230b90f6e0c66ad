// What reaches the door and the console tool from a broker or a sysop's
// setting: a broker URL, a topic, a status payload. Each is taken or
// refused; what is taken holds only what was checked, and a status encoded
// again reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/mqtt/mqtt_url.h"
#include "host/mqtt/node_topics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace zk::host::mqtt;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  MqttUrl url;
  std::string error;
  if (ParseMqttUrl(text, url, error)) {
    if (url.host.empty() || url.port < 1 || url.port > 65535) std::abort();
    if (!url.prefix.empty() && !ValidTopicPrefix(url.prefix)) std::abort();
    if (url.user.find(':') != std::string::npos) std::abort();
  } else if (error.empty() || error.find('\n') != std::string::npos) {
    std::abort();
  }

  std::string prefix, level;
  int node = 0;
  if (SplitNodeTopic(text, prefix, node, level) && (node < 1 || node > 255 || level.find('/') != std::string::npos))
    std::abort();

  NodeStatus status;
  if (DecodeStatus(text, status)) {
    if (status.run.node < 1 || status.run.node > 255 || status.pid < 1) std::abort();
    NodeStatus again;
    if (!DecodeStatus(EncodeStatus(status), again) || EncodeStatus(again) != EncodeStatus(status)) std::abort();
    const std::string line = ReadableLine(status);
    (void)line;
  }
  const std::string caller = CallerText(text);
  for (unsigned char c : caller)
    if (c < 0x20 || c == 0x7F) std::abort();
  return 0;
}
