// The telnet protocol between the UART and a telnet client: data bytes
// 255 (IAC) doubled on the way out; commands and option negotiation kept out
// of the data on the way in; the door offers to echo and to suppress
// go-ahead, and asks for binary transmission both ways. A client's Enter,
// sent as CR LF or CR NUL, reaches the UART as one CR. Every subnegotiation
// (IAC SB ... IAC SE, of any length, in any reads) is dropped whole before
// the protocol library sees it: the door takes none, none of its bytes
// reaches the data, and the library cannot be made to act on one (a
// compression start would have it inflate whatever the caller sends next).
#pragma once

#include <string>
#include <string_view>

#include "host/line/line_filter.h"

struct telnet_t;
union telnet_event_t;

namespace zk::host {

class TelnetFilter : public LineFilter {
 public:
  TelnetFilter();
  ~TelnetFilter() override;
  TelnetFilter(const TelnetFilter&) = delete;
  TelnetFilter& operator=(const TelnetFilter&) = delete;

  void Start(std::string& toWire) override;
  void Outgoing(std::string_view in, std::string& out) override;
  void Incoming(std::string_view in, std::string& out, std::string& toWire) override;

 private:
  static void OnEvent(telnet_t* t, telnet_event_t* ev, void* self);
  void Data(const char* p, std::size_t n);
  // Passes the received bytes on to the library, subnegotiations whole.
  void Scan(std::string_view in);

  // Where the scan is in the telnet stream: plain data, after an IAC, at a
  // negotiation's option, after IAC SB, inside a subnegotiation, after an
  // IAC inside it.
  enum class Where { Data, Iac, Option, SbOption, Sb, SbIac };
  Where where_ = Where::Data;

  telnet_t* telnet_ = nullptr;
  std::string* wire_ = nullptr;  // where the library's output goes just now
  std::string* data_ = nullptr;  // where received data goes just now
  bool afterCr_ = false;         // the last data byte was a CR
};

}  // namespace zk::host
