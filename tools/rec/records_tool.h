// zelkoran-rec's commands (see records_tool.cpp for what each does): the
// program's arguments after its name; returns the exit status. Output goes
// to standard output, one-line errors to standard error.
#pragma once

#include <string>
#include <vector>

int RunRecordsTool(const std::vector<std::string>& args);
