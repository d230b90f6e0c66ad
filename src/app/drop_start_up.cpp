/*
 * Turns the options of a drop-file start into a PreparedDropStart: settings come first, then the
 * drop file, then the node, and the records are built from all three. The first step that fails
 * ends the work with its message in error; out.notices and out.params may already be filled by
 * then, but out.start is not. TraceDropStart reports the result separately, once there is a
 * tracer.
 */
#include "app/drop_start_up.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dos_files.h"

namespace zk {

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadWholeFile(const std::string& path, std::string& content, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  std::ostringstream ss;
  // An empty file sets failbit on ss alone, so it comes back as empty content and true.
  ss << in.rdbuf();
  if (in.bad()) {
    error = path + ": cannot be read";
    return false;
  }
  content = ss.str();
  return true;
}

bool ReadSettings(const DropOptions& o, const EnvLookup& getEnv, DoorSettings& out, std::string& path,
                  std::string& error) {
  path = o.configFile;
  // Candidates of the search path that do not exist are passed over, but a --config file is not
  // tested here, so a missing one fails in ReadWholeFile.
  if (path.empty()) {
    for (const std::string& candidate : SettingsSearchPath(getEnv))
      if (IsRegularFile(candidate)) {
        path = candidate;
        break;
      }
    if (path.empty()) {  // no settings file: the defaults alone
      out = DoorSettings{};
      return true;
    }
  }
  std::string content;
  return ReadWholeFile(path, content, error) && ParseDoorSettings(path, content, out, error);
}

// A relative work directory (the default "." included) made whole, so that
// every message about its files names them in full.
void MakeWorkDirectoryWhole(DoorSettings& s) {
  if (s.workDirectory.empty() || s.workDirectory.front() == '/') return;
  std::error_code ec;
  // With the current directory /bbs/door, "." becomes "/bbs/door/." and then "/bbs/door/"; the
  // last slash is cut below, except from "/" itself. On an error the setting stays relative.
  std::filesystem::path whole = std::filesystem::absolute(s.workDirectory, ec).lexically_normal();
  if (ec) return;
  std::string text = whole.string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  s.workDirectory = text;
}

}  // namespace

bool PrepareDropStart(const DropOptions& o, const EnvLookup& getEnv, PreparedDropStart& out,
                      std::string& error) {
  DoorSettings settings;
  std::string settingsPath;
  if (!ReadSettings(o, getEnv, settings, settingsPath, error)) return false;
  MakeWorkDirectoryWhole(settings);

  // door32.sys or DOOR32.SYS, whichever the package wrote.
  std::string path;
  pc::DosFiles names(getEnv);
  // A misspelt path is said once, here; the door then runs as without it.
  for (const auto& [key, file] : settings.namedFiles) {
    std::string found;
    if (names.MapPath(file, found) != pc::kDosOk || !IsRegularFile(found))
      out.notices.push_back(settingsPath + ": " + key + " \"" + file + "\" does not exist");
  }
  // With no match the name stays as typed, and the read below fails with that name in its message.
  if (names.MapPath(o.dropFile, path) != pc::kDosOk || !IsRegularFile(path)) path = o.dropFile;
  std::string content;
  DropFile file;
  if (!ReadWholeFile(path, content, error) || !ParseDropFile(o.dropFile, content, file, error)) return false;

  out.params = o.params;
  int node = 0;
  // An empty NODE counts as omitted but keeps its place: {"", "DIRECT"} on node 2 becomes {"2",
  // "DIRECT"}.
  if (out.params.empty() || out.params[0].empty()) {
    if (!DropFileNode(o.dropFile, file, node, error)) return false;
    if (out.params.empty()) out.params.emplace_back();
    out.params[0] = std::to_string(node);
  } else {
    node = std::atoi(out.params[0].c_str());  // checked by the door's start as always
  }
  // This assignment replaces the whole of out.start, so path and content must be set after it.
  out.start = BuildDropStart(file, settings, DropTime{o.minutes, o.seconds}, node, false);
  out.start.path = path;
  out.start.content = std::move(content);
  return true;
}

void TraceDropStart(pc::Tracer& trace, const PreparedDropStart& prepared) {
  if (!trace.on(pc::kTraceRun)) return;
  const DropStart& d = prepared.start;
  trace.Linef(pc::kTraceRun, "drop file %s read: %s, node %s, caller %s, %d s left", d.path.c_str(),
              d.file.format == DropFormat::Door32 ? "DOOR32.SYS" : "DOOR.SYS",
              prepared.params.empty() ? "?" : prepared.params[0].c_str(),
              trace.Shown(d.info.UserName().view()).c_str(), static_cast<int>(d.info.SecondsLeft()));
  for (const std::string& notice : prepared.notices) trace.Line(pc::kTraceRun, notice);
}

}  // namespace zk
