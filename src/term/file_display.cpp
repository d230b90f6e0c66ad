#include "term/file_display.h"

#include "platform/text_ops.h"
#include "serial/port_layer.h"
#include "term/byte_scan.h"
#include "term/colour_codes.h"
#include "term/output.h"
#include "term/prompts.h"

namespace zk {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kFirstRowBelowStatus = 3;

// The next character, filling the buffer when it is used up. False at the
// physical end.
int Peek(TermContext& r, SharedTextFile& f, bool& have, uint8_t& c) {
  have = false;
  if (f.bufferPos >= f.bufferEnd && !f.atEnd) {
    std::size_t got = 0;
    if (int e = r.pc.dos().Read(static_cast<uint16_t>(f.handle), f.buffer, f.bufferSize, got)) return e;
    f.bufferPos = 0;
    f.bufferEnd = got;
    f.atEnd = got == 0;
  }
  if (f.bufferPos >= f.bufferEnd) return 0;
  have = true;
  c = f.buffer[f.bufferPos];
  return 0;
}

void Check(TermContext& r, int dosError) {
  if (dosError != pc::kDosOk) r.pc.RunError(dosError);
}

// A Ctrl-C from either side; anything else read here is dropped. A local
// extended key goes whole (its scan code too), so that it does not come
// back later as a character. While the sysop's menu has the keys (its help
// file), the caller's keys stay in the receive ring for the chat.
void LookForCtrlC(TermContext& r) {
  uint8_t key = ' ';
  if (RemoteRun(r) && !r.term.LocalKeysOnly && PortHasInput(r, r.door.CallerPort))
    PortReadChar(r, r.door.CallerPort, key);
  if (r.pc.KeyPressed()) {
    key = r.pc.ReadKey();
    if (key == 0 && r.pc.KeyPressed()) r.pc.ReadKey();
  }
  if (key == kCtrlC) r.term.DisplayStop = true;
}

}  // namespace

void InstallSharedTextDevice(TermContext& r) {
  r.term.SharedDevice.Installed = true;
  r.term.SharedDevice.EndOfFileMark = false;
}

void AssignShared(TermContext& r, SharedTextFile& f, const Text& name) {
  (void)r;
  f = SharedTextFile{};
  f.buffer = f.ownBuffer.data();
  f.name = name;
}

void SetSharedTextBuffer(SharedTextFile& f, uint8_t* buffer, std::size_t size) {
  f.buffer = buffer;
  f.bufferSize = size;
}

int OpenSharedText(TermContext& r, SharedTextFile& f) {
  uint16_t handle = 0;
  // Files on show are only read: one the door may not write opens for reading.
  if (int e = r.pc.dos().OpenToRead(f.name.view(), r.term.FileMode, handle)) return e;
  f.handle = handle;
  f.mode = SharedTextFile::Mode::Input;
  f.bufferPos = f.bufferEnd = 0;
  f.atEnd = false;
  return 0;
}

int ReadSharedTextLine(TermContext& r, SharedTextFile& f, Text& line) {
  line = Text();
  const auto lineEnd = [](uint8_t b) { return b == kCr || b == kCtrlZ; };
  for (;;) {
    bool have = false;
    uint8_t c = 0;
    if (int e = Peek(r, f, have, c)) return e;
    if (!have || c == kCtrlZ) return 0;
    // What the buffer holds up to the line's end goes in one piece.
    const char* data = reinterpret_cast<const char*>(f.buffer);
    const std::size_t stop = FindFirstByte(
        data, f.bufferPos, f.bufferEnd, [](uint64_t w) { return AnyByteIs(w, kCr) || AnyByteIs(w, kCtrlZ); },
        lineEnd);
    line += std::string_view(data + f.bufferPos, stop - f.bufferPos);  // a full line drops the rest
    f.bufferPos = stop;
    if (stop == f.bufferEnd) continue;  // the line goes on in the next buffer
    if (f.buffer[stop] == kCtrlZ) return 0;
    ++f.bufferPos;
    if (int e = Peek(r, f, have, c)) return e;
    if (have && c == kLf) ++f.bufferPos;
    return 0;
  }
}

int SharedTextEof(TermContext& r, SharedTextFile& f, bool& eof) {
  bool have = false;
  uint8_t c = 0;
  if (int e = Peek(r, f, have, c)) return e;
  eof = !have || c == kCtrlZ;
  return 0;
}

int CloseSharedText(TermContext& r, SharedTextFile& f) {
  if (f.mode == SharedTextFile::Mode::Closed) return 0;
  int e = r.pc.dos().Close(static_cast<uint16_t>(f.handle));
  f.handle = -1;
  f.mode = SharedTextFile::Mode::Closed;
  return e;
}

void ShowFile(TermContext& r, const Text& name, bool nonstop) {
  TermState& t = r.term;
  DoorRecord& info = r.door.DoorInfo;
  if (!FileExists(r.pc, name.view())) return;
  HideCursor(r);
  if (info.StatusLineOnOn() && t.CursorRow < kFirstRowBelowStatus) t.CursorRow = kFirstRowBelowStatus;

  SharedTextFile f;
  AssignShared(r, f, name);
  t.DisplayBuffer.fill(0);
  SetSharedTextBuffer(f, t.DisplayBuffer.data(), t.DisplayBuffer.size());
  t.FileMode = kShowFileOpenMode;
  const int opened = OpenSharedText(r, f);
  t.FileMode = kDefaultFileMode;
  Check(r, opened);

  t.DisplayStop = false;
  t.LineCount = 0;
  bool eof = false;
  do {
    Text line;
    Check(r, ReadSharedTextLine(r, f, line));
    // A line too long to take its line end along gets it separately.
    if (line.size() + 2 <= Text::kCapacity) {
      PrintColour(r, line + "\r\n");
    } else {
      PrintColour(r, line);
      PrintColour(r, "\r\n");
    }
    ++t.LineCount;
    if (t.LineCount >= kCtrlCFromLine) LookForCtrlC(r);
    if (t.LineCount >= info.PageLength() && !nonstop) MorePrompt(r);
    Check(r, SharedTextEof(r, f, eof));
  } while (!eof && !t.DisplayStop);

  Check(r, CloseSharedText(r, f));
  PlaceCursor(r, t.CursorCol, t.CursorRow);
  ShowCursor(r);
}

}  // namespace zk
