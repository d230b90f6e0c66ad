/*
 * Runs one broker connection as a state machine that the caller's loop steps: a look-up yields
 * addresses, these are tried in turn, and an accepted CONNACK makes the state Connected. A failed
 * attempt or lost connection goes through Failed, which takes the next address or sets a retry
 * time; OnTimer then begins again with the look-up. The library's callbacks run inside the library
 * calls made here, so state_ can change during such a call. The loop must therefore ask for fd(),
 * events() and NextDeadlineNs() anew after each step.
 */
#include "host/mqtt/mqtt_client.h"

#include <arpa/inet.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "host/mqtt/mqtt_library.h"

namespace zk::host::mqtt {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
// libmosquitto keeps time in whole seconds: a keep-alive check made just
// past the second the ping is due may find it not yet due.
constexpr int64_t kKeepAliveMarginNs = 1'100'000'000;
constexpr int kMaxInflight = 20;

}  // namespace

// The caller owns the context returned and lets it go with SSL_CTX_free; the error paths after its
// creation free it here.
ssl_ctx_st* NewTlsContext(const MqttLibrary& lib, const BrokerAccess& access, std::string& error) {
  SSL_CTX* ctx = lib.SSL_CTX_new(lib.TLS_client_method());
  if (!ctx) {
    error = "mqtt: no TLS context";
    return nullptr;
  }
  lib.SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
  // With SSL_VERIFY_PEER a client ends the handshake when the certificate chain does not verify;
  // OpenSSL's default for a client would let it go on.
  lib.SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  const bool loaded = access.caFile.empty()
                          ? lib.SSL_CTX_set_default_verify_paths(ctx) == 1
                          : lib.SSL_CTX_load_verify_locations(ctx, access.caFile.c_str(), nullptr) == 1;
  if (!loaded) {
    error = std::string(kCaVariable) + ": " + (access.caFile.empty() ? "the system's certificates" : access.caFile) +
            ": no certificate can be read from it";
    lib.SSL_CTX_free(ctx);
    return nullptr;
  }
  // The chain check alone would accept a valid certificate of any host, so the expected name is
  // set as well. param belongs to ctx and is not freed.
  X509_VERIFY_PARAM* param = lib.SSL_CTX_get0_param(ctx);
  in6_addr v6{};
  in_addr v4{};
  // Certificates list IP addresses and host names as separate kinds of entry, so a host written as
  // an address needs the IP check and a name the host check.
  const bool literal = inet_pton(AF_INET, access.url.host.c_str(), &v4) == 1 ||
                       inet_pton(AF_INET6, access.url.host.c_str(), &v6) == 1;
  const int set = literal ? lib.X509_VERIFY_PARAM_set1_ip_asc(param, access.url.host.c_str())
                          : lib.X509_VERIFY_PARAM_set1_host(param, access.url.host.c_str(), 0);
  if (set != 1) {
    error = "mqtt: the broker's name cannot be checked against its certificate";
    lib.SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

// The monotonic clock is used so that setting the wall clock moves no deadline. Its values mean
// something only when compared with each other.
int64_t MqttClient::NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

std::unique_ptr<MqttClient> MqttClient::Create(const BrokerAccess& access, std::string clientId,
                                               std::optional<Will> will, Handlers handlers, std::string& error) {
  return Create(InstalledMqttLibraries(), access, std::move(clientId), std::move(will), std::move(handlers), error);
}

std::unique_ptr<MqttClient> MqttClient::Create(const MqttLibraryNames& libraries, const BrokerAccess& access,
                                               std::string clientId, std::optional<Will> will, Handlers handlers,
                                               std::string& error) {
  std::unique_ptr<MqttLibrary> lib = MqttLibrary::Load(libraries, error);
  if (!lib) return nullptr;
  std::unique_ptr<MqttClient> client(
      new MqttClient(std::move(lib), access, std::move(clientId), std::move(will), std::move(handlers)));
  // When Init fails, the destructor runs here and lets go whatever Init had made by then.
  if (!client->Init(error)) return nullptr;
  return client;
}

// Keeps its own copy of access, password included; the destructor wipes that copy.
MqttClient::MqttClient(std::unique_ptr<MqttLibrary> lib, const BrokerAccess& access, std::string clientId,
                       std::optional<Will> will, Handlers handlers)
    : lib_(std::move(lib)),
      access_(access),
      clientId_(std::move(clientId)),
      will_(std::move(will)),
      handlers_(std::move(handlers)) {
  lib_->mosquitto_lib_init();  // counted by the library: one cleanup for each
}

// The order counts: the library's client and the TLS context go while lib_, which holds the
// functions to free them, is still there.
MqttClient::~MqttClient() {
  CancelResolve();
  if (mosq_) lib_->mosquitto_destroy(mosq_);
  if (tls_) lib_->SSL_CTX_free(tls_);
  Wipe(access_.password);
  lib_->mosquitto_lib_cleanup();
}

bool MqttClient::Init(std::string& error) {
  // true asks for a clean session: the broker remembers no subscriptions from one connection to
  // the next, so the connected handler has to subscribe each time. this comes back as self in the
  // callbacks.
  mosq_ = lib_->mosquitto_new(clientId_.c_str(), true, this);
  if (!mosq_) {
    error = "mqtt: the client cannot be made: " + std::string(std::strerror(errno));
    return false;
  }
  lib_->mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  lib_->mosquitto_max_inflight_messages_set(mosq_, kMaxInflight);
  lib_->mosquitto_connect_callback_set(mosq_, &OnConnectCb);
  lib_->mosquitto_disconnect_callback_set(mosq_, &OnDisconnectCb);
  lib_->mosquitto_message_callback_set(mosq_, &OnMessageCb);
  lib_->mosquitto_publish_callback_set(mosq_, &OnPublishCb);
  lib_->mosquitto_subscribe_callback_set(mosq_, &OnSubscribeCb);
  // Without a user name no password is handed over either. A user without a password passes
  // nullptr, which is not the same as an empty password.
  if (!access_.url.user.empty() &&
      lib_->mosquitto_username_pw_set(mosq_, access_.url.user.c_str(),
                                      access_.havePassword ? access_.password.c_str() : nullptr) != MOSQ_ERR_SUCCESS) {
    error = "mqtt: the user name is not accepted";
    return false;
  }
  // The will travels in the CONNECT packet, so it must be set before the first attempt.
  if (will_ && lib_->mosquitto_will_set(mosq_, will_->topic.c_str(), static_cast<int>(will_->payload.size()),
                                        will_->payload.data(), will_->qos, will_->retain) != MOSQ_ERR_SUCCESS) {
    error = "mqtt: the last will is not accepted";
    return false;
  }
  if (access_.url.tls) {
    // Our own TLS context: the connection is made to the address we looked
    // up, and the certificate is checked against the name in the URL.
    tls_ = NewTlsContext(*lib_, access_, error);
    if (!tls_) return false;
    // libmosquitto's own name check would compare against the address.
    lib_->mosquitto_int_option(mosq_, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
    // The library takes a reference of its own (and lets it go when
    // destroyed); ours is let go in the destructor.
    lib_->mosquitto_void_option(mosq_, MOSQ_OPT_SSL_CTX, tls_);
  }
  return true;
}

// MOSQ_ERR_ERRNO only says that the reason is in errno, so this must run before anything else can
// change errno.
std::string MqttClient::ErrorText(int rc) const {
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
  return lib_->mosquitto_strerror(rc);
}

void MqttClient::Log(const std::string& line) const {
  if (handlers_.log) handlers_.log(line);
}

// A second call while an attempt, a connection or a retry pause is under way does nothing; after
// Disconnect the state is Idle and it begins anew.
void MqttClient::Start() {
  if (state_ == State::Idle) BeginResolve();
}

// Both the first attempt and the retries come through here, so a name that has moved to another
// address is looked up afresh.
void MqttClient::BeginResolve() {
  CancelResolve();
  // An address needs no look-up.
  in6_addr v6{};
  in_addr v4{};
  if (inet_pton(AF_INET, access_.url.host.c_str(), &v4) == 1 || inet_pton(AF_INET6, access_.url.host.c_str(), &v6) == 1) {
    addresses_.assign(1, access_.url.host);
    // Already past the only address, so a failure goes to the retry pause and not to the same
    // address at once.
    nextAddress_ = 1;
    BeginConnect(access_.url.host);
    return;
  }
  state_ = State::Resolving;
  lookupStartNs_ = NowNs();
  // The look-up is asked for without a notification, so OnTimer has to ask after it, every 20 ms.
  lookupCheckNs_ = lookupStartNs_ + kResolvePollNs;
  // getaddrinfo_a works on after this method returns, so the request and what it points to are
  // members, not locals.
  lookupName_ = access_.url.host;
  lookupPort_ = std::to_string(access_.url.port);
  hints_ = std::make_unique<addrinfo>();
  hints_->ai_family = AF_UNSPEC;
  hints_->ai_socktype = SOCK_STREAM;
  lookup_ = std::make_unique<gaicb>();
  lookup_->ar_name = lookupName_.c_str();
  lookup_->ar_service = lookupPort_.c_str();
  lookup_->ar_request = hints_.get();
  gaicb* list[1] = {lookup_.get()};
  if (int rc = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr); rc != 0) {
    lookup_.reset();
    Failed("the broker's name cannot be looked up: " + std::string(gai_strerror(rc)));
  }
}

void MqttClient::CancelResolve() {
  if (!lookup_) return;
  const int rc = gai_error(lookup_.get());
  if (rc == EAI_INPROGRESS && gai_cancel(lookup_.get()) != EAI_CANCELED) {
    // The look-up still runs and will write into these: they are left to it.
    (void)lookup_.release();
    (void)hints_.release();
    lookupName_.clear();
    return;
  }
  // A finished look-up whose result was not yet read still owns its address list.
  if (rc == 0 && lookup_->ar_result) freeaddrinfo(lookup_->ar_result);
  lookup_.reset();
}

// Needs lookup_ to be set, as it is while the state is Resolving.
void MqttClient::CheckResolve() {
  const int rc = gai_error(lookup_.get());
  if (rc == EAI_INPROGRESS) {
    lookupCheckNs_ = NowNs() + kResolvePollNs;
    // The limit is tested only at a check, so the look-up is given up at the first one that comes
    // 10 s or more after its start.
    if (NowNs() - lookupStartNs_ >= kResolveTimeoutNs) {
      CancelResolve();
      Failed("the broker's name was not found in time");
    }
    return;
  }
  if (rc != 0) {
    lookup_.reset();
    Failed("the broker's name cannot be looked up: " + std::string(gai_strerror(rc)));
    return;
  }
  addresses_.clear();
  nextAddress_ = 0;
  // Keeps the resolver's order, which is the order of the attempts, and skips an address already
  // listed so that one round does not try it twice.
  for (addrinfo* a = lookup_->ar_result; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* where = a->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                                                : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
    if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) && inet_ntop(a->ai_family, where, text, sizeof text) &&
        std::find(addresses_.begin(), addresses_.end(), text) == addresses_.end())
      addresses_.push_back(text);
  }
  freeaddrinfo(lookup_->ar_result);
  lookup_.reset();
  if (addresses_.empty()) {
    Failed("the broker's name has no address");
    return;
  }
  // nextAddress_ moves on before the call runs: BeginConnect can fail at once, and Failed then
  // reads it to choose the next address.
  BeginConnect(addresses_[nextAddress_++]);
}

