/*
 * Drives a terminal device through termios and modem ioctls on top of StreamLine, which moves the
 * bytes. The constructor sets raw mode, takes a first reading of the modem lines and starts a
 * timer that polls them and notifies the UART side of changes. SetLineSettings and DeviceSettings
 * translate between LCR bits and termios flags in opposite directions, sharing the speed table.
 * The destructor stops the timer and settles the fate of DTR before the base class closes the
 * descriptor.
 */
#include "host/line/line_tty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/uart.h"

namespace zk::host {

namespace {

struct SpeedEntry {
  uint32_t baud;
  speed_t code;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},    {200, B200},
    {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},  {4800, B4800},
    {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// LCR fields beyond those the UART model names.
constexpr uint8_t kLcrEvenParity = 0x10;
constexpr uint8_t kLcrStickParity = 0x20;

// Character sizes for LCR word lengths 0 to 3 (5 to 8 data bits).
constexpr tcflag_t kWordSizes[] = {CS5, CS6, CS7, CS8};

}  // namespace

// Replaces the best entry only on a strictly smaller distance, so a tie keeps the lower speed:
// 14400 is 4800 away from both 9600 and 19200 and yields B9600.
speed_t NearestSpeed(uint32_t baud) {
  const SpeedEntry* best = &kSpeeds[0];
  for (const SpeedEntry& e : kSpeeds)
    if (std::labs(static_cast<long>(e.baud) - static_cast<long>(baud)) <
        std::labs(static_cast<long>(best->baud) - static_cast<long>(baud)))
      best = &e;
  return best->code;
}

TtyLine::TtyLine(pc::HostLoop& loop, int fd) : StreamLine(loop, fd, fd, FdKind::Other) {
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;  // the modem lines are ours to read, not the driver's to act on
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
  }
  ReadModemLines();
  modemTimer_ = this->loop().Timer(clock().NowNs() + kModemPollNs, [this] { PollModemLines(); });
}

TtyLine::~TtyLine() {
  // The timer's callback captures this, so it must not outlive the object.
  loop().CancelTimer(modemTimer_);
  // With DTR raised, HUPCL is cleared so that the coming close leaves it up; with DTR low the
  // device's own setting stands.
  if (!dtr_) return;
  termios t{};
  if (tcgetattr(inFd(), &t) == 0) {
    t.c_cflag &= ~HUPCL;
    tcsetattr(inFd(), TCSANOW, &t);
  }
}

void TtyLine::ReadModemLines() {
  int bits = 0;
  if (ioctl(inFd(), TIOCMGET, &bits) != 0) return;  // no modem lines: keep what we have
  modem_ = ((bits & TIOCM_CD) ? kCd : 0) | ((bits & TIOCM_CTS) ? kCts : 0) | ((bits & TIOCM_DSR) ? kDsr : 0) |
           ((bits & TIOCM_RI) ? kRi : 0);
}

void TtyLine::PollModemLines() {
  const int before = modem_;
  ReadModemLines();
  if (modem_ != before) NotifyModemInputs();
  // Asks the base class about the connection, not the override: a low CD line must not stop the
  // polling, or a returning carrier would go unseen.
  if (StreamLine::Dcd()) loop().SetTimer(modemTimer_, clock().NowNs() + kModemPollNs);
}

void TtyLine::SetModemControl(bool dtr, bool rts) {
  dtr_ = dtr;
  int bits = 0;
  if (ioctl(inFd(), TIOCMGET, &bits) != 0) return;
  bits = (bits & ~(TIOCM_DTR | TIOCM_RTS)) | (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  ioctl(inFd(), TIOCMSET, &bits);
}

void TtyLine::SetLineSettings(uint32_t baud, uint8_t lcr) {
  termios t{};
  if (tcgetattr(inFd(), &t) != 0) return;
  if (baud > 0) cfsetspeed(&t, NearestSpeed(baud));
  t.c_cflag = (t.c_cflag & ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR)) | kWordSizes[lcr & pc::kLcrWordMask];
  if (lcr & pc::kLcrStop2) t.c_cflag |= CSTOPB;
  if (lcr & pc::kLcrParity) {
    t.c_cflag |= PARENB;
    // Stick parity: mark when the even bit is clear, space when it is set.
    if (lcr & kLcrStickParity) t.c_cflag |= CMSPAR | ((lcr & kLcrEvenParity) ? 0 : PARODD);
    else if (!(lcr & kLcrEvenParity)) t.c_cflag |= PARODD;
  }
  tcsetattr(inFd(), TCSANOW, &t);
}

bool TtyLine::DeviceSettings(uint32_t& baud, uint8_t& lcr) const {
  termios t{};
  if (tcgetattr(inFd(), &t) != 0) return false;
  speed_t code = cfgetospeed(&t);
  baud = 0;
  for (const SpeedEntry& e : kSpeeds)
    if (e.code == code) baud = e.baud;
  // A speed outside the table is reported as failure, with baud at 0 and lcr untouched.
  if (baud == 0) return false;
  lcr = 0;
  for (uint8_t i = 0; i < 4; ++i)
    if ((t.c_cflag & CSIZE) == kWordSizes[i]) lcr = i;
  if (t.c_cflag & CSTOPB) lcr |= pc::kLcrStop2;
  if (t.c_cflag & PARENB) {
    lcr |= pc::kLcrParity;
    bool odd = t.c_cflag & PARODD;
    // Under CMSPAR, PARODD means mark and its absence means space, so the even bit is set for
    // space, matching SetLineSettings.
    if (t.c_cflag & CMSPAR) lcr |= kLcrStickParity | (odd ? 0 : kLcrEvenParity);
    else if (!odd) lcr |= kLcrEvenParity;
  }
  return true;
}

void TtyLine::SetBreak(bool on) { ioctl(inFd(), on ? TIOCSBRK : TIOCCBRK); }

std::unique_ptr<TtyLine> OpenTty(const LineSpec& spec, LineContext& ctx, std::string& error) {
  // O_NONBLOCK keeps open() from waiting for carrier, and O_NOCTTY keeps the device from becoming
  // the door's controlling terminal.
  int fd = open(spec.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = SystemError("cannot open " + spec.path);
    return nullptr;
  }
  if (!isatty(fd)) {
    error = spec.path + " is not a terminal device";
    close(fd);
    return nullptr;
  }
  return std::make_unique<TtyLine>(*ctx.loop, fd);
}

}  // namespace zk::host
