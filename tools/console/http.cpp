// zelkoran-console --http: the browser console. One page (its own assets
// only) with the node list, live page alerts and any node's screen and
// keyboard, over a WebSocket bridged to the nodes' console sockets. Every
// request needs the token printed at start; the WebSocket also checks its
// Origin; it listens on loopback unless told another address.
#include <civetweb.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "commands.h"
#include "http_page.h"
#include "node_link.h"
#include "token_file.h"

namespace zk::console_tool {

namespace {

constexpr const char* kDefaultAddress = "127.0.0.1";
constexpr int kRescanMs = 1000;
constexpr int kPollMs = 100;

struct Server {
  std::string token;
  std::set<std::string> origins;  // what a page of ours is served from
};

// ORs the differences of all bytes together instead of stopping at the first, so the time taken
// doesn't tell how many leading characters match. Unequal lengths are turned down at once.
bool SameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool HasToken(const mg_connection* conn, const Server& server) {
  const mg_request_info* info = mg_get_request_info(conn);
  if (!info->query_string) return false;
  // A value that doesn't fit makes mg_get_var return a negative number, as a missing one does, so
  // a token must stay below 128 characters to be accepted.
  char value[128];
  int n = mg_get_var(info->query_string, std::strlen(info->query_string), "token", value, sizeof value);
  return n > 0 && SameSecret(value, server.token);
}

void Reply(mg_connection* conn, int status, const char* type, const std::string& body) {
  const char* text = status == 200 ? "OK" : status == 403 ? "Forbidden" : "Not Found";
  // The policy's default-src 'self' keeps the browser from running inline scripts, so script and
  // style have paths of their own in OnRequest. Content-Length must be the byte count of the body
  // sent right after.
  mg_printf(conn,
            "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\nCache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\nContent-Security-Policy: default-src 'self'; connect-src 'self' ws: wss:\r\n"
            "Connection: close\r\n\r\n",
            status, text, type, body.size());
  mg_write(conn, body.data(), body.size());
}

// The page log for the page's list of missed pages: the newest first.
std::string PagesJson() {
  constexpr std::size_t kMostPages = 200;
  std::vector<host::PageRecord> records;
  std::string error;
  // A read error isn't reported to the page: the records that were read are listed, and with none
  // the reply is [].
  host::ReadPageLog(PageLogFile(), records, error);
  std::string out = "[";
  std::size_t shown = 0;
  for (auto it = records.rbegin(); it != records.rend() && shown < kMostPages; ++it, ++shown) {
    if (shown) out += ",";
    std::string line = host::EncodePageRecord(*it);
    line.pop_back();  // its '\n'
    out += line;
  }
  return out + "]";
}

int OnRequest(mg_connection* conn, void* data) {
  const Server& server = *static_cast<Server*>(data);
  // Checked before the path, so scripts, styles and unknown paths need the token as well.
  if (!HasToken(conn, server)) {
    Reply(conn, 403, "text/plain", "forbidden\n");
    return 403;
  }
  const std::string uri = mg_get_request_info(conn)->local_uri;
  if (uri == "/" || uri == "/index.html") {
    std::string page = kPageHtml;
    // The page's own requests need the token too, so it is written in wherever the 7-character
    // marker stands.
    for (std::size_t at; (at = page.find("@TOKEN@")) != std::string::npos;) page.replace(at, 7, server.token);
    Reply(conn, 200, "text/html; charset=utf-8", page);
  } else if (uri == "/console.js") {
    Reply(conn, 200, "text/javascript; charset=utf-8", kPageScript);
  } else if (uri == "/cp437.js") {
    Reply(conn, 200, "text/javascript; charset=utf-8", Cp437Script());
  } else if (uri == "/console.css") {
    Reply(conn, 200, "text/css; charset=utf-8", kPageStyle);
  } else if (uri == "/icon.svg") {
    Reply(conn, 200, "image/svg+xml", kPageIcon);
  } else if (uri == "/pages.json") {
    Reply(conn, 200, "application/json", PagesJson());
  } else {
    Reply(conn, 404, "text/plain", "not found\n");
    return 404;
  }
  return 200;
}

// One browser page: its links to every running node, the node it shows,
// and a thread that carries what the nodes say to the page.
class Bridge {
 public:
  // thread_ is the last member, so the others are already built when Run starts using them.
  explicit Bridge(mg_connection* conn) : conn_(conn), thread_([this] { Run(); }) {}
  ~Bridge() {
    // Run looks at stop_ once a pass, and a pass waits in poll for at most 100 ms. The join must
    // come before the members are destroyed, since Run uses them to its end.
    stop_ = true;
    thread_.join();
  }

