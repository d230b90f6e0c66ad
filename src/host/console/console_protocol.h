// The sysop console's protocol (docs/console-protocol.md): one JSON object
// per line on a Unix-domain stream socket, node<N>.sock in the run
// directory. Every message is a struct below with its fields listed once,
// in its Fields(); Encode and the decoders read that list, so the door's
// console server, the console tool, its browser bridge and the tests all
// speak the same messages. To add a message: a struct with kType and
// Fields(), and its name in DoorMessage or ConsoleMessage.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/console/renderer.h"
#include "platform/node_range.h"
#include "platform/run_events.h"

namespace zk::host::console {

inline constexpr int kProtocolVersion = 1;
inline constexpr const char* kRunDirVariable = "ZELKORAN_RUN_DIR";
inline constexpr const char* kGroupVariable = "ZELKORAN_CONSOLE_GROUP";
inline constexpr const char* kPageHookVariable = "ZELKORAN_PAGE_HOOK";
// The longest line either side accepts; a peer that sends more is dropped.
inline constexpr std::size_t kMaxLineBytes = 1 << 20;
// The longest text field (a caller's name, a reason, a message, TERM).
inline constexpr std::size_t kMaxTextBytes = 4096;
using zk::kMaxNode;

// The run directory a machine's BBS account and its sysops share, made at
// boot by the tmpfiles.d entry `make install` puts in place.
inline constexpr const char* kSharedRunDir = "/run/zelkoran";
// Where the runs' sockets are: ZELKORAN_RUN_DIR, else kSharedRunDir when
// that is a directory, else $XDG_RUNTIME_DIR/zelkoran, else
// /tmp/zelkoran-<uid>.
std::string RunDirectory(const std::function<std::string(const char*)>& getenv, uid_t uid);
std::string SocketPath(const std::string& dir, int node);
// Whether the user (primaryGid: the group it runs with) is a member of group.
bool UserInGroup(uid_t uid, gid_t primaryGid, gid_t group);
// The node of a socket's file name ("node12.sock"), or 0.
int NodeOfSocketName(std::string_view name);
// The run directory's sockets, by node.
std::vector<std::pair<int, std::string>> ListSockets(const std::string& dir);

// The events' names on the wire, in the order of pc::RunEvent::Kind.
inline constexpr std::array<std::string_view, 8> kEventNames = {
    "page-started", "page-answered", "page-unanswered", "chat-started",
    "chat-ended",   "menu-opened",   "menu-closed",     "run-ended"};
const char* EventName(pc::RunEvent::Kind kind);

// What a run is doing, as a status tells it. WaitingForCaller: the door's
// line still waits for its caller to connect.
enum class Activity { Waiting, Paging, Chat, Menu, Ended, WaitingForCaller };
inline constexpr std::array<std::string_view, 6> kActivityNames = {"waiting", "paging", "chat",
                                                                   "menu",    "ended",  "waiting-for-caller"};
// The activity once an event of that kind has happened.
Activity ActivityAfter(pc::RunEvent::Kind kind);
std::string_view ActivityName(Activity activity);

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

// ---- The messages' fields ------------------------------------------------

// A field's reader or writer. Each message lists its fields once, calling
// one of these per field; encoding reads them, decoding checks each one's
// type and range and stops at the first that fails.
class FieldVisitor {
 public:
  enum class Need { Required, Optional };  // Optional: absent keeps the default
  virtual ~FieldVisitor() = default;
  virtual void Int(const char* name, int& value, int lo, int hi, Need need) = 0;
  virtual void MaybeInt(const char* name, std::optional<int>& value, int lo, int hi) = 0;
  virtual void Bool(const char* name, bool& value, Need need) = 0;
  virtual void Text(const char* name, std::string& value, Need need) = 0;
  virtual void MaybeText(const char* name, std::optional<std::string>& value) = 0;
  // One of names, held as its index.
  virtual void Name(const char* name, int& index, std::span<const std::string_view> names, Need need) = 0;
  // Bytes, base64 on the wire; their count a multiple of unit.
  virtual void Bytes(const char* name, std::string& value, std::size_t unit, Need need) = 0;
  // An object of fields of its own.
  virtual void Object(const char* name, const std::function<void(FieldVisitor&)>& fields, Need need) = 0;
  // A screen's rows: [[row, cells], ...], row from 0 below rowLimit.
  struct Row {
    int row = 0;
    std::string cells;  // EncodeRow's text
  };
  virtual void Rows(const char* name, std::vector<Row>& rows, int rowLimit, Need need) = 0;

