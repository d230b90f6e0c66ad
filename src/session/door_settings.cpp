/*
 * Turns the text of a TOML settings file into a DoorSettings and lists the paths where such a file
 * may be. ParseDoorSettings resets the result, lets toml++ parse the text and passes the root
 * table to a reader that checks and stores key by key. The first fault stops the reading, and
 * syntax errors and bad values alike become one line of error text through Fail. Values stored
 * before a fault remain in the result, so it is meaningful only after true.
 */
#include "session/door_settings.h"

#include <toml++/toml.h>

#include "platform/node_range.h"

namespace zk {

namespace {

constexpr int kMinNodes = kMinNode;  // node_count: as many nodes as a BBS can have
constexpr int kMaxNodes = kMaxNode;

// Keeps references to the caller's result and error text, so both must outlive it.
class SettingsReader {
 public:
  SettingsReader(std::string_view name, DoorSettings& out, std::string& error)
      : name_(name), out_(out), error_(error) {}

  bool Fail(const toml::node& at, const std::string& what) { return Fail(at.source().begin.line, what); }
  // Returns false so that a check can report and give up in one statement. The text reads like
  // "zelkoran.toml:3: song_file must be a string".
  bool Fail(uint32_t line, const std::string& what) {
    error_ = std::string(name_) + ":" + std::to_string(line) + ": " + what;
    return false;
  }

  bool Read(const toml::table& root) {
    // toml++ keeps a table sorted by key, so of two bad values the one whose key sorts first is
    // reported, not the one higher up in the file.
    for (const auto& [key, value] : root)
      if (!Key(std::string(key.str()), value)) return false;
    return true;
  }

 private:
  bool String(const std::string& key, const toml::node& v, std::string& out) {
    // Null for any other type; nothing is converted, so sysop_name = 5 is refused.
    const auto* s = v.as_string();
    if (!s) return Fail(v, key + " must be a string");
    out = s->get();
    return true;
  }

  bool Path(const std::string& key, const toml::node& v, std::string& out) {
    if (!String(key, v, out)) return false;
    if (out.empty()) return Fail(v, key + " must not be empty");
    return true;
  }

  bool NamedFile(const std::string& key, const toml::node& v, std::string& out) {
    if (!Path(key, v, out)) return false;
    // Recorded after the checks, and just for keys present in the file; a default path never
    // enters the list.
    out_.namedFiles.emplace_back(key, out);
    return true;
  }

  bool Choice(const std::string& key, const toml::node& v, const char* a, const char* b, bool& isB) {
    std::string s;
    if (!String(key, v, s)) return false;
    if (s != a && s != b) return Fail(v, key + " must be \"" + a + "\" or \"" + b + "\", not \"" + s + "\"");
    // True for the second word: "alias" sets useAlias, "seconds" sets door32Seconds. The
    // comparison is case-sensitive.
    isB = s == b;
    return true;
  }

  bool Key(const std::string& key, const toml::node& v) {
    if (key == "sysop_name") return String(key, v, out_.sysopName);
    if (key == "bbs_name") return String(key, v, out_.bbsName);
    if (key == "bbs_id") {
      if (!String(key, v, out_.bbsId)) return false;
      for (char c : out_.bbsId)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.'))
          return Fail(v, key + " may hold only letters, digits, '-', '_' and '.'");
      // An empty value passes the loop above, so it needs its own test. To get the default, the
      // key must be left out.
      if (out_.bbsId.empty()) return Fail(v, key + " must not be empty");
      return true;
    }
    if (key == "work_directory") return Path(key, v, out_.workDirectory);
    if (key == "help_file") return NamedFile(key, v, out_.files.help);
    if (key == "greeting_file") return NamedFile(key, v, out_.files.greeting);
    if (key == "farewell_file") return NamedFile(key, v, out_.files.farewell);
    if (key == "song_file") return NamedFile(key, v, out_.files.song);
    if (key == "caller_name") return Choice(key, v, "real", "alias", out_.useAlias);
    if (key == "door32_time") return Choice(key, v, "minutes", "seconds", out_.door32Seconds);
    if (key == "sysop_available") {
      const auto* b = v.as_boolean();
      if (!b) return Fail(v, key + " must be true or false");
      out_.sysopAvailable = b->get();
      return true;
    }
    if (key == "node_count") {
      const auto* n = v.as_integer();
      // The range is checked on the 64-bit value before the cast, so 4294967297 is refused instead
      // of turning into 1. The message spells the limits out and has to be kept in step with the
      // constants.
      if (!n || n->get() < kMinNodes || n->get() > kMaxNodes)
        return Fail(v, key + " must be a whole number from 1 to 255");
      out_.nodeCount = static_cast<int>(n->get());
      return true;
    }
    // An unknown key is an error, so a misspelt one is reported instead of silently leaving its
    // default in force.
    return Fail(v, "unknown key \"" + key + "\"");
  }

  std::string_view name_;
  DoorSettings& out_;
  std::string& error_;
};

}  // namespace

bool ParseDoorSettings(std::string_view name, std::string_view content, DoorSettings& out,
                       std::string& error) {
  out = DoorSettings{};
  SettingsReader reader(name, out, error);
  auto failed = [&](const toml::parse_error& e) {
    std::string what(e.description());
    // The error text is promised to be one line, so line breaks in the library's description
    // become spaces.
    for (char& c : what)
      if (c == '\n' || c == '\r') c = ' ';
    return reader.Fail(e.source().begin.line, what);
  };
#if TOML_EXCEPTIONS
  // The library reports a malformed file by throwing; it goes no further.
  try {
    toml::table root = toml::parse(content, name);
    return reader.Read(root);
  } catch (const toml::parse_error& e) {
    return failed(e);
  }
#else
  // Built without exceptions, toml++ returns the error in the result, which must be tested before
  // the table is taken.
  toml::parse_result parsed = toml::parse(content, name);
  if (!parsed) return failed(parsed.error());
  return reader.Read(parsed.table());
#endif
}

std::vector<std::string> SettingsSearchPath(const std::function<std::string(std::string_view)>& getEnv) {
  std::vector<std::string> files{kDoorSettingsFileName};
  std::string config = getEnv("XDG_CONFIG_HOME");
  if (config.empty() || config.front() != '/') {  // unset or not absolute: the XDG default
    std::string home = getEnv("HOME");
    // HOME=/home/sysop gives /home/sysop/.config. With HOME empty too, config stays empty and the
    // per-user file is left out, making the list two entries long.
    config = home.empty() ? "" : home + "/.config";
  }
  if (!config.empty()) files.push_back(config + "/zelkoran/" + kDoorSettingsFileName);
  files.push_back(kSystemDoorSettingsFile);
  return files;
}

}  // namespace zk