void MqttClient::BeginConnect(const std::string& address) {
  // Success below means only that the attempt has begun; it goes on through OnReadable and
  // OnWritable until OnConnectCb runs or the 10 s limit passes.
  state_ = State::Connecting;
  connectStartNs_ = NowNs();
  // The address is numeric: the library looks nothing up, and the socket
  // it makes does not block.
  const int rc = lib_->mosquitto_connect_bind_async(mosq_, address.c_str(), access_.url.port, kKeepAliveSeconds, nullptr);
  if (rc != MOSQ_ERR_SUCCESS) {
    Failed(ErrorText(rc));
    return;
  }
  // Fresh times, so the keep-alive is not reckoned from an earlier connection.
  lastOutNs_ = lastInNs_ = NowNs();
}

void MqttClient::Failed(const std::string& why) {
  // The old state decides what follows, so it is read before it is overwritten: only a failed
  // attempt goes on to the next address, while a lost connection waits and looks the name up
  // again.
  const bool connecting = state_ == State::Connecting;
  const bool hadSocket = connecting || state_ == State::Connected;
  state_ = State::Away;  // before the library's disconnect callback runs
  if (hadSocket) lib_->mosquitto_disconnect(mosq_);
  // A name with several addresses (IPv6 and IPv4, say): the next one first.
  if (connecting && nextAddress_ < addresses_.size()) {
    BeginConnect(addresses_[nextAddress_++]);
    return;
  }
  unacked_ = 0;
  // The pause is used first and doubled afterwards: 1, 2, 4, 8, 16 and 32 s, then 60 s, as 64 is
  // over the limit. OnConnectCb sets it back to 1 s.
  retryAtNs_ = NowNs() + retryNs_;
  retryNs_ = std::min(retryNs_ * 2, kLastRetryNs);
  // One line for each outage, however many attempts fail; OnConnectCb reports the end of it and
  // clears the flag.
  if (!toldAway_) {
    toldAway_ = true;
    Log("mqtt: broker " + HostAndPort(access_.url) + " is away (" + why + "); the run goes on and tries again");
  }
}

