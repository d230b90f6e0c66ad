/*
 * Turns the bytes of a BBS drop file into a DropFile, and rewrites the changeable fields of a
 * DOOR.SYS. ParseDropFile cuts the content into lines, picks the format, and hands a Reader over
 * those lines to one of three format parsers, which report a fault through the caller's error
 * string. The lines are views into the content, so it must outlive them. DoorSysWithChanges splits
 * the same way, so its line numbers agree with the parser's.
 */
#include "session/drop_file.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/one_line.h"
#include "platform/text_ops.h"

namespace zk {

namespace {

constexpr char kCtrlZ = '\x1A';
constexpr int32_t kLowestSecurity = 0;
constexpr int32_t kHighestSecurity = 255;
constexpr int32_t kSecondsPerMinute = 60;
constexpr double kBytesPerKb = 1024.0;

// One line of the file: its text and the bytes that end it ("\r\n", "\n" or
// none for a last line without one).
struct Line {
  std::string_view text;
  // Joined in order, text and end of the lines give back the exact bytes before bodyEnd;
  // DoorSysWithChanges depends on that.
  std::string_view end;
};

// The lines before a Ctrl-Z, and where that Ctrl-Z (or the end) is.
std::vector<Line> SplitLines(std::string_view content, std::size_t& bodyEnd) {
  bodyEnd = std::min(content.find(kCtrlZ), content.size());
  std::string_view body = content.substr(0, bodyEnd);
  std::vector<Line> lines;
  std::size_t at = 0;
  // A final line feed opens no further empty line: "A\r\nB\n" gives two lines, A ended by "\r\n"
  // and B by "\n".
  while (at < body.size()) {
    std::size_t lf = body.find('\n', at);
    std::size_t stop = lf == std::string_view::npos ? body.size() : lf;
    // The test stop > at keeps an empty first line from reading the byte before the body.
    std::size_t textEnd = stop > at && body[stop - 1] == '\r' ? stop - 1 : stop;
    std::size_t next = lf == std::string_view::npos ? body.size() : lf + 1;
    lines.push_back({body.substr(at, textEnd - at), body.substr(textEnd, next - textEnd)});
    at = next;
  }
  return lines;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A whole decimal number, blanks around it allowed; one beyond 32 bits is
// held at the nearest end of the range.
bool ParseNumber(std::string_view s, int32_t& out) {
  s = Trim(s);
  // from_chars takes a minus sign but no plus, so a plus is dropped first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  // On overflow from_chars still moves end past all the digits, so trailing characters are refused
  // here before the range matters: "12x" fails, while "99999999999" goes on and ends as
  // 2147483647.
  if (end != s.data() + s.size()) return false;
  if (ec == std::errc::result_out_of_range)
    v = s.front() == '-' ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
  else if (ec != std::errc())
    return false;
  out = static_cast<int32_t>(
      std::clamp<long long>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  return true;
}

// The printable form of a value in a message: control characters as \xHH,
// long values cut.
std::string Shown(std::string_view s) {
  constexpr std::size_t kMaxShown = 40;
  return "\"" + OneLine(s.substr(0, kMaxShown)) + (s.size() > kMaxShown ? "..." : "") + "\"";
}

// "COM1:" and "com1" both give 1; "COM:" is refused, as nothing is left once the colon goes. port
// is written before the sign check, so use it only when the result is true.
bool StartsWithCom(std::string_view s, int32_t& port) {
  s = Trim(s);
  if (s.size() < 4 || (s[0] != 'C' && s[0] != 'c') || (s[1] != 'O' && s[1] != 'o') ||
      (s[2] != 'M' && s[2] != 'm'))
    return false;
  s.remove_prefix(3);
  if (!s.empty() && s.back() == ':') s.remove_suffix(1);
  return ParseNumber(s, port) && port >= 0;
}

// "38400 BAUD,N,8,1": the speed before the first blank, and the word BAUD.
bool IsBaudLine(std::string_view s, int32_t& baud) {
  s = Trim(s);
  std::size_t blank = s.find(' ');
  if (blank == std::string_view::npos) return false;
  std::string_view word = Trim(s.substr(blank));
  if (word.size() < 4) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (UpCase(word[i]) != "BAUD"[i]) return false;
  return ParseNumber(s.substr(0, blank), baud) && baud >= 0;
}

// DORINFO<n>.DEF or DORINFO.DEF at the end of a path, in any case; n, or 0.
bool IsDorInfoName(std::string_view path, int32_t& node) {
  std::size_t slash = path.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  for (char& c : name) c = UpCase(c);
  constexpr std::string_view kStem = "DORINFO", kExt = ".DEF";
  // The length test comes first so that stem and extension cannot overlap and the subtraction
  // below cannot wrap: "dorinfo12.def" has 13 characters, and taking off 7 and 4 leaves "12".
  if (name.size() < kStem.size() + kExt.size() || name.compare(0, kStem.size(), kStem) != 0 ||
      name.compare(name.size() - kExt.size(), kExt.size(), kExt) != 0)
    return false;
  std::string_view digits =
      std::string_view(name).substr(kStem.size(), name.size() - kStem.size() - kExt.size());
  node = 0;
  if (digits.empty()) return true;
  // ParseNumber alone would also take a sign or blanks, so "DORINFO-1.DEF" has to be turned away
  // here.
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return ParseNumber(digits, node);
}

// Access to the lines by number, from 1, with the checks the format parsers share. It refers to
// the caller's lines and error string and must not outlive them. At does no range check, so a
// parser calls Lines before it reads a field.
class Reader {
 public:
  Reader(std::string_view name, const std::vector<Line>& lines, std::string& error)
      : name_(name), lines_(lines), error_(error) {}

  bool Fail(int line, const std::string& what) {
    error_ = std::string(name_) + ": line " + std::to_string(line) + ": " + what;
    return false;
  }

  std::string_view At(int line) const { return lines_[static_cast<std::size_t>(line - 1)].text; }
  std::string Text(int line) const { return std::string(Trim(At(line))); }

  bool Number(int line, const char* what, int32_t& out) {
    if (ParseNumber(At(line), out)) return true;
    return Fail(line, std::string(what) + " " + Shown(At(line)) + " is not a number");
  }

  // A negative value becomes 0 instead of an error; only text that is not a number fails.
  bool NotNegative(int line, const char* what, int32_t& out) {
    if (!Number(line, what, out)) return false;
    out = std::max(out, 0);
    return true;
  }

  bool Security(int line, int32_t& out) {
    if (!Number(line, "security level", out)) return false;
    out = std::clamp(out, kLowestSecurity, kHighestSecurity);
    return true;
  }

  bool Lines(int needed, const char* format) {
    if (static_cast<int>(lines_.size()) >= needed) return true;
    return Fail(static_cast<int>(lines_.size()) + 1,
                std::string("missing; a ") + format + " has " + std::to_string(needed) + " lines");
  }

 private:
  std::string_view name_;
  const std::vector<Line>& lines_;
  std::string& error_;
};

bool ParseDoor32(Reader& in, DropFile& f) {
  using namespace door32_line;
  f.format = DropFormat::Door32;
  if (!in.Lines(kDoor32Lines, "DOOR32.SYS")) return false;
  int32_t emulation = 0;
  // The chain stops at the first field that fails, so error keeps that field's message, and the
  // text fields are filled only after the numbers have passed.
  if (!in.Number(kCommType, "comm type", f.commType) || !in.Number(kHandle, "comm handle", f.handle) ||
      !in.NotNegative(kBaud, "baud rate", f.baud) || !in.Security(kSecurity, f.security) ||
      !in.NotNegative(kTimeLeft, "time left", f.timeLeft) || !in.Number(kEmulation, "emulation", emulation) ||
      !in.Number(kNode, "node number", f.node))
    return false;
  if (emulation < 0) return in.Fail(kEmulation, "emulation " + std::to_string(emulation) + " is not 0 to 4");
  f.ansi = emulation >= 1;
  // A nonzero nodeLine tells DropFileNode that the node stood in the file, so its message can name
  // the line.
  f.nodeLine = kNode;
  f.bbsSoftware = in.Text(kBbsSoftware);
  f.realName = in.Text(kRealName);
  f.alias = in.Text(kAlias);
  return true;
}

bool ParseDorInfo(Reader& in, DropFile& f) {
  using namespace dorinfo_line;
  f.format = DropFormat::DorInfo;
  if (!in.Lines(kDorInfoLines, "DORINFO")) return false;
  // A file taken for a DORINFO by its name alone has not had its port and baud lines tested yet.
  if (!StartsWithCom(in.At(kPort), f.comPort))
    return in.Fail(kPort, "port " + Shown(in.At(kPort)) + " is not COMn (COM0 for a local run)");
  if (!IsBaudLine(in.At(kBaud), f.baud))
    return in.Fail(kBaud, "baud line " + Shown(in.At(kBaud)) + " is not like \"38400 BAUD,N,8,1\"");
  int32_t graphics = 0;
  if (!in.Number(kGraphics, "graphics", graphics) || !in.Security(kSecurity, f.security) ||
      !in.NotNegative(kMinutesLeft, "minutes left", f.timeLeft))
    return false;
  if (graphics < 0) return in.Fail(kGraphics, "graphics " + std::to_string(graphics) + " is not 0 or more");
  f.ansi = graphics >= 1;
  auto joined = [&in](int first, int last) {
    std::string a = in.Text(first), b = in.Text(last);
    return a.empty() || b.empty() ? a + b : a + " " + b;
  };
  f.bbsName = in.Text(kBbsName);
  f.sysopName = joined(kSysopFirst, kSysopLast);
  f.realName = joined(kFirstName, kLastName);
  f.location = in.Text(kLocation);
  return true;
}

bool ParseGraphics(Reader& in, DropFile& f) {
  std::string g = in.Text(doorsys_line::kGraphics);
  for (char& c : g) c = UpCase(c);
  if (g == "GR")
    f.ansi = true;
  else if (g == "NG" || g == "7E")
    f.ansi = false;
  else
    return in.Fail(doorsys_line::kGraphics, "graphics " + Shown(g) + " is not GR, NG or 7E");
  return true;
}

// Expects f.comPort and f.lineCount to be set already. The line count decides whether the extended
// fields are read: a file of 31 to 51 lines returns after the basic ones and leaves the byte
// counts unset, which differs from a count of 0.
bool ParseDoorSys(Reader& in, DropFile& f) {
  using namespace doorsys_line;
  f.format = DropFormat::DoorSys;
  if (!in.Lines(kDoorSysLines, "DOOR.SYS")) return false;
  // Plain integers first, because the DropFile members are optional and should stay empty unless
  // the whole chain passes.
  int32_t pageLength = 0, uploads = 0, downloads = 0;
  if (!in.NotNegative(kBaud, "baud rate", f.baud) || !in.Number(kNode, "node number", f.node) ||
      !in.Security(kSecurity, f.security) || !in.NotNegative(kSecondsLeft, "seconds left", f.timeLeft) ||
      !ParseGraphics(in, f) || !in.NotNegative(kPageLength, "page length", pageLength) ||
      !in.NotNegative(kUploads, "uploads", uploads) || !in.NotNegative(kDownloads, "downloads", downloads))
    return false;
  f.nodeLine = kNode;
  f.pageLength = pageLength;
  f.uploads = uploads;
  f.downloads = downloads;
  f.realName = in.Text(kFullName);
  f.location = in.Text(kLocation);
  f.password = in.Text(kPassword);
  if (f.lineCount < kDoorSysExtendedLines) return true;
  int32_t kbUp = 0, kbDown = 0;
  if (!in.NotNegative(kKbUploaded, "KB uploaded", kbUp) ||
      !in.NotNegative(kKbDownloaded, "KB downloaded", kbDown))
    return false;
  // The double factor keeps the product out of 32-bit arithmetic: 3000000 KB is 3072000000 bytes,
  // more than an int32_t holds.
  f.uploadBytes = kbUp * kBytesPerKb;
  f.downloadBytes = kbDown * kBytesPerKb;
  f.sysopName = in.Text(kSysopName);
  f.alias = in.Text(kAlias);
  return true;
}

}  // namespace

bool ParseDropFile(std::string_view name, std::string_view content, DropFile& out, std::string& error) {
  out = DropFile{};
  std::size_t bodyEnd = 0;
  std::vector<Line> lines = SplitLines(content, bodyEnd);
  out.lineCount = static_cast<int>(lines.size());
  Reader in(name, lines, error);
  if (lines.empty()) return in.Fail(1, "missing; the file is empty");
  int32_t number = 0;
  int32_t nameNode = 0;
  const bool dorInfoName = IsDorInfoName(name, nameNode);
  if (dorInfoName ||
      (lines.size() >= dorinfo_line::kBaud && StartsWithCom(lines[dorinfo_line::kPort - 1].text, number) &&
       IsBaudLine(lines[dorinfo_line::kBaud - 1].text, number))) {
    // This is 0 when the name carries no number or the content alone decided; ParseDorInfo leaves
    // node and nodeLine as they are.
    out.node = nameNode;
    return ParseDorInfo(in, out);
  }
  if (StartsWithCom(lines[0].text, out.comPort)) return ParseDoorSys(in, out);
  if (ParseNumber(lines[0].text, number)) return ParseDoor32(in, out);
  return in.Fail(1, Shown(lines[0].text) +
                        " is neither a DOOR32.SYS comm type nor a DOOR.SYS port (COMn:); a DORINFO has "
                        "COMn and a baud line on lines 4 and 5");
}

std::string DoorSysWithChanges(std::string_view content, int security, int32_t secondsLeft) {
  using namespace doorsys_line;
  std::size_t bodyEnd = 0;
  std::vector<Line> lines = SplitLines(content, bodyEnd);
  secondsLeft = std::max(secondsLeft, 0);
  std::string out;
  out.reserve(content.size() + 16);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    if (n == kSecurity)
      out += std::to_string(std::clamp(security, kLowestSecurity, kHighestSecurity));
    else if (n == kSecondsLeft)
      out += std::to_string(secondsLeft);
    else if (n == kMinutesLeft)
      out += std::to_string(secondsLeft / kSecondsPerMinute);
    else
      out += lines[i].text;
    out += lines[i].end;
  }
  // Starts with the Ctrl-Z itself; without one, bodyEnd is the content's size and this adds
  // nothing.
  out += content.substr(bodyEnd);
  return out;
}

}  // namespace zk
