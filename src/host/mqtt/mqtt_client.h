// One connection to an MQTT broker through libmosquitto (loaded when the
// client is made, see mqtt_library.h), driven from the
// caller's own loop: it has one descriptor to watch (fd(), events()), work
// to do when that descriptor is readable or writable, and a deadline
// (NextDeadlineNs(), on the CLOCK_MONOTONIC axis) at which OnTimer() keeps
// the connection alive or makes the next attempt. Nothing in here ever
// waits: the broker's name is looked up asynchronously, the connection is
// non-blocking, and a broker that goes away is tried again with a growing
// pause (kFirstRetryNs doubling up to kLastRetryNs). No thread is started.
#pragma once

#include <netdb.h>
#include <poll.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/mqtt/mqtt_settings.h"

struct mosquitto;
struct mosquitto_message;
struct ssl_ctx_st;

namespace zk::host::mqtt {

class MqttLibrary;
struct MqttLibraryNames;

inline constexpr int kKeepAliveSeconds = 60;

struct Will {
  std::string topic;
  std::string payload;
  int qos = 1;
  bool retain = true;
};

// A TLS context for the broker of access: its CA file (or the system's
// certificates) loaded, the certificate checked against the URL's host.
// nullptr with one line in error when the CA file holds no certificate.
ssl_ctx_st* NewTlsContext(const MqttLibrary& lib, const BrokerAccess& access, std::string& error);

class MqttClient {
 public:
  static constexpr int64_t kFirstRetryNs = 1'000'000'000;
  static constexpr int64_t kLastRetryNs = 60'000'000'000;
  static constexpr int64_t kResolvePollNs = 20'000'000;
  static constexpr int64_t kResolveTimeoutNs = 10'000'000'000;
  static constexpr int64_t kConnectTimeoutNs = 10'000'000'000;
  static constexpr int kMaxPayloadBytes = 64 * 1024;

  struct Handlers {
    std::function<void()> connected;  // CONNACK accepted: publish the state, subscribe
    std::function<void(std::string_view topic, std::string_view payload)> message;
    std::function<void(int mid)> subscribed;
    std::function<void(const std::string& line)> log;  // one line, never a secret
  };

  // Loads the libraries and builds the client (the TLS context, with the
  // CA file, at once). Returns nullptr with one line in error when it
  // cannot be made: a library that is not installed says so.
  static std::unique_ptr<MqttClient> Create(const BrokerAccess& access, std::string clientId,
                                            std::optional<Will> will, Handlers handlers, std::string& error);
  // The same with the libraries of these names (tests name missing ones).
  static std::unique_ptr<MqttClient> Create(const MqttLibraryNames& libraries, const BrokerAccess& access,
                                            std::string clientId, std::optional<Will> will, Handlers handlers,
                                            std::string& error);
  ~MqttClient();
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  // The first attempt begins (its name look-up); returns at once.
  void Start();

  int fd() const;           // -1 while there is no socket
  short events() const;     // POLLIN, with POLLOUT while something waits to go out
  void OnReadable();
  void OnWritable();
  int64_t NextDeadlineNs() const;  // INT64_MAX: nothing due
  void OnTimer();

  bool connected() const { return state_ == State::Connected; }
  // Queues a message; false when there is no connection (nothing is kept).
  bool Publish(const std::string& topic, std::string_view payload, int qos, bool retain);
  // Returns the message id, or -1.
  int Subscribe(const std::string& pattern, int qos);
  // Messages of QoS 1 sent and not yet acknowledged.
  int unacknowledged() const { return unacked_; }

  // Ends the connection in order (DISCONNECT: the broker does not publish
  // the will), giving the queued messages up to timeoutMs to go out.
  void Disconnect(int timeoutMs);

  static int64_t NowNs();

 private:
  enum class State { Idle, Resolving, Connecting, Connected, Away };
  MqttClient(std::unique_ptr<MqttLibrary> lib, const BrokerAccess& access, std::string clientId,
             std::optional<Will> will, Handlers handlers);
  bool Init(std::string& error);
  void BeginResolve();
  void CheckResolve();
  void BeginConnect(const std::string& address);
  void Failed(const std::string& why);
  void AfterIo(int rc);
  void Log(const std::string& line) const;
  std::string ErrorText(int rc) const;
  void CancelResolve();

  static void OnConnectCb(mosquitto*, void* self, int rc);
  static void OnDisconnectCb(mosquitto*, void* self, int rc);
  static void OnMessageCb(mosquitto*, void* self, const mosquitto_message* msg);
  static void OnPublishCb(mosquitto*, void* self, int mid);
  static void OnSubscribeCb(mosquitto*, void* self, int mid, int count, const int* granted);

  std::unique_ptr<MqttLibrary> lib_;  // first made, last let go
  BrokerAccess access_;
  std::string clientId_;
  std::optional<Will> will_;
  Handlers handlers_;
  mosquitto* mosq_ = nullptr;
  ssl_ctx_st* tls_ = nullptr;
  State state_ = State::Idle;
  // The name look-up in flight (glibc's getaddrinfo_a).
  std::unique_ptr<gaicb> lookup_;
  std::unique_ptr<addrinfo> hints_;
  std::string lookupName_, lookupPort_;
  std::vector<std::string> addresses_;  // the name's addresses, tried in turn
  std::size_t nextAddress_ = 0;
  int64_t lookupStartNs_ = 0;
  int64_t lookupCheckNs_ = 0;  // when to look at the look-up again
  int64_t connectStartNs_ = 0;
  int64_t retryAtNs_ = 0;
  int64_t retryNs_ = kFirstRetryNs;
  int64_t lastOutNs_ = 0, lastInNs_ = 0;
  int unacked_ = 0;
  bool toldAway_ = false;   // the sysop has been told the broker is away
  bool everConnected_ = false;
};

}  // namespace zk::host::mqtt
