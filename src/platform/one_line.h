// Text for a one-line message: control characters (a line break inside an
// environment value or a file, say) shown as \xHH.
#pragma once

#include <string>
#include <string_view>

namespace zk {

std::string OneLine(std::string_view text);

}  // namespace zk