  template <class E, std::size_t N>
  void Enum(const char* name, E& value, const std::array<std::string_view, N>& names, Need need) {
    int index = static_cast<int>(value);
    Name(name, index, names, need);
    value = static_cast<E>(index);
  }
};
using Need = FieldVisitor::Need;

// ---- From the door -------------------------------------------------------

// First on connecting; a console may send one too (version only), and
// each side says so when the other speaks another version.
struct Hello {
  static constexpr std::string_view kType = "hello";
  int version = kProtocolVersion;
  std::optional<int> node, pid;
  void Fields(FieldVisitor& v) {
    v.Int("version", version, 1, INT32_MAX, Need::Required);
    v.MaybeInt("node", node, 1, kMaxNode);
    v.MaybeInt("pid", pid, 1, INT32_MAX);
  }
};

struct Status {
  static constexpr std::string_view kType = "status";
  int node = 1;
  std::string caller;  // UTF-8
  Activity activity = Activity::Waiting;
  std::string reason;  // UTF-8, while paging
  int secondsLeft = -1;  // -1: unknown
  std::optional<int> pageSecondsLeft;  // while paging: until the alert runs out
  void Fields(FieldVisitor& v) {
    v.Int("node", node, 1, kMaxNode, Need::Required);
    v.Text("caller", caller, Need::Optional);
    v.Enum("activity", activity, kActivityNames, Need::Required);
    v.Text("reason", reason, Need::Optional);
    v.Int("secondsLeft", secondsLeft, -1, INT32_MAX, Need::Optional);
    v.MaybeInt("pageSecondsLeft", pageSecondsLeft, 0, INT32_MAX);
  }
};

struct Event {
  static constexpr std::string_view kType = "event";
  pc::RunEvent::Kind event = pc::RunEvent::Kind::RunEnded;
  int node = 1;
  std::string caller;                 // UTF-8
  std::optional<std::string> reason;  // with page-started
  std::optional<int> pageSeconds;     // with page-started
  std::optional<int> exitCode;        // with run-ended
  std::optional<int> waitedSeconds;   // with page-answered and page-unanswered
  void Fields(FieldVisitor& v) {
    v.Enum("event", event, kEventNames, Need::Required);
    v.Int("node", node, 1, kMaxNode, Need::Required);
    v.Text("caller", caller, Need::Optional);
    v.MaybeText("reason", reason);
    v.MaybeInt("pageSeconds", pageSeconds, 0, INT32_MAX);
    v.MaybeInt("exitCode", exitCode, 0, 255);
    v.MaybeInt("waitedSeconds", waitedSeconds, 0, INT32_MAX);
  }
};

struct Cursor {
  int row = 0, col = 0;  // from 0
  bool visible = true, block = false;
  void Fields(FieldVisitor& v) {
    v.Int("row", row, 0, pc::kMaxScreenRows - 1, Need::Required);
    v.Int("col", col, 0, pc::kScreenCols - 1, Need::Required);
    v.Bool("visible", visible, Need::Optional);
    v.Bool("block", block, Need::Optional);
  }
};

struct Screen {
  static constexpr std::string_view kType = "screen";
  bool full = false;
  int rows = 25;
  int cols = pc::kScreenCols;
  Cursor cursor;
  std::vector<FieldVisitor::Row> lines;
  std::optional<int> node;  // added by the browser bridge for its page
  void Fields(FieldVisitor& v) {
    v.Bool("full", full, Need::Optional);
    v.Int("rows", rows, 1, pc::kMaxScreenRows, Need::Required);
    v.Int("cols", cols, pc::kScreenCols, pc::kScreenCols, Need::Optional);
    v.Object("cursor", [this](FieldVisitor& c) { cursor.Fields(c); }, Need::Optional);
    v.Rows("lines", lines, rows, Need::Required);
    v.MaybeInt("node", node, 1, kMaxNode);
  }
};

struct Sound {
  static constexpr std::string_view kType = "sound";
  int rate = 44100;
  std::string samples;  // 16-bit little-endian mono
  std::optional<int> node;  // added by the browser bridge for its page
  void Fields(FieldVisitor& v) {
    v.Int("rate", rate, 8000, 192000, Need::Required);
    v.Bytes("samples", samples, 2, Need::Required);
    v.MaybeInt("node", node, 1, kMaxNode);
  }
};

struct Bell {
  static constexpr std::string_view kType = "bell";
  void Fields(FieldVisitor&) {}
};

// A refusal, or a message that could not be taken: field names the field
// that failed, when one did.
struct Error {
  static constexpr std::string_view kType = "error";
  std::string message;
  std::optional<std::string> field;
  void Fields(FieldVisitor& v) {
    v.Text("message", message, Need::Required);
    v.MaybeText("field", field);
  }
};

// ---- From a console ------------------------------------------------------

struct Attach {
  static constexpr std::string_view kType = "attach";
  bool readOnly = false;
  bool sound = false;
  std::string term;         // the console's TERM, for its key encodings
  std::optional<int> node;  // from the browser page to its bridge
  void Fields(FieldVisitor& v) {
    v.Bool("readOnly", readOnly, Need::Optional);
    v.Bool("sound", sound, Need::Optional);
    v.Text("term", term, Need::Optional);
    v.MaybeInt("node", node, 1, kMaxNode);
  }
};

struct Detach {
  static constexpr std::string_view kType = "detach";
  void Fields(FieldVisitor&) {}
};

// A console asks for a status at once.
struct StatusRequest {
  static constexpr std::string_view kType = "status";
  void Fields(FieldVisitor&) {}
};

struct Keys {
  static constexpr std::string_view kType = "keys";
  std::string data;  // the bytes the console's terminal sent
  void Fields(FieldVisitor& v) { v.Bytes("data", data, 1, Need::Required); }
};

struct Key {
  static constexpr std::string_view kType = "key";
  int word = 0;  // a PC key word: scan code << 8 | ASCII
  void Fields(FieldVisitor& v) { v.Int("word", word, 1, 0xFFFF, Need::Required); }
};

// Answers the node's page as its space bar does, from any permitted
// console, attached or not; with no page up the door answers an error
// and nothing happens. From the browser page to its bridge, node names
// the node (the bridge then shows it and answers its page).
struct Answer {
  static constexpr std::string_view kType = "answer";
  std::optional<int> node;
  void Fields(FieldVisitor& v) { v.MaybeInt("node", node, 1, kMaxNode); }
};

// A console that shows no screen asks for the node's sound and bells all
// the same (a node list that plays a page's tune), or stops them.
struct Listen {
  static constexpr std::string_view kType = "listen";
  bool sound = true;
  void Fields(FieldVisitor& v) { v.Bool("sound", sound, Need::Optional); }
};

// The bridge to its page: that node's run has gone.
struct Gone {
  static constexpr std::string_view kType = "gone";
  int node = 1;
  void Fields(FieldVisitor& v) { v.Int("node", node, 1, kMaxNode, Need::Required); }
};

// What each side may receive.
using DoorMessage = std::variant<Hello, Status, Event, Screen, Sound, Bell, Error>;
using ConsoleMessage = std::variant<Hello, Attach, Detach, StatusRequest, Keys, Key, Answer, Listen>;
using PageMessage = std::variant<Attach, Answer, Keys, Key, Listen>;

// The event message of a run's event on node (the caller's texts as UTF-8):
// what the consoles get and what the broker's event topic carries.
Event EventFor(const pc::RunEvent& event, int node);

// ---- Encoding and decoding -----------------------------------------------

// One message as its line, '\n' included.
std::string EncodeFields(std::string_view type, const std::function<void(FieldVisitor&)>& fields);
template <class M>
std::string Encode(const M& message) {
  // The encoder only reads the fields.
  return EncodeFields(M::kType, [&message](FieldVisitor& v) { const_cast<M&>(message).Fields(v); });
}
template <class... Ms>
std::string Encode(const std::variant<Ms...>& message) {
  return std::visit([](const auto& m) { return Encode(m); }, message);
}

// Why a line was not taken. NotJson (or a line too long, which the reader
// finds first) ends that connection; the others are answered with
// ErrorFor() and the connection goes on.
struct DecodeError {
  enum class Kind { None, NotJson, BadMessage, UnknownType, BadField };
  Kind kind = Kind::None;
  std::string type;   // the message's type, when it has one
  std::string field;  // the field that failed ("cursor.row", "lines[3]")
  std::string reason;
  std::string Describe() const;  // "attach: readOnly must be true or false"
};
Error ErrorFor(const DecodeError& error);

// A line parsed as one JSON object, with its type.
class ParsedLine {
 public:
  ParsedLine();
  ~ParsedLine();
  ParsedLine(const ParsedLine&) = delete;
  ParsedLine& operator=(const ParsedLine&) = delete;
  bool Parse(std::string_view line, DecodeError& error);
  const std::string& type() const { return type_; }
  // Reads the object's fields into a message; false with error set.
  bool Read(const std::function<void(FieldVisitor&)>& fields, DecodeError& error) const;

 private:
  struct Json;
  Json* json_;
  std::string type_;
};

template <class... Ms>
bool Decode(std::string_view line, std::variant<Ms...>& out, DecodeError& error) {
  error = DecodeError{};
  ParsedLine parsed;
  if (!parsed.Parse(line, error)) return false;
  bool known = false, ok = false;
  auto tryOne = [&]<class M>(M*) {
    if (known || parsed.type() != M::kType) return;
    known = true;
    M message;
    ok = parsed.Read([&message](FieldVisitor& v) { message.Fields(v); }, error);
    if (ok) out = std::move(message);
  };
  (tryOne(static_cast<Ms*>(nullptr)), ...);
  if (!known) {
    error.kind = DecodeError::Kind::UnknownType;
    error.field = "type";
    error.reason = "unknown message";
  }
  return ok;
}

// A peer's UTF-8 text made safe to print on a terminal: control characters
// (C0, DEL, C1) show as ^X or <U+0085>, bytes that are not UTF-8 as <XX>.
std::string Visible(std::string_view text);

// Samples to a sound message's bytes and back.
std::string SampleBytes(const int16_t* samples, std::size_t n);
std::vector<int16_t> BytesToSamples(std::string_view bytes);

}  // namespace zk::host::console
