// The browser console's own assets: one page, its script and its style.
#pragma once

#include <string>

namespace zk::console_tool {

extern const char kPageHtml[];
extern const char kPageScript[];
extern const char kPageStyle[];
extern const char kPageIcon[];  // SVG
// The code page 437 glyphs as a script array, made from the same table the
// terminal console draws with.
std::string Cp437Script();

}  // namespace zk::console_tool
