#include "host/line/telnet_filter.h"

#include <libtelnet.h>

namespace zk::host {

namespace {

// Options the door takes on itself (WILL) and asks of the client (DO).
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

TelnetFilter::TelnetFilter() { telnet_ = telnet_init(kOptions, &TelnetFilter::OnEvent, 0, this); }

TelnetFilter::~TelnetFilter() {
  if (telnet_) telnet_free(telnet_);
}

void TelnetFilter::OnEvent(telnet_t*, telnet_event_t* ev, void* self) {
  auto* f = static_cast<TelnetFilter*>(self);
  switch (ev->type) {
    case TELNET_EV_DATA: f->Data(ev->data.buffer, ev->data.size); break;
    case TELNET_EV_SEND:
      if (f->wire_) f->wire_->append(ev->data.buffer, ev->data.size);
      break;
    default: break;  // commands, negotiation results, warnings: not data
  }
}

void TelnetFilter::Data(const char* p, std::size_t n) {
  if (!data_) return;
  for (std::size_t i = 0; i < n; ++i) {
    char c = p[i];
    if (afterCr_ && (c == '\n' || c == '\0')) {
      afterCr_ = false;
      continue;
    }
    afterCr_ = c == '\r';
    data_->push_back(c);
  }
}

void TelnetFilter::Start(std::string& toWire) {
  wire_ = &toWire;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  wire_ = nullptr;
}

void TelnetFilter::Outgoing(std::string_view in, std::string& out) {
  wire_ = &out;
  telnet_send(telnet_, in.data(), in.size());
  wire_ = nullptr;
}

void TelnetFilter::Incoming(std::string_view in, std::string& out, std::string& toWire) {
  wire_ = &toWire;
  data_ = &out;
  telnet_recv(telnet_, in.data(), in.size());
  wire_ = nullptr;
  data_ = nullptr;
}

}  // namespace zk::host
