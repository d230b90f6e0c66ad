// libmosquitto and libssl (with libcrypto), loaded into the process only
// when a broker is set up: the door is not linked to them, so a door that
// publishes nowhere never maps them (their relocated tables alone are
// about 0.5 MB of private memory in every process that maps them). The
// functions the broker connection uses are looked up once, at the load; a
// library that is not installed, or lacks one of them, is one line in the
// error and no broker.
#pragma once

#include <mosquitto.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

namespace zk::host::mqtt {

// The libraries' names as the dynamic loader looks them up: the ones the
// build was made against (InstalledMqttLibraries); tests name others.
struct MqttLibraryNames {
  std::string mosquitto;
  std::string ssl;
};
MqttLibraryNames InstalledMqttLibraries();

// Every function of the two libraries the broker connection calls: the
// name the library exports, and that name's member below.
#define ZK_MOSQUITTO_FUNCTIONS(X)                                                                       \
  X(mosquitto_lib_init) X(mosquitto_lib_cleanup) X(mosquitto_new) X(mosquitto_destroy)               \
  X(mosquitto_int_option) X(mosquitto_void_option) X(mosquitto_max_inflight_messages_set)            \
  X(mosquitto_connect_callback_set) X(mosquitto_disconnect_callback_set)                             \
  X(mosquitto_message_callback_set) X(mosquitto_publish_callback_set)                                \
  X(mosquitto_subscribe_callback_set) X(mosquitto_username_pw_set) X(mosquitto_will_set)             \
  X(mosquitto_connect_bind_async) X(mosquitto_disconnect) X(mosquitto_socket) X(mosquitto_want_write) \
  X(mosquitto_loop_read) X(mosquitto_loop_write) X(mosquitto_loop_misc) X(mosquitto_publish)         \
  X(mosquitto_subscribe) X(mosquitto_strerror) X(mosquitto_connack_string)
#define ZK_SSL_FUNCTIONS(X)                                                                        \
  X(TLS_client_method) X(SSL_CTX_new) X(SSL_CTX_free) X(SSL_CTX_ctrl) X(SSL_CTX_set_verify)       \
  X(SSL_CTX_set_default_verify_paths) X(SSL_CTX_load_verify_locations) X(SSL_CTX_get0_param)     \
  X(X509_VERIFY_PARAM_set1_ip_asc) X(X509_VERIFY_PARAM_set1_host)

class MqttLibrary {
 public:
  // Both libraries loaded and every function found; nullptr with one line
  // in error otherwise (nothing stays loaded then).
  static std::unique_ptr<MqttLibrary> Load(const MqttLibraryNames& names, std::string& error);
  ~MqttLibrary();
  MqttLibrary(const MqttLibrary&) = delete;
  MqttLibrary& operator=(const MqttLibrary&) = delete;

#define ZK_MQTT_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;
  ZK_MOSQUITTO_FUNCTIONS(ZK_MQTT_LIBRARY_MEMBER)
  ZK_SSL_FUNCTIONS(ZK_MQTT_LIBRARY_MEMBER)
#undef ZK_MQTT_LIBRARY_MEMBER

 private:
  MqttLibrary() = default;
  void* mosquitto_ = nullptr;
  void* ssl_ = nullptr;
};

}  // namespace zk::host::mqtt
