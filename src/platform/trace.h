// The sysop's trace of what the PC did: ZELKORAN_TRACE=FILE[:CATEGORY,...]
// appends one time-stamped line per event to FILE. Categories select the
// events: line (connect, carrier, DTR, flow stopped and resumed), irq
// (hardware interrupts taken), uart (bytes in and out of each UART), keys
// (the sysop's and the caller's keys by name), records (record files read
// and written), errors (run-time errors and their cause), regs (every I/O
// port access: many, so only when asked for), page (a page begins, is
// answered or rings out), run (the drop file read, the run's end). Without a list, every
// category but regs; "all" is every one.
//
// Off, each event costs one test of a mask that is zero. On, the trace
// never holds up the door: lines gather in a bounded buffer that is written
// without blocking when it fills and before the PC sleeps; when the file
// cannot take them (a full disk, a pipe nobody reads) lines are dropped and
// counted, never keys or bytes of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zk::pc {

inline constexpr const char* kTraceVariable = "ZELKORAN_TRACE";

enum TraceCategory : uint32_t {
  kTraceLine = 1u << 0,
  kTraceIrq = 1u << 1,
  kTraceUart = 1u << 2,
  kTraceKeys = 1u << 3,
  kTraceRecords = 1u << 4,
  kTraceErrors = 1u << 5,
  kTraceRegs = 1u << 6,
  kTracePage = 1u << 7,
  kTraceRun = 1u << 8,
};
inline constexpr uint32_t kTraceAll = (1u << 9) - 1;
inline constexpr uint32_t kTraceDefault = kTraceAll & ~kTraceRegs;

struct TraceSetting {
  std::string file;
  uint32_t categories = kTraceDefault;
};

// Reads a ZELKORAN_TRACE value. The categories follow the last colon,
// unless a slash follows it (then the colon is part of the file's path);
// a colon with nothing after it stands for the default set, so any path
// can be given. False with error (one line, naming the variable) when the
// value is malformed.
bool ParseTraceSetting(std::string_view value, TraceSetting& out, std::string& error);

class TraceWriter;  // the open file, its buffer and the runs being gathered

class Tracer {
 public:
  // Lines buffered before a write is tried, and at most.
  static constexpr std::size_t kFlushBytes = 4096;
  static constexpr std::size_t kBufferBytes = 256 * 1024;

  Tracer();
  ~Tracer();
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;

  // Opens the file for appending. False with error when it cannot be
  // opened; the trace then stays off.
  bool Open(const TraceSetting& setting, std::string& error);
  // Traces to a descriptor the tracer then owns (tests: a pipe).
  void Start(int fd, uint32_t categories);
  void Close();

  // The one test every event site makes first.
  bool on(uint32_t category) const { return (mask_ & category) != 0; }
  uint32_t categories() const { return mask_; }

  // One line of the category: time stamp, category, text.
  void Line(uint32_t category, std::string_view text);
  void Linef(uint32_t category, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // A byte through a device ("COM1 in", "COM1 out"): runs of bytes of one
  // source come out as one line of hex and text.
  void Byte(uint32_t category, std::string_view source, uint8_t byte);
  // An event that comes in bursts (an interrupt per byte): repeats of one
  // text, with only bytes between them, come out as one line with a count.
  void Repeat(uint32_t category, std::string_view text);
  // Writes what is buffered as far as the file takes it without waiting.
  void Flush();

  // Lines lost because the file did not take them.
  uint64_t dropped() const;

  // How a byte run's text column shows the bytes 80h-FFh: given, as the
  // glyph it appends (the host's code page 437 in UTF-8); else as ".".
  using GlyphWriter = void (*)(std::string& out, uint8_t byte);
  void set_glyphs(GlyphWriter glyphs) { glyphs_ = glyphs; }
  GlyphWriter glyphs() const { return glyphs_; }
  // A text of code page 437 (a caller's name, a reason) for a line: the
  // glyphs as set_glyphs writes them, controls as ".".
  std::string Shown(std::string_view cp437) const;

 private:
  uint32_t mask_ = 0;  // 0 while off: the only state an event site reads
  GlyphWriter glyphs_ = nullptr;
  std::unique_ptr<TraceWriter> writer_;
};

}  // namespace zk::pc
