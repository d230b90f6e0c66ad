// The node numbers a run can have: the BBS's nodes, one to 255. The door's
// records, its settings, the consoles and the broker all take them so.
#pragma once

namespace zk {

inline constexpr int kMinNode = 1;
inline constexpr int kMaxNode = 255;

}  // namespace zk
