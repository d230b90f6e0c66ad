/*
 * Parses the trace setting and turns events into stamped lines in a file. Tracer tests its mask
 * and passes events on to its TraceWriter, which holds a byte run and a repeated event open until
 * something ends them. Finished lines gather in one buffer, and what the descriptor refuses waits
 * there for a later try. Lines that find the buffer full are counted, and a note takes their place
 * in the file. A non-zero mask implies a writer, so Start sets the mask last and Close clears it
 * first.
 */
#include "platform/trace.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace zk::pc {

namespace {

struct CategoryName {
  const char* name;
  uint32_t bits;
};
// ShownCategory takes the first match, so "all" must stay last: placed earlier it would name every
// line. Names are in lower case because SameName lowers only the typed side.
constexpr CategoryName kCategories[] = {
    {"line", kTraceLine},       {"irq", kTraceIrq},       {"uart", kTraceUart}, {"keys", kTraceKeys},
    {"records", kTraceRecords}, {"errors", kTraceErrors}, {"regs", kTraceRegs}, {"page", kTracePage},
    {"run", kTraceRun},         {"all", kTraceAll},
};
// The error text's own copy of the names above: a category added to the table needs adding here
// too.
constexpr const char* kCategoryList = "line, irq, uart, keys, records, errors, regs, page, run or all";

// A byte run's line holds at most this many bytes.
constexpr std::size_t kBytesPerLine = 16;

bool SameName(std::string_view a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

// The name a line shows for its category (the first one set).
const char* ShownCategory(uint32_t category) {
  for (const CategoryName& c : kCategories)
    if (category & c.bits) return c.name;
  return "trace";
}

}  // namespace

class TraceWriter {
 public:
  TraceWriter(int fd, const Tracer& owner) : fd_(fd), owner_(owner) { buffer_.reserve(Tracer::kFlushBytes * 2); }
  ~TraceWriter() {
    Flush();
    ::close(fd_);
  }
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  void Line(uint32_t category, std::string_view text);
  void Byte(uint32_t category, std::string_view source, uint8_t byte);
  void Repeat(uint32_t category, std::string_view text);
  void Flush();
  uint64_t dropped() const { return droppedTotal_; }

 private:
  void EndRuns();  // the byte run, then the repeats, as lines
  void EndByteRun();
  static std::string Stamp(const char* category);
  void Append(uint32_t category, std::string_view text);
  void WriteBuffer();
  long WriteSome(const char* data, std::size_t n);
  void Drop();  // the buffered lines, which the file would not take

  int fd_;
  const Tracer& owner_;
  std::string buffer_;
  uint64_t dropped_ = 0;    // lines lost and not yet reported in the file
  std::size_t dropAt_ = 0;  // where in the buffer they were lost
  uint64_t droppedTotal_ = 0;
  // The run of bytes being gathered.
  uint32_t runCategory_ = 0;
  std::string runSource_;
  std::string runBytes_;
  // The event being repeated.
  uint32_t repeatCategory_ = 0;
  std::string repeatText_;
  uint64_t repeats_ = 0;
};

bool ParseTraceSetting(std::string_view value, TraceSetting& out, std::string& error) {
  const std::string prefix = std::string(kTraceVariable) + ": ";
  out = {};
  std::string_view file = value;
  const std::size_t colon = value.rfind(':');
  // With "log:line,irq" the file is "log" and the categories are 1 | 2 = 3; in "a:b/c" the slash
  // makes the whole value the file.
  if (colon != std::string_view::npos && value.find('/', colon) == std::string_view::npos) {
    file = value.substr(0, colon);
    std::string_view list = value.substr(colon + 1);
    if (!list.empty()) {
      out.categories = 0;
      for (;;) {
        // Without a comma the item is the rest of the list. A trailing comma, as in "line,",
        // leaves an empty item for the next round, which is refused.
        const std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        const CategoryName* found = nullptr;
        for (const CategoryName& c : kCategories)
          if (SameName(item, c.name)) found = &c;
        if (!found) {
          error = prefix +
                  (item.empty() ? std::string("empty category")
                                : "unknown category \"" + std::string(item) + "\"") +
                  " (" + kCategoryList + ")";
          return false;
        }
        out.categories |= found->bits;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
      }
    }
  }
  if (file.empty()) {
    error = prefix + "no file named (FILE or FILE:CATEGORY,...)";
    return false;
  }
  out.file = std::string(file);
  return true;
}

Tracer::Tracer() = default;
Tracer::~Tracer() {
  Close();
}

bool Tracer::Open(const TraceSetting& setting, std::string& error) {
  Close();
  // O_NONBLOCK lets a write report a full pipe instead of waiting, and makes opening a pipe that
  // has no reader fail at once.
  const int fd = ::open(setting.file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::string(kTraceVariable) + ": cannot open " + setting.file + ": " + std::strerror(errno) +
            "; the door runs without a trace";
    return false;
  }
  Start(fd, setting.categories);
  return true;
}

std::string Tracer::Shown(std::string_view cp437) const {
  std::string out;
  for (char ch : cp437) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b < 0x7F) out += ch;
    else if (b >= 0x80 && glyphs_) glyphs_(out, b);
    else out += '.';
  }
  return out;
}

// The descriptor's flags are left as they are: one handed in must already be non-blocking, or a
// full pipe would stall the writes.
void Tracer::Start(int fd, uint32_t categories) {
  Close();
  writer_ = std::make_unique<TraceWriter>(fd, *this);
  mask_ = categories;
}

void Tracer::Close() {
  mask_ = 0;
  writer_.reset();
}

