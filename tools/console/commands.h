// The console tool's commands.
#pragma once

#include <string>

namespace zk::console_tool {

int List();
int Watch(bool attach, bool notify);
int Attach(int node, bool readOnly);
int ServeHttp(const std::string& where);
// The same list and watch for every node that publishes to a broker.
int MqttList(const std::string& url);
int MqttWatch(const std::string& url, bool notify);

// A desktop notification, when a session bus is there; false otherwise.
bool Notify(const std::string& title, const std::string& body);

}  // namespace zk::console_tool
