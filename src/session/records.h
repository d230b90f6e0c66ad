// The BBS's three record files, held byte for byte: the node's configuration
// (CONFIG.<node>), the caller and the door run (SXDOOR.<node>,
// dooredit.<node>) and the node's status (NODE.<n>).
//
// Each record is a block of its full size with typed access to the fields the
// door uses; every other byte is reserved and survives a read and write-back
// unchanged. Numbers are little-endian, int32 two's complement, real64 IEEE
// doubles. A text field is a length byte followed by its characters (code
// page 437); a stored length above the field's room is read as the room, and
// writing a text sets only the length byte and the characters (the bytes
// after them stay as they were, as the BBS's own string assignment leaves
// them).
//
// The field lists below are the one place where the layouts live. For each
// field F they give, on the record type:
//   byte    uint8_t F() const;  void SetF(uint8_t);
//   flag    uint8_t F() const;  void SetF(uint8_t);  bool FOn() const;
//           void ToggleF();  (0 becomes 1, anything else 0)
//   int32   int32_t F() const;  void SetF(int32_t);
//   real64  double F() const;   void SetF(double);
//   text    Text F() const;     void SetF(const Text&);  (cut to the room)
// and one entry of the record's field table (ConfigRecord::Fields() ...),
// which the records tool uses. SysopMacros is an array of 20 texts:
// SysopMacros(k), SetSysopMacros(k, t).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "platform/text.h"

namespace zk {

enum class FieldType : uint8_t { Byte, Flag, Int32, Real64, Text };

// One field of a record: name, offset, width in bytes (a text's width counts
// its length byte, so its room is width - 1), type; count > 1 for an array of
// count entries of `width` bytes each, the first at `offset`.
struct FieldInfo {
  std::string_view name;
  uint16_t offset;
  uint16_t width;
  FieldType type;
  uint16_t count = 1;
};

// Byte-block access shared by the three records.
template <std::size_t N>
struct RecordBlock {
  static constexpr std::size_t kSize = N;
  std::array<uint8_t, N> bytes{};

  uint8_t* data() { return bytes.data(); }
  const uint8_t* data() const { return bytes.data(); }
  static constexpr std::size_t size() { return N; }
  void Clear() { bytes.fill(0); }

  uint8_t GetByte(std::size_t off) const { return bytes[off]; }
  void PutByte(std::size_t off, uint8_t v) { bytes[off] = v; }
  int32_t GetInt32(std::size_t off) const {
    uint32_t u = static_cast<uint32_t>(bytes[off]) | (static_cast<uint32_t>(bytes[off + 1]) << 8) |
                 (static_cast<uint32_t>(bytes[off + 2]) << 16) |
                 (static_cast<uint32_t>(bytes[off + 3]) << 24);
    return static_cast<int32_t>(u);
  }
  void PutInt32(std::size_t off, int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes[off + i] = static_cast<uint8_t>(u >> (8 * i));
  }
  double GetReal64(std::size_t off) const {
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | bytes[off + i];
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
  }
  void PutReal64(std::size_t off, double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    for (int i = 0; i < 8; ++i) bytes[off + i] = static_cast<uint8_t>(u >> (8 * i));
  }
  // A text of at most `room` characters at off (length byte first).
  Text GetText(std::size_t off, std::size_t room) const {
    std::size_t len = std::min<std::size_t>(bytes[off], room);
    return Text(std::string_view(reinterpret_cast<const char*>(&bytes[off + 1]), len));
  }
  void PutText(std::size_t off, std::size_t room, const Text& t) {
    std::size_t len = std::min(t.size(), room);
    bytes[off] = static_cast<uint8_t>(len);
    std::memcpy(&bytes[off + 1], t.data(), len);
  }
};

// ---- Field lists: X(name, offset, width, type) -----------------------------

#define ZK_CONFIG_FIELDS(X)                \
  X(SysopName, 31, 143, Text)              \
  X(WorkDirectory, 174, 549, Text)         \
  X(CaptureDirectory, 723, 122, Text)      \
  X(ComIrq, 845, 1, Byte)                  \
  X(ComVector, 846, 4, Text)               \
  X(ComBase, 850, 7, Text)                 \
  X(ComPort, 857, 1, Byte)                 \
  X(NodeCount, 1539, 1, Byte)              \
  X(StatusForeground, 1546, 1, Byte)       \
  X(StatusBackground, 1547, 1, Byte)       \
  X(StatusPagingForeground, 1548, 1, Byte) \
  X(LocalIgnoreColour, 1553, 1, Flag)

#define ZK_DOOR_FIELDS(X)           \
  X(UserName, 0, 31, Text)          \
  X(UserLocation, 31, 31, Text)     \
  X(UserPassword, 124, 16, Text)    \
  X(ConfAccess, 202, 4, Text)       \
  X(NodeCopyA, 206, 4, Int32)       \
  X(PageLength, 210, 1, Byte)       \
  X(SecurityLevel, 214, 1, Byte)    \
  X(UploadCount, 227, 4, Int32)     \
  X(DownloadCount, 231, 4, Int32)   \
  X(UploadBytes, 235, 8, Real64)    \
  X(DownloadBytes, 243, 8, Real64)  \
  X(SecondsLeft, 368, 4, Int32)     \
  X(NodeCopyB, 384, 4, Int32)       \
  X(NodeCopyC, 525, 1, Byte)        \
  X(PagedSysop, 736, 1, Flag)       \
  X(ChattedWithSysop, 737, 1, Flag) \
  X(CarrierLost, 740, 1, Flag)      \
  X(TempSysopAccess, 754, 1, Flag)  \
  X(SysopAvailable, 755, 1, Flag)   \
  X(StatusLineOn, 756, 1, Flag)     \
  X(CaptureOn, 757, 1, Flag)        \
  X(TempFreeLeech, 758, 1, Flag)    \
  X(PageActive, 760, 1, Flag)       \
  X(GraphicsText, 761, 4, Text)     \
  X(LocalMode, 765, 1, Flag)        \
  X(BaudRate, 1114, 4, Int32)       \
  X(NodeCopyD, 1119, 1, Byte)

#define ZK_NODE_FIELDS(X)       \
  X(UserName, 0, 31, Text)      \
  X(UserLocation, 31, 31, Text) \
  X(BaudRate, 62, 4, Int32)     \
  X(BaudRate2, 66, 4, Int32)    \
  X(NodeCopyC, 70, 1, Byte)     \
  X(Activity, 71, 1, Byte)      \
  X(ActivityText, 72, 21, Text) \
  X(SecondsLeft, 93, 4, Int32)  \
  X(NodeCopyB, 97, 4, Int32)    \
  X(NodeCopyA, 101, 4, Int32)   \
  X(NodeCopyD, 105, 1, Byte)

// ---- Accessor generation ------------------------------------------------------

#define ZK_FIELD_ACCESS_Byte(name, off, width) \
  uint8_t name() const {                       \
    return GetByte(off);                       \
  }                                            \
  void Set##name(uint8_t v) {                  \
    PutByte(off, v);                           \
  }
