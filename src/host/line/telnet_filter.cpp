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

// WILL, WONT, DO and DONT: the byte after them is their option, IAC or not.
bool Negotiation(char command) {
  const auto c = static_cast<unsigned char>(command);
  return c >= TELNET_WILL && c <= TELNET_DONT;
}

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
  Scan(in);
  wire_ = nullptr;
  data_ = nullptr;
}

void TelnetFilter::Scan(std::string_view in) {
  constexpr char kIac = static_cast<char>(TELNET_IAC), kSb = static_cast<char>(TELNET_SB),
                 kSe = static_cast<char>(TELNET_SE);
  std::size_t plain = 0;  // where the bytes passed on as they come begin
  auto pass = [this](const char* p, std::size_t n) {
    if (n) telnet_recv(telnet_, p, n);
  };
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    switch (where_) {
      case Where::Data:
        if (c == kIac) where_ = Where::Iac;
        break;
      case Where::Option:
        where_ = Where::Data;
        break;
      case Where::Iac:
        where_ = Where::Data;
        if (i == 0 && c != kSb) pass(&kIac, 1);  // held from the last read: it was no subnegotiation
        if (Negotiation(c)) where_ = Where::Option;
        if (c != kSb) break;
        // A subnegotiation: dropped from its IAC on.
        pass(in.data() + plain, i > 0 ? i - 1 - plain : 0);
        where_ = Where::SbOption;
        plain = i + 1;
        break;
      case Where::SbOption:
        // The option's byte is taken as it is, IAC or not.
        plain = i + 1;
        where_ = Where::Sb;
        break;
      case Where::Sb:
      case Where::SbIac:
        plain = i + 1;
        if (where_ == Where::SbIac && c != kIac) {
          // IAC SE ends it. IAC and any other command ends it too, and the
          // command follows: another IAC SB begins another one.
          where_ = Where::Data;
          if (c == kSb) {
            where_ = Where::SbOption;
          } else if (c != kSe) {
            const char command[2] = {kIac, c};
            pass(command, 2);
            if (Negotiation(c)) where_ = Where::Option;
          }
          break;
        }
        // An IAC begins a command; IAC IAC is a data byte of it.
        where_ = where_ != Where::SbIac && c == kIac ? Where::SbIac : Where::Sb;
        break;
    }
  }
  // An IAC that ends the read is held: it may begin a subnegotiation.
  const std::size_t end = where_ == Where::Iac ? in.size() - 1 : in.size();
  if (end > plain) pass(in.data() + plain, end - plain);
}

}  // namespace zk::host
