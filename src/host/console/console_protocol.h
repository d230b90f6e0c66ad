// The sysop console's protocol (docs/console-protocol.md): one JSON object
// per line on a Unix-domain stream socket, node<N>.sock in the run
// directory. Shared by the door's console server and the console tool.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/console/renderer.h"
#include "platform/run_events.h"

namespace zk::host::console {

inline constexpr int kProtocolVersion = 1;
inline constexpr const char* kRunDirVariable = "ZELKORAN_RUN_DIR";
inline constexpr const char* kGroupVariable = "ZELKORAN_CONSOLE_GROUP";
inline constexpr const char* kPageHookVariable = "ZELKORAN_PAGE_HOOK";
// The longest line either side accepts; a peer that sends more is dropped.
inline constexpr std::size_t kMaxLineBytes = 1 << 20;

// Where the runs' sockets are: ZELKORAN_RUN_DIR, else
// $XDG_RUNTIME_DIR/zelkoran, else /tmp/zelkoran-<uid>.
std::string RunDirectory(const std::function<std::string(const char*)>& getenv, uid_t uid);
std::string SocketPath(const std::string& dir, int node);
// The node of a socket's file name ("node12.sock"), or 0.
int NodeOfSocketName(std::string_view name);
// The run directory's sockets, by node.
std::vector<std::pair<int, std::string>> ListSockets(const std::string& dir);

const char* EventName(pc::RunEvent::Kind kind);

// An event message as one line of JSON text (without its line end): what
// the consoles get and what the broker's event topic carries.
std::string EncodeEvent(const pc::RunEvent& event, int node);

// One row of cells as text: four hex digits a cell (attribute, character).
std::string EncodeRow(const ScreenImage& image, int row);
bool DecodeRow(std::string_view text, ScreenImage& image, int row);

// Splits a byte stream into lines. Returns false once a line grew past
// kMaxLineBytes (the stream is then unusable).
class LineReader {
 public:
  bool Feed(std::string_view bytes);
  bool Next(std::string& line);

 private:
  std::string buf_;
  std::size_t start_ = 0;
  bool overflow_ = false;
};

std::string Base64Encode(std::string_view bytes);
bool Base64Decode(std::string_view text, std::string& out);

}  // namespace zk::host::console
