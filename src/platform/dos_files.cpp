#include "platform/dos_files.h"

namespace zk::pc {

struct DosFiles::OpenFile {};

DosFiles::DosFiles(EnvLookup env) : env_(std::move(env)) {}
DosFiles::~DosFiles() = default;

}  // namespace zk::pc
