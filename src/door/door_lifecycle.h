// Start-up and shutdown of a door run: DoorInit validates the command line
// and SYSTEM, reads CONFIG.<node> and SXDOOR.<node>, opens the capture file
// and the caller's port and sets up the local screen; FatalError is the
// start-up refusal; DoorDone hands the caller's record back to the BBS;
// WriteNodeStatus writes NODE.<node>.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "term/term_context.h"

namespace zk {

inline constexpr uint8_t kActivityInDoor = 33;  // the caller is in this door
inline constexpr uint8_t kActivityChat = 17;    // a chat with the sysop began
inline constexpr std::size_t kMaxNodeParam = 80;  // parameter 1 is cut to this
// The program's name, version and credits, the first line of the error box.
// The version comes from the build (the project's version in CMakeLists.txt).
inline constexpr const char* kDoorBanner = "Zelkoran v" ZK_VERSION " - sysop pager and chat door - by the Zelkoran team";

// The node number of parameter 1 as start-up takes it (cut to
// kMaxNodeParam, then a whole number from kMinNode to kMaxNode), or 0 when
// it is none.
int NodeOfParam(std::string_view param);
void DoorInit(TermContext& r);
// Shows the error box on the local console and ends the program with exit
// code 0. Nothing reaches the caller.
[[noreturn]] void FatalError(TermContext& r, std::string_view message);
void DoorDone(TermContext& r);
// Puts the run's end of kind KeyLoop (run_end.h, through DoorDone) into the
// terminal context as the step with which the key loop ends the run; the
// run does this when it is built.
void InstallDoorSteps(TermContext& r);
void WriteNodeStatus(TermContext& r, uint8_t code, const Text& text);

// The per-node file names, of any length (SYSTEM is taken whole).
std::string ConfigPath(TermContext& r);  // SYSTEM\CONFIG.<node>
std::string DoorPath(TermContext& r);    // WorkDirectory\SXDOOR.<node>
std::string NodePath(TermContext& r);    // WorkDirectory\NODE.<node>

}  // namespace zk
