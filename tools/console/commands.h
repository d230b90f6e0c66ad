// The console tool's commands.
#pragma once

#include <string>

#include "host/console/page_log.h"

namespace zk::console_tool {

int List();
int Watch(bool attach, bool notify);
int Attach(int node, bool readOnly);
// tokenFile: where the token is kept across restarts; empty: a new one.
int ServeHttp(const std::string& where, const std::string& tokenFile);
int Pages(bool unansweredOnly);
int Answer(int node);

// Where the doors log their pages, and a page's outcome in words.
std::string PageLogFile();
std::string DescribeAnswer(const host::PageRecord& record);
// The same list and watch for every node that publishes to a broker.
int MqttList(const std::string& url);
int MqttWatch(const std::string& url, bool notify);

// A desktop notification, when a session bus is there; false otherwise.
bool Notify(const std::string& title, const std::string& body);

}  // namespace zk::console_tool
