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
constexpr CategoryName kCategories[] = {
    {"line", kTraceLine},     {"irq", kTraceIrq},       {"uart", kTraceUart}, {"keys", kTraceKeys},
    {"records", kTraceRecords}, {"errors", kTraceErrors}, {"regs", kTraceRegs}, {"all", kTraceAll},
};
constexpr const char* kCategoryList = "line, irq, uart, keys, records, errors, regs or all";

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

bool ParseTraceSetting(std::string_view value, TraceSetting& out, std::string& error) {
  const std::string prefix = std::string(kTraceVariable) + ": ";
  out = {};
  std::string_view file = value;
  const std::size_t colon = value.rfind(':');
  if (colon != std::string_view::npos && value.find('/', colon) == std::string_view::npos) {
    file = value.substr(0, colon);
    std::string_view list = value.substr(colon + 1);
    if (!list.empty()) {
      out.categories = 0;
      for (;;) {
        const std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        const CategoryName* found = nullptr;
        for (const CategoryName& c : kCategories)
          if (SameName(item, c.name)) found = &c;
        if (!found) {
          error = prefix + (item.empty() ? std::string("empty category")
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

Tracer::~Tracer() { Close(); }

bool Tracer::Open(const TraceSetting& setting, std::string& error) {
  Close();
  const int fd = ::open(setting.file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::string(kTraceVariable) + ": cannot open " + setting.file + ": " + std::strerror(errno) +
            "; the door runs without a trace";
    return false;
  }
  Start(fd, setting.categories);
  return true;
}

void Tracer::Start(int fd, uint32_t categories) {
  Close();
  fd_ = fd;
  mask_ = categories;
  buffer_.reserve(kFlushBytes * 2);
}

void Tracer::Close() {
  if (fd_ < 0) return;
  Flush();
  ::close(fd_);
  fd_ = -1;
  mask_ = 0;
  buffer_.clear();
}

void Tracer::Line(uint32_t category, std::string_view text) {
  if (!on(category)) return;
  EndRuns();
  Append(category, text);
}

void Tracer::Linef(uint32_t category, const char* format, ...) {
  if (!on(category)) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Line(category, text);
}

void Tracer::Byte(uint32_t category, std::string_view source, uint8_t byte) {
  if (!on(category)) return;
  if (runCategory_ != category || runSource_ != source || runBytes_.size() >= kBytesPerLine) {
    EndByteRun();
    runCategory_ = category;
    runSource_ = source;
  }
  runBytes_ += static_cast<char>(byte);
}

void Tracer::Repeat(uint32_t category, std::string_view text) {
  if (!on(category)) return;
  if (repeats_ > 0 && (repeatCategory_ != category || repeatText_ != text)) EndRuns();
  repeatCategory_ = category;
  repeatText_ = text;
  ++repeats_;
}

void Tracer::EndRuns() {
  EndByteRun();
  if (repeats_ == 0) return;
  std::string text = repeatText_;
  if (repeats_ > 1) text += ", " + std::to_string(repeats_) + " times";
  repeats_ = 0;
  Append(repeatCategory_, text);
}

void Tracer::EndByteRun() {
  if (runBytes_.empty()) return;
  // "COM1 out 48 69 0d 0a  |Hi..|"
  std::string text = runSource_;
  std::string shown;
  for (char ch : runBytes_) {
    const auto b = static_cast<unsigned char>(ch);
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02x", b);
    text += hex;
    shown += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
  }
  text += "  |" + shown + "|";
  runBytes_.clear();
  Append(runCategory_, text);
}

std::string Tracer::Stamp(const char* category) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  char stamp[64];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::snprintf(stamp + n, sizeof stamp - n, ".%03ld %-7s ", ts.tv_nsec / 1000000, category);
  return stamp;
}

void Tracer::Append(uint32_t category, std::string_view text) {
  const std::string stamp = Stamp(ShownCategory(category));
  const std::size_t need = stamp.size() + text.size() + 1;
  if (buffer_.size() + need > kFlushBytes) WriteBuffer();
  if (buffer_.size() + need > kBufferBytes) {
    if (dropped_ == 0) dropAt_ = buffer_.size();
    ++dropped_;
    ++droppedTotal_;
    return;
  }
  buffer_ += stamp;
  buffer_ += text;
  buffer_ += '\n';
}

long Tracer::WriteSome(const char* data, std::size_t n) {
  for (;;) {
    const ssize_t w = ::write(fd_, data, n);
    if (w >= 0) return w;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;  // later
    return -1;  // a full disk, an I/O error
  }
}

void Tracer::Flush() {
  EndRuns();
  WriteBuffer();
}

void Tracer::WriteBuffer() {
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

void Tracer::Drop() {
  const auto lines = static_cast<uint64_t>(std::count(buffer_.begin(), buffer_.end(), '\n'));
  dropped_ += lines;
  droppedTotal_ += lines;
  buffer_.clear();
  dropAt_ = 0;
}

}  // namespace zk::pc
