/*
 * Reads the shown screen into strings, cell by cell, with rows and columns counted from 1.
 */
#include "support/screen_text.h"

namespace zk::test {

std::string ScreenRow(pc::Pc& pc, int row) {
  std::string s;
  for (int col = 1; col <= pc::kScreenCols; ++col)
    s += static_cast<char>(pc.screen().CharAt(pc.MonoMode(), row, col));
  // On a blank row npos + 1 wraps to 0, so the whole string goes.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string ScreenText(pc::Pc& pc) {
  std::string all;
  for (int row = 1; row <= pc.screenRows(); ++row) all += ScreenRow(pc, row) + "\n";
  all.erase(all.find_last_not_of('\n') + 1);
  return all;
}

}  // namespace zk::test
