// A connection to the caller through a Unix-domain stream socket that a BBS
// offers at a path (unix:PATH): the door connects to it.
#pragma once

#include <memory>
#include <string>

#include "host/line/line_spec.h"
#include "host/line/line_wait.h"

namespace zk::host {

// Connects to the socket at spec.path; nullptr with error set when it
// cannot (no such socket, nobody listening, a path too long for a socket).
std::unique_ptr<pc::SerialLine> ConnectToUnixSocket(const LineSpec& spec, LineContext& ctx,
                                                    std::string& error);

}  // namespace zk::host
