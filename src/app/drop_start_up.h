// What a drop-file start reads before the PC is built: the settings (the
// --config file, or the first of the search path that exists, or none), the
// drop file (its name matched without regard to case, as DOS names are),
// the node (NODE, or the drop file's when NODE is omitted) and the records
// built from them. The caller's line is found by the host side afterwards.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/drop_options.h"
#include "platform/trace.h"
#include "session/drop_start.h"

namespace zk {

struct PreparedDropStart {
  DropStart start;                  // a remote run; the hand-over may make it local
  std::vector<std::string> params;  // NODE DIRECT MUSIC ASKPW PASSWORD, NODE filled in
  // For the sysop, a line each: files the settings name that are not there
  // (the door goes on as it does without them).
  std::vector<std::string> notices;
};

using EnvLookup = std::function<std::string(std::string_view)>;

// False with error set (one line naming the file, and the line where one is
// at fault) when a file cannot be read or is malformed.
bool PrepareDropStart(const DropOptions& options, const EnvLookup& getEnv, PreparedDropStart& out,
                      std::string& error);

// The trace's lines for what was read: the drop file (its kind, node,
// caller and time) and each notice.
void TraceDropStart(pc::Tracer& trace, const PreparedDropStart& prepared);

}  // namespace zk
