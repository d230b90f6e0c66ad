/*
 * Builds the broker settings from environment variables, read through a lookup function the caller
 * supplies. ReadMqttSettings parses the URL first, since ReadBrokerAccess checks the password
 * against its user and the CA file against its scheme. The topic prefix and the control switch
 * follow, and each failure ends the reading with one line in error.
 */
#include "host/mqtt/mqtt_settings.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/mqtt/mqtt_client.h"
#include "host/mqtt/mqtt_library.h"

namespace zk::host::mqtt {

namespace {

// 16 << 20 is 16,777,216 bytes, or 16 MiB.
constexpr std::size_t kMaxCaFileBytes = 16 << 20;

bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& out, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = std::strerror(errno);
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    why = "read error";
    return false;
  }
  if (out.size() > limit) {
    Wipe(out);
    why = "longer than " + std::to_string(limit) + " bytes";
    return false;
  }
  return true;
}

}  // namespace

void Wipe(std::string& secret) {
  // Writing through a volatile pointer keeps the compiler from dropping stores to bytes that are
  // cleared right after.
  volatile char* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

bool ReadBrokerAccess(const EnvLookup& getEnv, BrokerAccess& access, std::string& error) {
  const std::string direct = getEnv(kPasswordVariable);
  const std::string file = getEnv(kPasswordFileVariable);
  // Neither variable takes precedence over the other: with both set the start is refused, while
  // with neither set havePassword stays false.
  if (!direct.empty() && !file.empty()) {
    error = std::string(kPasswordVariable) + " and " + kPasswordFileVariable + " are both set; set one";
    return false;
  }
  if (!direct.empty()) {
    access.password = direct;
    access.havePassword = true;
  } else if (!file.empty()) {
    std::string why;
    if (!ReadSmallFile(file, kMaxPasswordBytes, access.password, why)) {
      error = std::string(kPasswordFileVariable) + ": " + file + ": cannot be read: " + why;
      return false;
    }
    // The first line is the password (an editor's line end is not part of it).
    if (const std::size_t end = access.password.find_first_of("\r\n"); end != std::string::npos)
      access.password.resize(end);
    access.havePassword = true;
  }
  // The user comes from the URL alone, so a password without one is an error; it is wiped before
  // the return.
  if (access.havePassword && access.url.user.empty()) {
    Wipe(access.password);
    error = "a broker password is set but ZELKORAN_MQTT names no user (mqtt://USER@HOST)";
    return false;
  }
  access.caFile = getEnv(kCaVariable);
  if (!access.caFile.empty()) {
    if (!access.url.tls) {
      error = std::string(kCaVariable) + " is set but ZELKORAN_MQTT is not an mqtts:// URL";
      return false;
    }
    // The content is read only to prove that the file opens and keeps to the limit; access carries
    // on the path, not the bytes.
    std::string content, why;
    if (!ReadSmallFile(access.caFile, kMaxCaFileBytes, content, why)) {
      error = std::string(kCaVariable) + ": " + access.caFile + ": cannot be read: " + why;
      return false;
    }
  }
  if (access.url.tls) {
    // A CA file that holds no certificate stops the start, not the first
    // try. Without the libraries there is nothing to check it with: the
    // client says so when it is made, and the run goes on without it.
    std::string missing;
    if (std::unique_ptr<MqttLibrary> lib = MqttLibrary::Load(InstalledMqttLibraries(), missing)) {
      ssl_ctx_st* tls = NewTlsContext(*lib, access, error);
      if (!tls) return false;
      lib->SSL_CTX_free(tls);
    }
  }
  return true;
}

bool ReadMqttSettings(const EnvLookup& getEnv, const std::string& bbsId, const std::string& hostName,
                      MqttSettings& out, std::string& error) {
  // Starts from the defaults, and on becomes true only at the very end. A failure may leave other
  // fields filled in, but never on.
  out = MqttSettings{};
  const std::string url = getEnv(kUrlVariable);
  if (url.empty()) return true;
  if (!ParseMqttUrl(url, out.access.url, error)) return false;
  if (!ReadBrokerAccess(getEnv, out.access, error)) return false;
  out.prefix = out.access.url.prefix.empty() ? DefaultPrefix(bbsId, hostName) : out.access.url.prefix;
  const std::string control = getEnv(kControlVariable);
  // Unset and "0" both mean off; a word such as "yes" is an error rather than a silent off.
  if (!control.empty() && control != "0" && control != "1") {
    error = std::string(kControlVariable) + " must be 1 or 0, not \"" + control + "\"";
    return false;
  }
  out.control = control == "1";
  out.on = true;
  return true;
}

// The bbs id wins over the host name, and "localhost" stands in when both are empty. "My BBS/1"
// becomes "zelkoran/My_BBS_1". The test goes byte by byte, so a two-byte UTF-8 letter turns into
// two underscores.
std::string DefaultPrefix(const std::string& bbsId, const std::string& hostName) {
  std::string name = bbsId.empty() ? hostName : bbsId;
  if (name.empty()) name = "localhost";
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) >= 0x7F || c == '/' || c == '+' ||
        c == '#')
      c = '_';
  return std::string(kTopicRoot) + "/" + name;
}

std::string MachineName() {
  // The extra byte, zeroed and kept out of the size passed on, ends the string even if the name is
  // cut short.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == 0) return "localhost";
  return name;
}

}  // namespace zk::host::mqtt