#define ZK_FIELD_ACCESS_Flag(name, off, width) \
  uint8_t name() const {                       \
    return GetByte(off);                       \
  }                                            \
  void Set##name(uint8_t v) {                  \
    PutByte(off, v);                           \
  }                                            \
  bool name##On() const {                      \
    return GetByte(off) != 0;                  \
  }                                            \
  void Toggle##name() {                        \
    PutByte(off, GetByte(off) ? 0 : 1);        \
  }
#define ZK_FIELD_ACCESS_Int32(name, off, width) \
  int32_t name() const {                        \
    return GetInt32(off);                       \
  }                                             \
  void Set##name(int32_t v) {                   \
    PutInt32(off, v);                           \
  }
#define ZK_FIELD_ACCESS_Real64(name, off, width) \
  double name() const {                          \
    return GetReal64(off);                       \
  }                                              \
  void Set##name(double v) {                     \
    PutReal64(off, v);                           \
  }
#define ZK_FIELD_ACCESS_Text(name, off, width) \
  Text name() const {                          \
    return GetText(off, (width)-1);            \
  }                                            \
  void Set##name(const Text& t) {              \
    PutText(off, (width)-1, t);                \
  }
#define ZK_FIELD_ACCESS(name, off, width, type) ZK_FIELD_ACCESS_##type(name, off, width)
#define ZK_FIELD_INFO(name, off, width, type) FieldInfo{#name, off, width, FieldType::type},

struct ConfigRecord : RecordBlock<10000> {
  ZK_CONFIG_FIELDS(ZK_FIELD_ACCESS)

  static constexpr std::size_t kMacroCount = 20;
  static constexpr std::size_t kMacroOffset = 2313;
  static constexpr std::size_t kMacroWidth = 66;  // text[65]
  Text SysopMacros(std::size_t k) const { return GetText(kMacroOffset + kMacroWidth * k, kMacroWidth - 1); }
  void SetSysopMacros(std::size_t k, const Text& t) {
    PutText(kMacroOffset + kMacroWidth * k, kMacroWidth - 1, t);
  }

  static constexpr FieldInfo kFields[] = {
      ZK_CONFIG_FIELDS(ZK_FIELD_INFO)
          FieldInfo{"SysopMacros", kMacroOffset, kMacroWidth, FieldType::Text, kMacroCount},
  };
  static std::span<const FieldInfo> Fields() { return kFields; }
};

struct DoorRecord : RecordBlock<1453> {
  ZK_DOOR_FIELDS(ZK_FIELD_ACCESS)
  static constexpr FieldInfo kFields[] = {ZK_DOOR_FIELDS(ZK_FIELD_INFO)};
  static std::span<const FieldInfo> Fields() { return kFields; }
};

struct NodeRecord : RecordBlock<106> {
  ZK_NODE_FIELDS(ZK_FIELD_ACCESS)
  static constexpr FieldInfo kFields[] = {ZK_NODE_FIELDS(ZK_FIELD_INFO)};
  static std::span<const FieldInfo> Fields() { return kFields; }
};

#undef ZK_FIELD_ACCESS_Byte
#undef ZK_FIELD_ACCESS_Flag
#undef ZK_FIELD_ACCESS_Int32
#undef ZK_FIELD_ACCESS_Real64
#undef ZK_FIELD_ACCESS_Text
#undef ZK_FIELD_ACCESS
#undef ZK_FIELD_INFO

}  // namespace zk
