#include "session/capture_file.h"

#include <algorithm>
#include <cstring>

#include "platform/text_ops.h"
#include "session/session_context.h"

namespace zk {

namespace {

void Check(pc::Pc& pc, int err) {
  if (err != pc::kDosOk) pc.RunError(err);
}

}  // namespace

void CaptureFile::Append(pc::Pc& pc, std::string_view path) {
  Close(pc);
  pc::DosFiles& dos = pc.dos();
  uint16_t h = 0;
  Check(pc, dos.Open(path, pc::kOpenReadWrite, h));
  handle_ = h;
  open_ = true;
  used_ = 0;
  uint64_t size = 0;
  Check(pc, dos.Seek(h, 0, pc::kSeekEnd, size));
  uint64_t tailStart = size > kEofScan ? size - kEofScan : 0;
  uint64_t pos = 0;
  Check(pc, dos.Seek(h, static_cast<int64_t>(tailStart), pc::kSeekStart, pos));
  std::array<uint8_t, kEofScan> tail{};
  std::size_t got = 0;
  Check(pc, dos.Read(h, tail.data(), static_cast<std::size_t>(size - tailStart), got));
  const uint8_t* z = std::find(tail.data(), tail.data() + got, kCtrlZ);
  if (z != tail.data() + got) {
    Check(pc, dos.Seek(h, static_cast<int64_t>(tailStart + (z - tail.data())), pc::kSeekStart, pos));
    Check(pc, dos.TruncateHere(h));
  } else {
    Check(pc, dos.Seek(h, 0, pc::kSeekEnd, pos));
  }
}

void CaptureFile::Create(pc::Pc& pc, std::string_view path) {
  Close(pc);
  uint16_t h = 0;
  Check(pc, pc.dos().Create(path, h));
  handle_ = h;
  open_ = true;
  used_ = 0;
}

void CaptureFile::Write(pc::Pc& pc, std::string_view text) {
  if (!open_) return;
  for (char c : text) {
    buf_[used_++] = c;
    if (c == '\n' || used_ == buf_.size()) Flush(pc);
  }
}

void CaptureFile::Flush(pc::Pc& pc) {
  if (!open_ || used_ == 0) return;
  std::size_t n = used_;
  used_ = 0;
  std::size_t written = 0;
  Check(pc, pc.dos().Write(handle_, buf_.data(), n, written));
  if (written != n) pc.RunError(pc::kDiskWriteError);
}

void CaptureFile::Close(pc::Pc& pc) {
  if (!open_) return;
  Flush(pc);
  open_ = false;
  Check(pc, pc.dos().Close(handle_));
}

Text CaptureFileName(SessionContext& r) {
  Text name = Text("SXCAP") + IntToStr(r.door.Node) + ".CAP";
  return Text(pc::DosFiles::JoinPath(r.door.DoorConfig.CaptureDirectory().view(), name.view()));
}

void OpenCaptureFile(SessionContext& r) {
  Text path = CaptureFileName(r);
  if (FileExists(r.pc, path))
    r.door.Capture.Append(r.pc, path.view());
  else
    r.door.Capture.Create(r.pc, path.view());
}

void CloseCaptureFile(SessionContext& r) {
  r.door.Capture.Close(r.pc);
}

}  // namespace zk