int MqttClient::fd() const {
  // In the other states the library is not asked, so the loop does not watch a socket that has
  // been given up.
  if (state_ != State::Connecting && state_ != State::Connected) return -1;
  return lib_->mosquitto_socket(mosq_);
}

// Whether the library wants to write changes with what is queued, so the value holds for one poll
// only.
short MqttClient::events() const {
  if (fd() < 0) return 0;
  return static_cast<short>(POLLIN | (lib_->mosquitto_want_write(mosq_) ? POLLOUT : 0));
}

void MqttClient::AfterIo(int rc) {
  // A callback inside the same library call may already have gone through Failed to Away; handling
  // the error again would double the pause a second time.
  if (rc == MOSQ_ERR_SUCCESS || state_ == State::Away) return;
  if (rc == MOSQ_ERR_NO_CONN && state_ != State::Connected && state_ != State::Connecting) return;
  Failed(ErrorText(rc));
}

// The connect, message and acknowledgement callbacks can run within the read step, and the
// caller's handlers with them.
void MqttClient::OnReadable() {
  if (fd() < 0) return;
  lastInNs_ = NowNs();
  AfterIo(lib_->mosquitto_loop_read(mosq_, 1));
}

void MqttClient::OnWritable() {
  if (fd() < 0) return;
  lastOutNs_ = NowNs();
  // The library carries a TLS handshake on only in its read step.
  if (access_.url.tls && state_ == State::Connecting) {
    AfterIo(lib_->mosquitto_loop_read(mosq_, 1));
    // The read step may have ended the attempt, and then there is nothing to write to.
    if (fd() < 0) return;
  }
  AfterIo(lib_->mosquitto_loop_write(mosq_, 1));
}

