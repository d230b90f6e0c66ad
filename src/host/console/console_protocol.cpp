/*
 * Finds the console's sockets, turns run events into messages, and holds the text codecs the
 * messages rely on. RunDirectory picks the directory in which SocketPath names a node's socket,
 * and ListSockets recognises those names again. Received bytes go through LineReader: Feed adds
 * them, then Next is called until it returns false. Screen rows travel as hex and binary data as
 * base64, each with an encoder and a matching decoder.
 */
#include "host/console/console_protocol.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "host/cp437/cp437.h"

namespace zk::host::console {

// The first match wins: the override variable, the shared directory if it exists, the user's
// runtime directory, then a path under /tmp made distinct by the uid. Nothing is created here.
std::string RunDirectory(const std::function<std::string(const char*)>& getenv, uid_t uid) {
  std::string dir = getenv(kRunDirVariable);
  if (!dir.empty()) return dir;
  struct stat st {};
  if (::stat(kSharedRunDir, &st) == 0 && S_ISDIR(st.st_mode)) return kSharedRunDir;
  std::string xdg = getenv("XDG_RUNTIME_DIR");
  if (!xdg.empty()) return xdg + "/zelkoran";
  return "/tmp/zelkoran-" + std::to_string(uid);
}

std::string SocketPath(const std::string& dir, int node) {
  return dir + "/node" + std::to_string(node) + ".sock";
}

// Returns 0 for whatever is not a node's socket name: "node12.sock" gives 12, "node256.sock" gives
// 0. Leading zeros are accepted within the three digits, so "node007.sock" gives 7.
int NodeOfSocketName(std::string_view name) {
  constexpr std::string_view kPrefix = "node", kSuffix = ".sock";
  if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix))
    return 0;
  std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (digits.size() > 3) return 0;
  int node = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    node = node * 10 + (c - '0');
  }
  return node >= 1 && node <= 255 ? node : 0;
}

// Goes by name alone, without checking that an entry is a socket or that anything answers on it. A
// directory that cannot be opened gives an empty list; otherwise the result is in node order.
std::vector<std::pair<int, std::string>> ListSockets(const std::string& dir) {
  std::vector<std::pair<int, std::string>> found;
  DIR* d = opendir(dir.c_str());
  if (!d) return found;
  while (dirent* e = readdir(d)) {
    int node = NodeOfSocketName(e->d_name);
    if (node) found.emplace_back(node, dir + "/" + e->d_name);
  }
  closedir(d);
  std::sort(found.begin(), found.end());
  return found;
}

const char* EventName(pc::RunEvent::Kind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < kEventNames.size() ? kEventNames[i].data() : "unknown";
}

// Closing the menu leads back to the chat, not to waiting.
Activity ActivityAfter(pc::RunEvent::Kind kind) {
  using K = pc::RunEvent::Kind;
  switch (kind) {
    case K::PageStarted: return Activity::Paging;
    case K::PageAnswered: case K::ChatStarted: case K::MenuClosed: return Activity::Chat;
    case K::PageUnanswered: case K::ChatEnded: return Activity::Waiting;
    case K::MenuOpened: return Activity::Menu;
    case K::RunEnded: return Activity::Ended;
  }
  return Activity::Waiting;
}

std::string_view ActivityName(Activity activity) { return kActivityNames[static_cast<std::size_t>(activity)]; }

// Fills in only the details that belong to the event's kind; the others keep their defaults.
// Caller and reason are converted from code page 437 because messages carry UTF-8.
Event EventFor(const pc::RunEvent& event, int node) {
  using K = pc::RunEvent::Kind;
  Event msg;
  msg.event = event.kind;
  msg.node = node;
  msg.caller = Cp437ToUtf8(event.caller);
  if (event.kind == K::PageStarted) {
    msg.reason = Cp437ToUtf8(event.reason);
    msg.pageSeconds = event.pageSeconds;
  }
  if (event.kind == K::RunEnded) msg.exitCode = event.exitCode;
  if (event.kind == K::PageAnswered || event.kind == K::PageUnanswered) msg.waitedSeconds = event.waitedSeconds;
  return msg;
}

