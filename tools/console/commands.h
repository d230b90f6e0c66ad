// The console tool's commands.
#pragma once

#include <string>

namespace zk::console_tool {

int List();
int Watch(bool attach, bool notify);
int Attach(int node, bool readOnly);
int ServeHttp(const std::string& where);

// A desktop notification, when a session bus is there; false otherwise.
bool Notify(const std::string& title, const std::string& body);

}  // namespace zk::console_tool
