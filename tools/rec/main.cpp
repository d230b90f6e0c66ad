// zelkoran-rec: makes and reads the BBS's record files; the commands are in
// records_tool.cpp.
#include "records_tool.h"

int main(int argc, char** argv) { return RunRecordsTool(std::vector<std::string>(argv + 1, argv + argc)); }