namespace {
constexpr char kHex[] = "0123456789abcdef";
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Four digits a cell, attribute before character: cell 0x1F41 is written as "1f41".
std::string EncodeRow(const ScreenImage& image, int row) {
  std::string out;
  out.reserve(pc::kScreenCols * 4);
  for (int col = 0; col < pc::kScreenCols; ++col) {
    uint16_t cell = image.Cell(row, col);
    uint8_t attr = static_cast<uint8_t>(cell >> 8), ch = static_cast<uint8_t>(cell);
    out += kHex[attr >> 4];
    out += kHex[attr & 15];
    out += kHex[ch >> 4];
    out += kHex[ch & 15];
  }
  return out;
}

// Cells are stored as they are decoded, so a bad digit midway returns false with the earlier cells
// of the row already changed.
bool DecodeRow(std::string_view text, ScreenImage& image, int row) {
  if (text.size() != pc::kScreenCols * 4 || row < 0 || row >= pc::kMaxScreenRows) return false;
  for (int col = 0; col < pc::kScreenCols; ++col) {
    int v = 0;
    for (int k = 0; k < 4; ++k) {
      int h = HexValue(text[static_cast<std::size_t>(col * 4 + k)]);
      if (h < 0) return false;
      v = v << 4 | h;
    }
    // On the wire the attribute comes first; a cell keeps it in the high byte.
    image.cells[static_cast<std::size_t>(row * pc::kScreenCols + col)] = static_cast<uint16_t>(v);
  }
  return true;
}

// An overflow is final: later calls refuse all input.
bool LineReader::Feed(std::string_view bytes) {
  if (overflow_) return false;
  if (start_ > 0 && start_ == buf_.size()) {
    buf_.clear();
    start_ = 0;
  }
  buf_.append(bytes);
  // Only an unfinished line counts as too long; a buffer over the limit is accepted while it still
  // holds a newline.
  if (buf_.size() - start_ > kMaxLineBytes && buf_.find('\n', start_) == std::string::npos) overflow_ = true;
  return !overflow_;
}

// Taking a line only advances start_. The used part is erased once no full line is left, which
// saves shifting the buffer for every line.
bool LineReader::Next(std::string& line) {
  std::size_t nl = buf_.find('\n', start_);
  if (nl == std::string::npos) {
    if (start_ > 0) {
      buf_.erase(0, start_);
      start_ = 0;
    }
    return false;
  }
  line.assign(buf_, start_, nl - start_);
  start_ = nl + 1;
  return true;
}

namespace {
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string Base64Encode(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(in[i]) << 16 | static_cast<uint8_t>(in[i + 1]) << 8 | static_cast<uint8_t>(in[i + 2]);
    out += kB64[v >> 18 & 63];
    out += kB64[v >> 12 & 63];
    out += kB64[v >> 6 & 63];
    out += kB64[v & 63];
  }
  // One or two bytes are left over and padded to four characters: the single byte 0x41 gives
  // "QQ==".
  if (i < in.size()) {
    uint32_t v = static_cast<uint8_t>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<uint8_t>(in[i + 1]) << 8;
    out += kB64[v >> 18 & 63];
    out += kB64[v >> 12 & 63];
    out += i + 1 < in.size() ? kB64[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// Stops at the first '=' and drops leftover bits short of a byte: "QQ==" collects 12 bits, yields
// 0x41 and discards four. On false, out may hold the bytes decoded so far.
bool Base64Decode(std::string_view in, std::string& out) {
  out.clear();
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    if (c == '=') break;
    const char* p = std::find(kB64, kB64 + 64, c);
    if (p == kB64 + 64) return false;
    acc = acc << 6 | static_cast<uint32_t>(p - kB64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xFF);
    }
  }
  return true;
}

}  // namespace zk::host::console
