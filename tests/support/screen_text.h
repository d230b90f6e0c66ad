// The PC's shown screen read back as text.
#pragma once

#include <string>

#include "platform/pc.h"

namespace zk::test {

// A screen row of the shown buffer as text, trailing blanks cut.
std::string ScreenRow(pc::Pc& pc, int row);
// Every row, joined with line feeds, trailing empty rows cut.
std::string ScreenText(pc::Pc& pc);

}  // namespace zk::test
