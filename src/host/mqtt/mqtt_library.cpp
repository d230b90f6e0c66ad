#include "host/mqtt/mqtt_library.h"

#include <dlfcn.h>

namespace zk::host::mqtt {

namespace {

// Kept mapped after the last close: OpenSSL and libmosquitto leave exit
// handlers and thread keys behind that must not outlive their code.
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;

std::string LoadError() {
  const char* why = dlerror();
  return why ? why : "unknown error";
}

// The library opened, or one line in error.
void* Open(const std::string& name, std::string& error) {
  void* handle = dlopen(name.c_str(), kOpenFlags);
  if (!handle) error = "mqtt: " + name + " cannot be loaded (" + LoadError() + "); the run goes on without the broker";
  return handle;
}

// One function of an open library, or one line in error.
template <class Function>
bool Find(void* handle, const std::string& library, const char* name, Function& out, std::string& error) {
  out = reinterpret_cast<Function>(dlsym(handle, name));
  if (!out) error = "mqtt: " + library + " has no " + name + "; the run goes on without the broker";
  return out != nullptr;
}

}  // namespace

MqttLibraryNames InstalledMqttLibraries() { return {ZK_MOSQUITTO_SONAME, ZK_SSL_SONAME}; }

std::unique_ptr<MqttLibrary> MqttLibrary::Load(const MqttLibraryNames& names, std::string& error) {
  std::unique_ptr<MqttLibrary> lib(new MqttLibrary);
  lib->mosquitto_ = Open(names.mosquitto, error);
  if (!lib->mosquitto_) return nullptr;
  lib->ssl_ = Open(names.ssl, error);
  if (!lib->ssl_) return nullptr;
  // The X509 functions are libcrypto's, found through libssl's own needs.
#define ZK_MQTT_FIND(name, handle, library) \
  if (!Find(lib->handle, names.library, #name, lib->name, error)) return nullptr;
#define ZK_MQTT_FIND_MOSQUITTO(name) ZK_MQTT_FIND(name, mosquitto_, mosquitto)
#define ZK_MQTT_FIND_SSL(name) ZK_MQTT_FIND(name, ssl_, ssl)
  ZK_MOSQUITTO_FUNCTIONS(ZK_MQTT_FIND_MOSQUITTO)
  ZK_SSL_FUNCTIONS(ZK_MQTT_FIND_SSL)
#undef ZK_MQTT_FIND_SSL
#undef ZK_MQTT_FIND_MOSQUITTO
#undef ZK_MQTT_FIND
  return lib;
}

MqttLibrary::~MqttLibrary() {
  if (ssl_) dlclose(ssl_);
  if (mosquitto_) dlclose(mosquitto_);
}

}  // namespace zk::host::mqtt
