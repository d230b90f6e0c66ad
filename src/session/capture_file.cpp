/*
 * Logs text through a DOS handle, with the free functions choosing between adding to the node's
 * file and creating it by whether it exists. Append and Create first close whatever is still open,
 * then set handle_ and open_ only after their DOS calls succeed, so a failed opening leaves the
 * object closed and Write ignores its text. Errors take two routes: opening returns the DOS
 * number, while Flush and Close pass theirs to RunError.
 */
#include "session/capture_file.h"

#include <algorithm>
#include <cstring>

#include "platform/text_ops.h"
#include "session/record_files.h"
#include "session/session_context.h"

namespace zk {

namespace {

void Check(pc::Pc& pc, int err) {
  if (err != pc::kDosOk) pc.RunError(err);
}

}  // namespace

namespace {

// Puts the file position where new text goes: at the end, or at the first
// Ctrl-Z of the last 128 bytes, where the file is then cut.
int SeekPastText(pc::DosFiles& dos, uint16_t h) {
  uint64_t size = 0;
  if (int e = dos.Seek(h, 0, pc::kSeekEnd, size)) return e;
  // A 300-byte file is searched from offset 172; one of 128 bytes or fewer from 0, which keeps the
  // unsigned subtraction from wrapping.
  uint64_t tailStart = size > CaptureFile::kEofScan ? size - CaptureFile::kEofScan : 0;
  uint64_t pos = 0;
  if (int e = dos.Seek(h, static_cast<int64_t>(tailStart), pc::kSeekStart, pos)) return e;
  std::array<uint8_t, CaptureFile::kEofScan> tail{};
  std::size_t got = 0;
  if (int e = dos.Read(h, tail.data(), static_cast<std::size_t>(size - tailStart), got)) return e;
  const uint8_t* z = std::find(tail.data(), tail.data() + got, CaptureFile::kCtrlZ);
  if (z == tail.data() + got) return dos.Seek(h, 0, pc::kSeekEnd, pos);
  if (int e = dos.Seek(h, static_cast<int64_t>(tailStart + (z - tail.data())), pc::kSeekStart, pos)) return e;
  return dos.TruncateHere(h);
}

}  // namespace

int CaptureFile::Append(pc::Pc& pc, std::string_view path) {
  Close(pc);
  pc::DosFiles& dos = pc.dos();
  uint16_t h = 0;
  if (int e = dos.Open(path, pc::kOpenReadWrite, h)) return e;
  if (int e = SeekPastText(dos, h)) {
    // handle_ is not set yet, so a later Close could not release h; the seek's error is returned,
    // not this close's result.
    dos.Close(h);
    return e;
  }
  handle_ = h;
  open_ = true;
  used_ = 0;
  return pc::kDosOk;
}

int CaptureFile::Create(pc::Pc& pc, std::string_view path) {
  Close(pc);
  uint16_t h = 0;
  if (int e = pc.dos().Create(path, h)) return e;
  handle_ = h;
  open_ = true;
  used_ = 0;
  return pc::kDosOk;
}

void CaptureFile::Write(pc::Pc& pc, std::string_view text) {
  if (!open_) return;
  for (char c : text) {
    buf_[used_++] = c;
    // Flushing at a full buffer keeps used_ below the buffer size whenever the next character is
    // stored.
    if (c == '\n' || used_ == buf_.size()) Flush(pc);
  }
}

void CaptureFile::Flush(pc::Pc& pc) {
  if (!open_ || used_ == 0) return;
  std::size_t n = used_;
  // Emptied before the write, so a Flush after a failed one does not send the same bytes again.
  used_ = 0;
  std::size_t written = 0;
  Check(pc, pc.dos().Write(handle_, buf_.data(), n, written));
  if (written != n) pc.RunError(pc::kDiskWriteError);
}

void CaptureFile::Close(pc::Pc& pc) {
  if (!open_) return;
  Flush(pc);
  // Cleared before the DOS call, so a failing close is not tried twice on the same handle.
  open_ = false;
  Check(pc, pc.dos().Close(handle_));
}

std::string CaptureFileName(SessionContext& r) {
  return NodeFilePath(r.door.DoorConfig.CaptureDirectory().view(), "SXCAP", IntToStr(r.door.Node).view(),
                      ".CAP");
}

int OpenCaptureFile(SessionContext& r) {
  const std::string path = CaptureFileName(r);
  if (FileExists(r.pc, path)) return r.door.Capture.Append(r.pc, path);
  return r.door.Capture.Create(r.pc, path);
}

void CloseCaptureFile(SessionContext& r) {
  r.door.Capture.Close(r.pc);
}

}  // namespace zk