int64_t MqttClient::NextDeadlineNs() const {
  switch (state_) {
    case State::Idle: return INT64_MAX;
    case State::Resolving: return lookupCheckNs_;
    case State::Away: return retryAtNs_;
    case State::Connecting: return connectStartNs_ + kConnectTimeoutNs;
    case State::Connected:
      // The quieter direction counts, since silence in either makes a check due. With the last
      // output at 100 s and the last input at 130 s, the deadline is 100 + 60 + 1.1 = 161.1 s.
      return std::min(lastOutNs_, lastInNs_) + kKeepAliveSeconds * kNsPerSecond + kKeepAliveMarginNs;
  }
  return INT64_MAX;
}

// An early call changes nothing, as each state compares the time with its own deadline first.
void MqttClient::OnTimer() {
  const int64_t now = NowNs();
  switch (state_) {
    case State::Idle: return;
    case State::Resolving:
      if (now >= lookupCheckNs_) CheckResolve();
      return;
    case State::Away:
      if (now >= retryAtNs_) BeginResolve();
      return;
    case State::Connecting:
      if (now >= connectStartNs_ + kConnectTimeoutNs) Failed("no answer to the connection");
      return;
    case State::Connected:
      if (now >= NextDeadlineNs()) {
        // Sends the ping that is due, or finds the broker gone quiet.
        const int rc = lib_->mosquitto_loop_misc(mosq_);
        lastOutNs_ = now;
        AfterIo(rc);
      }
      return;
  }
}

bool MqttClient::Publish(const std::string& topic, std::string_view payload, int qos, bool retain) {
  // The size limit of 64 KiB also keeps the cast to int below exact.
  if (state_ != State::Connected || payload.size() > kMaxPayloadBytes) return false;
  int mid = 0;
  const int rc =
      lib_->mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain);
  if (rc != MOSQ_ERR_SUCCESS) {
    // An error from the library goes through AfterIo and can end the connection, whereas a failed
    // Subscribe only returns -1.
    AfterIo(rc);
    return false;
  }
  if (qos > 0) ++unacked_;
  lastOutNs_ = NowNs();
  return true;
}

