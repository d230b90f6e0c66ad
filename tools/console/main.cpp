// zelkoran-console: the sysop's tool for the doors running on this machine.
//   zelkoran-console list                      what every node is doing
//   zelkoran-console watch [--attach] [--notify]  tell of every page
//   zelkoran-console attach N [--read-only]    the node's screen and keys here
//   zelkoran-console answer N                  answer node N's page
//   zelkoran-console pages [--unanswered]      the pages logged, newest first
//   zelkoran-console --http [ADDRESS:]PORT [--token-file FILE]  the browser console
//   zelkoran-console --mqtt URL list | watch [--notify]  every node publishing to a broker
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"

namespace {

constexpr const char* kUsage =
    "usage: zelkoran-console list\n"
    "       zelkoran-console watch [--attach] [--notify]\n"
    "       zelkoran-console attach NODE [--read-only]\n"
    "       zelkoran-console answer NODE\n"
    "       zelkoran-console pages [--unanswered]\n"
    "       zelkoran-console --http [ADDRESS:]PORT [--token-file FILE]\n"
    "       zelkoran-console --mqtt URL list | watch [--notify]\n"
    "Sockets are looked for in ZELKORAN_RUN_DIR (default $XDG_RUNTIME_DIR/zelkoran,\n"
    "else /tmp/zelkoran-<uid>). In attach, Ctrl-] detaches and leaves the run going.\n"
    "With --mqtt, URL is mqtt://[USER@]HOST[:PORT][/PREFIX] (or mqtts://); the password\n"
    "comes from ZELKORAN_MQTT_PASSWORD or ZELKORAN_MQTT_PASSWORD_FILE, a CA file from\n"
    "ZELKORAN_MQTT_CA; without a PREFIX every zelkoran/<bbs> on the broker is shown.\n";

int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "zelkoran-console: %s\n", problem);
  std::fputs(kUsage, problem ? stderr : stdout);
  return problem ? 2 : 0;
}

// A node number from 1 to 255, or 0.
int NodeArgument(const std::string& text) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int node = std::stoi(text);
  return node >= 1 && node <= 255 ? node : 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zk::console_tool;
  if (argc < 2) return Usage("a command is needed");
  const std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h") return Usage(nullptr);
  if (cmd == "list" && argc == 2) return List();
  if (cmd == "watch") {
    bool attach = false, notify = false;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--attach") == 0) attach = true;
      else if (std::strcmp(argv[i], "--notify") == 0) notify = true;
      else return Usage("watch takes --attach and --notify");
    }
    return Watch(attach, notify);
  }
  if (cmd == "attach" && (argc == 3 || argc == 4)) {
    bool readOnly = argc == 4 && std::strcmp(argv[3], "--read-only") == 0;
    if (argc == 4 && !readOnly) return Usage("attach takes --read-only");
    const int node = NodeArgument(argv[2]);
    if (!node) return Usage("the node is a number from 1 to 255");
    return Attach(node, readOnly);
  }
  if (cmd == "answer" && argc == 3) {
    const int node = NodeArgument(argv[2]);
    if (!node) return Usage("the node is a number from 1 to 255");
    return Answer(node);
  }
  if (cmd == "pages" && argc <= 3) {
    if (argc == 3 && std::strcmp(argv[2], "--unanswered") != 0) return Usage("pages takes --unanswered");
    return Pages(argc == 3);
  }
  if (cmd == "--http" && (argc == 3 || argc == 5)) {
    if (argc == 5 && std::strcmp(argv[3], "--token-file") != 0) return Usage("--http takes --token-file FILE");
    return ServeHttp(argv[2], argc == 5 ? argv[4] : "");
  }
  if (cmd == "--mqtt") {
    if (argc < 4) return Usage("--mqtt takes a broker URL and list or watch");
    const std::string sub = argv[3];
    if (sub == "list" && argc == 4) return MqttList(argv[2]);
    if (sub == "watch" && (argc == 4 || (argc == 5 && std::strcmp(argv[4], "--notify") == 0)))
      return MqttWatch(argv[2], argc == 5);
    return Usage("--mqtt URL takes list, or watch [--notify]; attach stays on the door's machine");
  }
  return Usage("unknown command or wrong arguments");
}