  void FromPage(const char* data, std::size_t len) {
    host::console::PageMessage msg;
    host::console::DecodeError error;
    if (!host::console::Decode(std::string_view(data, len), msg, error)) {
      ToPage(host::console::Encode(host::console::ErrorFor(error)));
      return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    std::visit([this](const auto& m) { Handle(m); }, msg);
  }

 private:
  // The page's messages, with mu_ held.
  void Handle(const host::console::Attach& attach) { Show(attach.node.value_or(0)); }
  void Handle(const host::console::Answer& answer) {
    if (!answer.node) return;
    Show(*answer.node);
    if (NodeLink* link = Link(*answer.node)) link->Send(host::console::Answer{});
  }
  // The page's node list plays every node's sound (unless it is muted).
  void Handle(const host::console::Listen& listen) {
    listen_ = listen.sound;
    for (auto& [node, link] : links_) link->Send(listen);
  }
  void Handle(const host::console::Keys& keys) {
    if (NodeLink* link = Link(attached_)) link->Send(keys);
  }
  void Handle(const host::console::Key& key) {
    if (NodeLink* link = Link(attached_)) link->Send(key);
  }
  // Leaves the node shown before and attaches to the new one. Node 0 stands for none, which is
  // what an Attach without a node number turns into.
  void Show(int node) {
    if (node != attached_)
      if (NodeLink* old = Link(attached_)) old->Send(host::console::Detach{});
    // Attaching again brings the whole screen anew.
    host::console::Attach attach;
    attach.sound = true;
    attach.term = "xterm";
    if (NodeLink* link = Link(node)) link->Send(attach);
    attached_ = node;
  }

  // The pointer is good only while mu_ is held, as Run erases links whose door has gone.
  NodeLink* Link(int node) {
    auto it = links_.find(node);
    return it == links_.end() ? nullptr : it->second.get();
  }

  void ToPage(const std::string& line) {
    mg_websocket_write(conn_, MG_WEBSOCKET_OPCODE_TEXT, line.data(), line.size());
  }

  void Rescan() {
    std::lock_guard<std::mutex> lock(mu_);
    const std::size_t known = links_.size();
    LinkNewNodes(links_);
    if (links_.size() == known) return;
    // Marks a new node as told even while listen_ is off; turning it on later goes through Handle,
    // which tells all the links.
    for (auto& [node, link] : links_)
      if (told_.insert(node).second && listen_) link->Send(host::console::Listen{});
  }

  void Run() {
    // Starts full so that the first pass links the nodes at once. Afterwards each pass counts as
    // 100 ms, so a rescan comes every 10 passes, sooner than a second when poll returns early.
    int sinceScan = kRescanMs;
    while (!stop_) {
      if (sinceScan >= kRescanMs) {
        Rescan();
        sinceScan = 0;
      }
      std::vector<pollfd> fds;
      {
        // The descriptors are copied under the lock and polled without it, so messages from the
        // page aren't held up while the thread waits.
        std::lock_guard<std::mutex> lock(mu_);
        for (auto& [node, link] : links_)
          fds.push_back(pollfd{link->fd(), static_cast<short>(POLLIN | (link->pending() ? POLLOUT : 0)), 0});
      }
      ::poll(fds.data(), fds.size(), kPollMs);
      sinceScan += kPollMs;
      std::vector<std::string> out;
      {
        std::lock_guard<std::mutex> lock(mu_);
        for (auto it = links_.begin(); it != links_.end();) {
          std::vector<host::console::DoorMessage> messages;
          // Links are flushed and read on each pass whatever poll reported. Messages read before
          // the link broke are still passed on, ahead of Gone.
          bool alive = it->second->Flush() && it->second->Read(messages);
          for (auto& m : messages) {
            // What the page is told carries the socket's node, whatever the door said.
            const int node = it->first;
            if (auto* screen = std::get_if<host::console::Screen>(&m)) {
              // A screen may still arrive from a node the page has just left; it must not replace
              // the one now shown.
              if (node != attached_) continue;
              screen->node = node;
            } else if (auto* sound = std::get_if<host::console::Sound>(&m)) {
              if (node != attached_ && !listen_) continue;
              sound->node = node;
            } else if (auto* status = std::get_if<host::console::Status>(&m)) {
              status->node = node;
            } else if (auto* event = std::get_if<host::console::Event>(&m)) {
              event->node = node;
            } else if (std::holds_alternative<host::console::Hello>(m)) {
              continue;
            }
            out.push_back(host::console::Encode(m));
          }
          if (!alive) {
            out.push_back(host::console::Encode(host::console::Gone{it->first}));
            if (attached_ == it->first) attached_ = 0;
            told_.erase(it->first);  // a run on that node later is told anew
            it = links_.erase(it);
          } else {
            ++it;
          }
        }
      }
      // Written after mu_ is released, so a slow browser doesn't block FromPage.
      for (auto& m : out) ToPage(m);
    }
  }

  mg_connection* conn_;
  std::mutex mu_;
  std::map<int, std::unique_ptr<NodeLink>> links_;
  int attached_ = 0;
  bool listen_ = false;  // the page plays every node's sound
  std::set<int> told_;   // the nodes linked so far (told to listen when listen_)
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

int OnWsConnect(const mg_connection* conn, void* data) {
  const Server& server = *static_cast<Server*>(data);
  if (!HasToken(conn, server)) return 1;
  const char* origin = mg_get_header(conn, "Origin");
  // A browser names the origin of the page that opened the socket, so a page served from elsewhere
  // is turned down even with the right token. A non-zero return refuses the connection.
  if (!origin || !server.origins.count(origin)) return 1;
  return 0;
}

void OnWsReady(mg_connection* conn, void*) { mg_set_user_connection_data(conn, new Bridge(conn)); }

int OnWsData(mg_connection* conn, int flags, char* data, std::size_t len, void*) {
  // The low four bits are the opcode: 0x81, a final text frame, gives 1. Returning 0 below closes
  // the connection, 1 keeps it open.
  const int opcode = flags & 0xF;
  if (opcode == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE) return 0;
  if (opcode == MG_WEBSOCKET_OPCODE_TEXT)
    if (auto* b = static_cast<Bridge*>(mg_get_user_connection_data(conn))) b->FromPage(data, len);
  return 1;
}

void OnWsClose(const mg_connection* conn, void*) {
  // Waits for the Bridge's thread to end, so the thread writes nothing to conn after this.
  delete static_cast<Bridge*>(mg_get_user_connection_data(conn));
  mg_set_user_connection_data(const_cast<mg_connection*>(conn), nullptr);
}

volatile sig_atomic_t gStop = 0;
void OnStop(int) { gStop = 1; }

}  // namespace

int ServeHttp(const std::string& where, const std::string& tokenFile) {
  std::string address = kDefaultAddress, port = where;
  // Splits at the last colon, so an address that contains colons keeps them. Without a colon the
  // whole text is the port and the default address stays.
  std::size_t colon = where.rfind(':');
  if (colon != std::string::npos) {
    address = where.substr(0, colon);
    port = where.substr(colon + 1);
  }
  // The digit and length checks come before stoi, which would throw on letters or a huge number;
  // 99999 passes them and fails the range. A comma in the address would start a second entry in
  // civetweb's list of ports.
  if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5 ||
      std::stoi(port) > 65535 || address.empty() || address.find_first_of(" ,") != std::string::npos) {
    std::fprintf(stderr, "zelkoran-console: --http takes [ADDRESS:]PORT, not \"%s\"\n", where.c_str());
    return 1;
  }
  Server server;
  if (!tokenFile.empty()) {
    std::string error;
    if (!TokenFromFile(tokenFile, server.token, error)) {
      std::fprintf(stderr, "zelkoran-console: %s\n", error.c_str());
      return 1;
    }
  } else {
    server.token = NewToken();
  }
  if (server.token.empty()) {
    std::fprintf(stderr, "zelkoran-console: no random token could be made\n");
    return 1;
  }
  const std::string listen = address + ":" + port;
  const char* options[] = {"listening_ports", listen.c_str(), "num_threads", "8", "enable_directory_listing", "no",
                           nullptr};
  mg_init_library(MG_FEATURES_WEBSOCKET);
  mg_callbacks callbacks{};
  mg_context* ctx = mg_start(&callbacks, &server, options);
  if (!ctx) {
    std::fprintf(stderr, "zelkoran-console: cannot listen on %s\n", listen.c_str());
    return 1;
  }
  mg_server_port ports[4]{};
  int n = mg_get_server_ports(ctx, 4, ports);
  // The port the server really opened, since port 0 lets the system choose one.
  const int actual = n > 0 ? ports[0].port : std::stoi(port);
  // The origins are complete before the handlers are set, because the worker threads read them
  // without a lock.
  server.origins.insert("http://" + address + ":" + std::to_string(actual));
  if (address == "127.0.0.1" || address == "localhost") server.origins.insert("http://localhost:" + std::to_string(actual));
  mg_set_request_handler(ctx, "/", &OnRequest, &server);
  mg_set_websocket_handler(ctx, "/ws", &OnWsConnect, &OnWsReady, &OnWsData, &OnWsClose, &server);
  std::printf("open http://%s:%d/?token=%s\n", address.c_str(), actual, server.token.c_str());
  // Needed when stdout is a pipe or a file: the line would otherwise stay in the buffer while the
  // loop below waits.
  std::fflush(stdout);
  struct sigaction sa {};
  sa.sa_handler = &OnStop;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  while (!gStop) ::pause();
  // Ends the worker threads, which use server, before it goes out of scope.
  mg_stop(ctx);
  mg_exit_library();
  return 0;
}

}  // namespace zk::console_tool