// The id returned is the one the subscribed handler gets once the broker has answered.
int MqttClient::Subscribe(const std::string& pattern, int qos) {
  if (state_ != State::Connected) return -1;
  int mid = 0;
  if (lib_->mosquitto_subscribe(mosq_, &mid, pattern.c_str(), qos) != MOSQ_ERR_SUCCESS) return -1;
  lastOutNs_ = NowNs();
  return mid;
}

// Unlike the other methods this one blocks, for about timeoutMs at most, and polls by itself;
// handlers can still be called meanwhile.
void MqttClient::Disconnect(int timeoutMs) {
  if (state_ == State::Connected) {
    const int64_t deadline = NowNs() + static_cast<int64_t>(timeoutMs) * 1'000'000;
    while (state_ == State::Connected && (unacked_ > 0 || lib_->mosquitto_want_write(mosq_)) && NowNs() < deadline) {
      pollfd p{fd(), events(), 0};
      // At least 1 ms: with 0.4 ms left the division gives 0, and poll would return at once again
      // and again until the deadline.
      const int waitMs = static_cast<int>(std::max<int64_t>(1, (deadline - NowNs()) / 1'000'000));
      // After EINTR revents is still 0, so the pass does nothing and the loop tests its conditions
      // again.
      if (::poll(&p, 1, waitMs) < 0 && errno != EINTR) break;
      // poll reports POLLHUP and POLLERR unasked; reading lets the library find the error, and the
      // state is tested again before writing.
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) OnReadable();
      if (state_ == State::Connected && (p.revents & POLLOUT)) OnWritable();
    }
    if (state_ == State::Connected) {
      state_ = State::Idle;  // an orderly end: nothing to retry
      lib_->mosquitto_disconnect(mosq_);
      // One more write step, for a DISCONNECT that could not leave at once.
      lib_->mosquitto_loop_write(mosq_, 1);
    }
  }
  CancelResolve();
  // A pending retry ends here too: in Idle OnTimer does nothing.
  state_ = State::Idle;
}

void MqttClient::OnConnectCb(mosquitto*, void* self, int rc) {
  auto* c = static_cast<MqttClient*>(self);
  // A refusal counts as a failed attempt, so the name's next address is tried before any pause.
  if (rc != 0) {
    c->Failed("it refused the connection: " + std::string(c->lib_->mosquitto_connack_string(rc)));
    return;
  }
  // Set before the handler runs, because Publish and Subscribe, which it is meant to call, refuse
  // in any other state.
  c->state_ = State::Connected;
  c->retryNs_ = kFirstRetryNs;
  c->unacked_ = 0;
  if (c->toldAway_) c->Log("mqtt: broker " + HostAndPort(c->access_.url) + " reached");
  c->toldAway_ = false;
  c->everConnected_ = true;
  if (c->handlers_.connected) c->handlers_.connected();
}

void MqttClient::OnDisconnectCb(mosquitto*, void* self, int rc) {
  auto* c = static_cast<MqttClient*>(self);
  // Our own mosquitto_disconnect calls are made with the state already Away or Idle, so the
  // callback they cause is not taken for a new failure.
  if (c->state_ == State::Idle || c->state_ == State::Away || c->state_ == State::Resolving) return;
  c->Failed(rc == 0 ? "it ended the connection" : "the connection was lost");
}

void MqttClient::OnMessageCb(mosquitto*, void* self, const mosquitto_message* msg) {
  auto* c = static_cast<MqttClient*>(self);
  if (!c->handlers_.message || !msg || !msg->topic) return;
  // Both views point into the library's message, which is freed after the callback: a handler that
  // needs the data later must copy it. A message without a payload arrives as an empty view.
  c->handlers_.message(msg->topic,
                       std::string_view(static_cast<const char*>(msg->payload), msg->payload ? msg->payloadlen : 0));
}

void MqttClient::OnPublishCb(mosquitto*, void* self, int) {
  auto* c = static_cast<MqttClient*>(self);
  // The count may have been set back to zero since the message went out, so it is kept from going
  // negative.
  if (c->unacked_ > 0) --c->unacked_;
}

void MqttClient::OnSubscribeCb(mosquitto*, void* self, int mid, int, const int*) {
  auto* c = static_cast<MqttClient*>(self);
  // mid matches the value Subscribe returned, so the handler can tell its subscriptions apart.
  if (c->handlers_.subscribed) c->handlers_.subscribed(mid);
}

}  // namespace zk::host::mqtt