void Tracer::Line(uint32_t category, std::string_view text) {
  if (on(category)) writer_->Line(category, text);
}

void Tracer::Linef(uint32_t category, const char* format, ...) {
  if (!on(category)) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  writer_->Line(category, text);
}

void Tracer::Byte(uint32_t category, std::string_view source, uint8_t byte) {
  if (on(category)) writer_->Byte(category, source, byte);
}

void Tracer::Repeat(uint32_t category, std::string_view text) {
  if (on(category)) writer_->Repeat(category, text);
}

void Tracer::Flush() {
  if (writer_) writer_->Flush();
}

uint64_t Tracer::dropped() const {
  return writer_ ? writer_->dropped() : 0;
}

// ---- The writer ------------------------------------------------------------------

void TraceWriter::Line(uint32_t category, std::string_view text) {
  // Bytes and repeats gathered earlier must come out first to keep the order of events.
  EndRuns();
  Append(category, text);
}

void TraceWriter::Byte(uint32_t category, std::string_view source, uint8_t byte) {
  // The 17th byte of a run ends the line of 16 and starts the next. The repeats stay open here, so
  // that an interrupt per byte still adds up to one count.
  if (runCategory_ != category || runSource_ != source || runBytes_.size() >= kBytesPerLine) {
    EndByteRun();
    runCategory_ = category;
    runSource_ = source;
  }
  runBytes_ += static_cast<char>(byte);
}

void TraceWriter::Repeat(uint32_t category, std::string_view text) {
  // The same text leaves an open byte run alone: event, byte, event, byte comes out as one byte
  // line, then "event, 2 times".
  if (repeats_ > 0 && (repeatCategory_ != category || repeatText_ != text)) EndRuns();
  repeatCategory_ = category;
  repeatText_ = text;
  ++repeats_;
}

void TraceWriter::EndRuns() {
  EndByteRun();
  if (repeats_ == 0) return;
  std::string text = repeatText_;
  if (repeats_ > 1) text += ", " + std::to_string(repeats_) + " times";
  repeats_ = 0;
  Append(repeatCategory_, text);
}

void TraceWriter::EndByteRun() {
  if (runBytes_.empty()) return;
  // "COM1 out 48 69 0d 0a  |Hi..|"
  std::string text = runSource_;
  for (char ch : runBytes_) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(ch));
    text += hex;
  }
  // Controls stay dots: a glyph there would hide a CR.
  text += "  |" + owner_.Shown(runBytes_) + "|";
  runBytes_.clear();
  Append(runCategory_, text);
}

std::string TraceWriter::Stamp(const char* category) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  char stamp[64];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  // Milliseconds are cut, not rounded: 45,600,000 ns shows as .045. The padding to 7 fits
  // "records", the longest name, so the texts line up.
  std::snprintf(stamp + n, sizeof stamp - n, ".%03ld %-7s ", ts.tv_nsec / 1000000, category);
  return stamp;
}

void TraceWriter::Append(uint32_t category, std::string_view text) {
  const std::string stamp = Stamp(ShownCategory(category));
  const std::size_t need = stamp.size() + text.size() + 1;
  // With 4,090 bytes buffered, a line of 50 would pass 4,096, so a write is tried first. If the
  // file refuses, the line is still kept unless the total would pass 262,144.
  if (buffer_.size() + need > Tracer::kFlushBytes) WriteBuffer();
  if (buffer_.size() + need > Tracer::kBufferBytes) {
    // Only the first loss marks the place; later ones before the note is written join its count.
    if (dropped_ == 0) dropAt_ = buffer_.size();
    ++dropped_;
    ++droppedTotal_;
    return;
  }
  buffer_ += stamp;
  buffer_ += text;
  buffer_ += '\n';
}

// Gives the bytes taken, 0 for a file that is not ready and -1 for a failure. Callers never pass
// an n of 0, so 0 cannot mean success.
long TraceWriter::WriteSome(const char* data, std::size_t n) {
  for (;;) {
    const ssize_t w = ::write(fd_, data, n);
    if (w >= 0) return w;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;  // later
    return -1;                                              // a full disk, an I/O error
  }
}

void TraceWriter::Flush() {
  EndRuns();
  WriteBuffer();
}

// With 300 bytes buffered and lines lost at 200, the first 200 go out, then the note, then the
// last 100. If only 150 are taken at first, the place moves to 50 and the note still falls between
// the same lines.
void TraceWriter::WriteBuffer() {
  while (fd_ >= 0) {
    if (dropped_ > 0 && dropAt_ == 0) {
      // Where the lost lines were: say how many.
      const std::string note = Stamp("trace") + std::to_string(dropped_) + " trace lines dropped\n";
      const long w = WriteSome(note.data(), note.size());
      if (w < 0) return Drop();
      if (w == 0) return;
      dropped_ = 0;
    }
    if (buffer_.empty()) return;
    const long w = WriteSome(buffer_.data(), dropped_ > 0 ? dropAt_ : buffer_.size());
    if (w < 0) return Drop();
    if (w == 0) return;  // kept until the file takes it
    buffer_.erase(0, static_cast<std::size_t>(w));
    if (dropped_ > 0) dropAt_ -= static_cast<std::size_t>(w);
  }
}

// Gives up the buffer after a hard error but keeps the descriptor, so later lines try again. The
// place moves to 0, so the next write begins with the note.
void TraceWriter::Drop() {
  const auto lines = static_cast<uint64_t>(std::count(buffer_.begin(), buffer_.end(), '\n'));
  dropped_ += lines;
  droppedTotal_ += lines;
  buffer_.clear();
  dropAt_ = 0;
}

}  // namespace zk::pc
