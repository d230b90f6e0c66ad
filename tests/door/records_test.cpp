#include "session/records.h"

#include <gtest/gtest.h>

#include <random>

namespace zk {
namespace {

template <typename R>
R RandomRecord(unsigned seed) {
  R rec;
  std::mt19937 gen(seed);
  for (auto& b : rec.bytes) b = static_cast<uint8_t>(gen());
  return rec;
}

// Reads every field through its accessor and writes it back through its
// setter (writeBack): the block must come back byte for byte, reserved
// bytes and the bytes after each text included.
template <typename R, typename WriteBack>
void ExpectRoundTrip(unsigned seed, WriteBack writeBack) {
  R rec = RandomRecord<R>(seed);
  // Text lengths that fit their fields, so that the write-back is exact.
  for (const FieldInfo& f : R::Fields())
    for (uint16_t k = 0; k < f.count; ++k)
      if (f.type == FieldType::Text)
        rec.bytes[f.offset + f.width * k] = static_cast<uint8_t>(std::min(f.width - 1, 255));
  const R before = rec;
  writeBack(rec);
  EXPECT_EQ(rec.bytes, before.bytes);
}

#define ZK_WRITE_BACK(name, off, width, type) rec.Set##name(rec.name());

TEST(Records, EveryFieldReadAndWrittenBackKeepsEveryByte) {
  ExpectRoundTrip<ConfigRecord>(1, [](ConfigRecord& rec) {
    ZK_CONFIG_FIELDS(ZK_WRITE_BACK)
    for (std::size_t k = 0; k < ConfigRecord::kMacroCount; ++k) rec.SetSysopMacros(k, rec.SysopMacros(k));
  });
  ExpectRoundTrip<DoorRecord>(2, [](DoorRecord& rec) { ZK_DOOR_FIELDS(ZK_WRITE_BACK) });
  ExpectRoundTrip<NodeRecord>(3, [](NodeRecord& rec) { ZK_NODE_FIELDS(ZK_WRITE_BACK) });
}

#undef ZK_WRITE_BACK

TEST(Records, FieldsSitAtTheirOffsetsLittleEndian) {
  DoorRecord d;
  d.SetSecondsLeft(0x12345678);
  EXPECT_EQ(d.bytes[368], 0x78);
  EXPECT_EQ(d.bytes[371], 0x12);
  d.SetBaudRate(-2);
  EXPECT_EQ(d.bytes[1114], 0xFE);
  EXPECT_EQ(d.bytes[1117], 0xFF);
  EXPECT_EQ(d.BaudRate(), -2);
  d.SetUserName("Ann");
  EXPECT_EQ(d.bytes[0], 3);
  EXPECT_EQ(d.bytes[1], 'A');
  ConfigRecord c;
  c.SetSysopMacros(3, "hi");
  EXPECT_EQ(c.bytes[2313 + 66 * 3], 2);
  EXPECT_EQ(c.bytes[2313 + 66 * 3 + 1], 'h');
  NodeRecord n;
  n.SetActivity(33);
  EXPECT_EQ(n.bytes[71], 33);
}

TEST(Records, UploadBytesExactAfterRoundTrip) {
  for (double v : {1.0, 2147483647.0, 0.0, 123456789012.0}) {
    DoorRecord d = RandomRecord<DoorRecord>(4);
    d.SetUploadBytes(v);
    d.SetDownloadBytes(v);
    DoorRecord copy;
    copy.bytes = d.bytes;
    EXPECT_EQ(copy.UploadBytes(), v);
    EXPECT_EQ(copy.DownloadBytes(), v);
  }
  DoorRecord d;
  d.SetUploadBytes(1.0);  // 3FF0000000000000 little-endian
  EXPECT_EQ(d.bytes[235 + 7], 0x3F);
  EXPECT_EQ(d.bytes[235 + 6], 0xF0);
}

TEST(Records, TextsAreCutToTheirRoom) {
  DoorRecord d;
  d.bytes[0] = 200;  // a stored length above 30 reads as 30
  EXPECT_EQ(d.UserName().size(), 30u);
  d.SetGraphicsText("ANSI");
  EXPECT_EQ(d.GraphicsText(), "ANS");
  EXPECT_EQ(d.bytes[761], 3);
  EXPECT_EQ(d.bytes[765], 0);  // LocalMode untouched
  // A shorter text leaves the bytes after it as they were.
  d.SetUserName("Bartholomew");
  d.SetUserName("Al");
  EXPECT_EQ(d.UserName(), "Al");
  EXPECT_EQ(d.bytes[3], 'r');
}

TEST(Records, FlagsTestAndToggle) {
  DoorRecord d;
  d.SetSysopAvailable(7);
  EXPECT_TRUE(d.SysopAvailableOn());
  d.ToggleSysopAvailable();
  EXPECT_EQ(d.SysopAvailable(), 0);
  d.ToggleSysopAvailable();
  EXPECT_EQ(d.SysopAvailable(), 1);
}

}  // namespace
}  // namespace zk
