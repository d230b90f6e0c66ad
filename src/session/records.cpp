/*
 * Checks the record layouts at compile time and adds nothing to the run: a field that overlaps
 * another, leaves its record or has the wrong width for its number type stops the build.
 */
#include "session/records.h"

namespace zk {

namespace {

// Every field lies inside its record and no two fields share a byte.
template <typename R>
constexpr bool LayoutIsSound() {
  const auto& f = R::kFields;
  constexpr std::size_t n = std::size(R::kFields);
  for (std::size_t i = 0; i < n; ++i) {
    // An array is one range: SysopMacros ends at 2313 + 66 * 20 = 3633.
    std::size_t end = f[i].offset + std::size_t{f[i].width} * f[i].count;
    if (f[i].width == 0 || end > R::kSize) return false;
    if (f[i].type == FieldType::Int32 && f[i].width != 4) return false;
    if (f[i].type == FieldType::Real64 && f[i].width != 8) return false;
    if ((f[i].type == FieldType::Byte || f[i].type == FieldType::Flag) && f[i].width != 1) return false;
    for (std::size_t j = i + 1; j < n; ++j) {
      std::size_t endJ = f[j].offset + std::size_t{f[j].width} * f[j].count;
      // Ends are exclusive, so UserName may end at 31 where UserLocation starts.
      if (f[i].offset < endJ && f[j].offset < end) return false;
    }
  }
  return true;
}

static_assert(sizeof(ConfigRecord) == 10000);
static_assert(sizeof(DoorRecord) == 1453);
static_assert(sizeof(NodeRecord) == 106);
static_assert(LayoutIsSound<ConfigRecord>());
static_assert(LayoutIsSound<DoorRecord>());
static_assert(LayoutIsSound<NodeRecord>());

}  // namespace

}  // namespace zk
