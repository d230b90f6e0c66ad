/*
 * Checks the UART driver through the port layer, with simulated UARTs, interrupt controllers and
 * BIOS data in place of hardware. A test adds a UART at a base and IRQ, opens a port on it, and
 * compares the port record with the UART's registers, the interrupt vectors and masks, and free
 * memory. UARTs must be added, and defaults or the COM3/COM4 mode set, before the open that uses
 * them. Failed opens are checked for leaving nothing behind: no slot, unit, vector or memory.
 */
#include "serial/uart_driver.h"

#include <gtest/gtest.h>

#include "serial/port_layer.h"
#include "serial/uart_fixture.h"

namespace zk {
namespace {

using test::SerialMachine;

// Counts the writes that reach a device's ports, passing everything on.
struct WriteCounter : pc::IoDevice {
  explicit WriteCounter(pc::IoDevice* d) : inner(d) {}
  uint8_t In(uint16_t port) override { return inner->In(port); }
  void Out(uint16_t port, uint8_t v) override {
    ++writes;
    inner->Out(port, v);
  }
  // Not owned: the wrapped device has to outlive the counter.
  pc::IoDevice* inner;
  int writes = 0;
};

TEST(UartDriver, LineControlFromParityDataAndStopBits) {
  struct Case {
    uint8_t parity, dataBits, stopBits, lcr;
  };
  // Bits 0-1 hold the data bits less 5, bit 2 is set for two stop bits, and parity n above 0 adds
  // (2n - 1) * 8. For {2, 7, 1} that is 2 + 0 + 24 = 0x1A; for {4, 6, 2} it is 1 + 4 + 56 = 0x3D.
  const Case cases[] = {
      {0, 8, 1, 0x03}, {2, 7, 1, 0x1A}, {3, 8, 2, 0x2F}, {1, 5, 1, 0x08}, {4, 6, 2, 0x3D},
  };
  SerialMachine m;
  pc::Uart& u = m.AddUart();
  PortRecord* p = m.Open();
  ASSERT_NE(p, nullptr);
  for (const Case& c : cases) {
    PortSetLineParams(*m.ctx, p, 9600, c.parity, c.dataBits, c.stopBits);
    EXPECT_EQ(m.error(), 0);
    EXPECT_EQ(u.lcr(), c.lcr) << int(c.parity) << " " << int(c.dataBits) << " " << int(c.stopBits);
    EXPECT_EQ(p->lcrShadow, c.lcr);
    // And back from the UART.
    int32_t baud;
    uint8_t parity, dataBits, stopBits;
    PortGetLineParams(*m.ctx, p, baud, parity, dataBits, stopBits, true);
    EXPECT_EQ(baud, 9600);
    EXPECT_EQ(parity, c.parity);
    EXPECT_EQ(dataBits, c.dataBits);
    EXPECT_EQ(stopBits, c.stopBits);
  }
}

TEST(UartDriver, DivisorFromBaud) {
  struct Case {
    int32_t baud;
    uint16_t divisor;
  };
  // The divisor is 115200 / baud with the fraction dropped: 110 gives 1047.27, so 1047, and 76800
  // gives 1.5, so 1.
  const Case cases[] = {{110, 1047}, {300, 384}, {2400, 48}, {9600, 12}, {19200, 6},
                        {38400, 3},  {57600, 2}, {115200, 1}, {76800, 1}};
  SerialMachine m;
  pc::Uart& u = m.AddUart();
  PortRecord* p = m.Open();
  for (const Case& c : cases) {
    PortSetLineParams(*m.ctx, p, c.baud, 0, 8, 1);
    EXPECT_EQ(m.error(), 0);
    EXPECT_EQ(u.divisor(), c.divisor) << c.baud;
    EXPECT_EQ(p->baud, c.baud);  // 76800 is kept though the line runs at 115200
  }
}

TEST(UartDriver, BaudOutsideTheRangeWritesNothing) {
  SerialMachine m;
  pc::Uart& u = m.AddUart();
  PortRecord* p = m.Open();
  PortSetLineParams(*m.ctx, p, 2400, 2, 7, 1);
  WriteCounter counter(&u);
  // The counter goes over the UART's eight ports only after the first setting, so the count starts
  // at 0 with a known 2400 bps, 7E1 line.
  m.pc->bus().Map(0x3F8, 8, &counter);
  // 109 and 115201 lie just outside the accepted range of 110 to 115200. The frame passed along is
  // valid, yet it must not be written either.
  for (int32_t baud : {109, 115201, -9600}) {
    PortSetLineParams(*m.ctx, p, baud, 0, 8, 1);
    EXPECT_EQ(m.error(), kPortBadBaud) << baud;
    EXPECT_EQ(counter.writes, 0);
    EXPECT_EQ(p->baud, 2400);
  }
  EXPECT_EQ(u.divisor(), 48);
  EXPECT_EQ(u.lcr(), 0x1A);
  // Baud 0 keeps the speed and rewrites only the frame.
  PortSetLineParams(*m.ctx, p, 0, 0, 8, 1);
  EXPECT_EQ(m.error(), 0);
  EXPECT_EQ(u.divisor(), 48);
  EXPECT_EQ(u.lcr(), 0x03);
  // The single write is the line control register; touching the divisor latch would take more.
  EXPECT_EQ(counter.writes, 1);
  // The counter is destroyed before the machine, so the bus must stop pointing at it first.
  m.pc->bus().Map(0x3F8, 8, &u);
}

TEST(UartDriver, OpenReadsTheLineAsTheBbsLeftIt) {
  SerialMachine m;
  m.AddUart();
  // The BBS left 2400 bps, 7E1, DTR and RTS up.
  auto out = [&](uint16_t reg, uint8_t v) { m.pc->Out(static_cast<uint16_t>(0x3F8 + reg), v); };
  // The order matters: 0x80 in line control turns registers 0 and 1 into the divisor latch, 48
  // gives 115200 / 48 = 2400, and 0x1A then sets the frame and switches the latch off again. 0x03
  // raises DTR and RTS.
  out(3, 0x80), out(0, 48), out(1, 0), out(3, 0x1A), out(4, 0x03);
  PortRecord* p = m.Open();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->baud, 2400);
  EXPECT_EQ(p->parity, 2);
  EXPECT_EQ(p->dataBits, 7);
  EXPECT_EQ(p->stopBits, 1);
  EXPECT_EQ(p->mcrShadow, 0x0B);  // OUT2 added
  EXPECT_TRUE(m.line().dtr() && m.line().rts());
  // A divisor latch holding 0 reads as 115200.
  out(3, 0x80), out(0, 0), out(1, 0), out(3, 0x03);
  int32_t baud;
  uint8_t parity, dataBits, stopBits;
  PortGetLineParams(*m.ctx, p, baud, parity, dataBits, stopBits, true);
  EXPECT_EQ(baud, 115200);
}

TEST(UartDriver, RingSizesAndMemory) {
  struct Case {
    uint16_t inSize, outSize, error;
  };
  // Both rings take 10 to 65521 bytes, and each limit is tried from either side.
  const Case cases[] = {
      {9, 1000, kPortBadRingSize},   {10, 1000, 0},   {1000, 65521, 0},
      {1000, 65522, kPortBadRingSize}, {65522, 10, kPortBadRingSize}, {10, 9, kPortBadRingSize},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh machine, so a port left open by one cannot affect the next.
    SerialMachine m;
    m.AddUart();
    uint32_t before = m.pc->MemAvail();
    PortRecord* p = m.Open(0, c.inSize, c.outSize);
    EXPECT_EQ(m.error(), c.error) << c.inSize << "/" << c.outSize;
    EXPECT_EQ(p != nullptr, c.error == 0);
    if (c.error) {
      EXPECT_EQ(m.pc->MemAvail(), before);
    }
  }
  // Short of memory for the output ring: 8, and what was taken is given back.
  SerialMachine m;
  m.AddUart();
  // Once the record and the 1000-byte input ring are taken, at most 500 bytes remain for an output
  // ring of 1000.
  m.pc->set_free_memory(sizeof(PortRecord) + 1500);
  uint32_t before = m.pc->MemAvail();
  PortRecord* p = m.Open(0, 1000, 1000);
  EXPECT_EQ(m.error(), kPortNoMemory);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(m.pc->MemAvail(), before);
  EXPECT_EQ(m.serial.PortSlots[0], nullptr);
}

TEST(UartDriver, NoUartAtTheBase) {
  SerialMachine m;
  uint32_t before = m.pc->MemAvail();
  PortRecord* p = m.Open(1);
  EXPECT_EQ(m.error(), kPortNoUart);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(m.pc->MemAvail(), before);
  // A port number beyond the tables finds no UART either.
  p = m.Open(8);
  EXPECT_EQ(m.error(), kPortNoUart);
  EXPECT_EQ(m.pc->MemAvail(), before);
}

// Builds a BIOS whose model byte and function C0h both pass the PS/2 test, so that the model and
// submodel in the configuration table decide the answer.
pc::BiosSettings Ps2Bios(uint8_t model = 0xFA, uint8_t submodel = 0) {
  pc::BiosSettings b;
  b.modelByte = 0xFC;
  b.int15C0Supported = true;
  b.configTable[2] = model;
  b.configTable[3] = submodel;
  return b;
}

TEST(UartDriver, IsPs2Machine) {
  // The table model here would pass, so only the model byte FE can make the answer false.
  pc::BiosSettings xt;
  xt.modelByte = 0xFE;
  xt.int15C0Supported = true;
  xt.configTable[2] = 0xFA;
  pc::BiosSettings at;  // model byte FC, no function C0h
  struct Case {
    pc::BiosSettings bios;
    bool ps2;
  };
  // Table model FA passes with submodel 0, while FC passes with submodel 4 but not with 3 or 1.
  const Case cases[] = {
      {xt, false},
      {at, false},
      {Ps2Bios(0xFA, 0), true},
      {Ps2Bios(0xFC, 4), true},
      {Ps2Bios(0xFC, 3), false},
      {Ps2Bios(0xFC, 1), false},
      {Ps2Bios(0xF8, 0x80), false},  // submodel bit 7: not a PS/2 table
  };
  for (const Case& c : cases) {
    SerialMachine m(c.bios);
    EXPECT_EQ(uart::IsPs2Machine(*m.ctx), c.ps2)
        << std::hex << int(c.bios.modelByte) << " " << int(c.bios.configTable[2]) << " "
        << int(c.bios.configTable[3]);
  }
}

TEST(UartDriver, ThirdAndFourthPortsTakeTheirSet) {
  struct Case {
    uint8_t mode;
    bool ps2;
    uint8_t portNumber;
    uint16_t base;
    uint8_t irq, vector;
  };
  const Case cases[] = {
      // The automatic mode overrides what PortSetDefaults stored.
      {kCom34Auto, false, 2, 0x3E8, 4, 0x0C},  {kCom34Auto, true, 2, 0x3220, 3, 0x0B},
      {kCom34Auto, true, 3, 0x3228, 3, 0x0B},  {kCom34Ps2, false, 3, 0x3228, 3, 0x0B},
      {kCom34Standard, true, 2, 0x3E8, 4, 0x0C}, {kCom34Standard, true, 3, 0x2E8, 3, 0x0B},
      {3, true, 2, 0x2E8, 5, 0x0D},  // any other mode keeps the tables
  };
  for (const Case& c : cases) {
    SerialMachine m(c.ps2 ? Ps2Bios() : pc::BiosSettings{});
    m.serial.Com34Mode = c.mode;
    // These defaults use IRQ 5, which no automatic, PS/2 or standard case expects, so a set that
    // was not applied shows up. Only mode 3 should keep them.
    PortSetDefaults(*m.ctx, 2, 0x2E8, 5, 0x0D);
    PortSetDefaults(*m.ctx, 3, 0x2E8, 5, 0x0D);
    // The only UART sits at the expected base, so an open that picks another address finds
    // nothing.
    m.AddUart(c.base, c.irq);
    PortRecord* p = m.Open(c.portNumber);
    ASSERT_NE(p, nullptr) << int(c.mode) << " " << c.ps2 << " " << int(c.portNumber);
    EXPECT_EQ(p->base, c.base);
    EXPECT_EQ(p->irq, c.irq);
    EXPECT_EQ(p->vector, c.vector);
    // Units count from 1 and the handler table from 0, so unit 1 uses entry 0.
    EXPECT_EQ(m.pc->GetIntVec(c.vector), m.serial.PortIsrTable[p->unit - 1]);
  }
}

TEST(UartDriver, SetDefaultsKeepsEntriesForZero) {
  SerialMachine m;
  PortSetDefaults(*m.ctx, 1, 0, 0, 0);
  PortSetDefaults(*m.ctx, 4, 0x3000, 0, 0x0F);
  PortSetDefaults(*m.ctx, 200, 0x1234, 7, 0x0F);  // beyond the tables: nothing stored
  // A port number beyond the tables is ignored without an error.
  EXPECT_EQ(m.error(), 0);
  const SerialState& s = m.serial;
  EXPECT_EQ(s.PortBaseTable[1], 0x2F8);
  EXPECT_EQ(s.PortIrqTable[1], 3);
  EXPECT_EQ(s.PortBaseTable[4], 0x3000);
  EXPECT_EQ(s.PortIrqTable[4], 3);
  EXPECT_EQ(s.PortVectorTable[4], 0x0F);
}

TEST(UartDriver, FifthOpenFindsNoUnit) {
  SerialMachine m;
  // Five ports, each on its own IRQ.
  const struct {
    uint8_t portNumber;
    uint16_t base;
    uint8_t irq, vector;
  } ports[] = {{0, 0x3F8, 4, 0x0C}, {1, 0x2F8, 3, 0x0B}, {4, 0x4220, 5, 0x0D},
               {5, 0x4228, 7, 0x0F}, {6, 0x5220, 10, 0x72}};
  for (const auto& q : ports) {
    // A base of 0 keeps the table's entry, so each base listed above has to match its default for
    // the open to find the UART.
    PortSetDefaults(*m.ctx, q.portNumber, 0, q.irq, q.vector);
    m.AddUart(q.base, q.irq);
  }
  PortRecord* open[4];
  for (int i = 0; i < 4; ++i) {
    open[i] = m.Open(ports[i].portNumber);
    ASSERT_NE(open[i], nullptr) << i;
    EXPECT_EQ(open[i]->slot, i + 1);
    EXPECT_EQ(open[i]->unit, i + 1);
  }
  uint32_t before = m.pc->MemAvail();
  // Port 6 has its UART and its defaults in place, so the only thing lacking is a free unit.
  EXPECT_EQ(m.Open(6), nullptr);
  EXPECT_EQ(m.error(), kPortNoSlot);
  EXPECT_EQ(m.pc->MemAvail(), before);
  // The four go on working, both ways.
  for (int i = 0; i < 4; ++i) {
    // All four ports get their bytes before the machine runs, and each letter is different, so a
    // handler serving the wrong unit would show.
    PortWriteChar(*m.ctx, open[i], static_cast<uint8_t>('a' + i));
    m.line(i).Send(std::string(1, static_cast<char>('A' + i)));
  }
  m.Settle(8);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m.line(i).transmitted(), std::string(1, static_cast<char>('a' + i)));
    uint8_t c = 0;
    PortReadChar(*m.ctx, open[i], c);
    EXPECT_EQ(c, 'A' + i);
  }
}

TEST(UartDriver, PortOnTheSecondController) {
  SerialMachine m;
  PortSetDefaults(*m.ctx, 0, 0, 10, 0x72);
  m.AddUart(0x3F8, 10);
  PortRecord* p = m.Open();
  ASSERT_NE(p, nullptr);
  // A clear mask bit lets the IRQ through. IRQ 10 is bit 2 of the second controller (10 - 8), and
  // IRQ 2 of the first, which passes it on, is bit 2 as well; hence 0x04 in both checks.
  EXPECT_EQ(m.pc->pic().mask(1) & 0x04, 0);
  EXPECT_EQ(m.pc->pic().mask(0) & 0x04, 0);
  EXPECT_TRUE(p->options & kOptSlavePic);
  // Its interrupts are served and acknowledged on both controllers.
  m.line().Send("z");
  m.Settle();
  EXPECT_EQ(p->inCount, 1);
  // A missing end-of-interrupt on either controller would leave its in-service bit set and hold
  // back later interrupts.
  EXPECT_EQ(m.pc->pic().inService(0), 0);
  EXPECT_EQ(m.pc->pic().inService(1), 0);
  // The bit survives PortClearOptions.
  PortClearOptions(*m.ctx, p, 0x1000);
  EXPECT_TRUE(p->options & kOptSlavePic);
  PortClose(*m.ctx, p);
  EXPECT_NE(m.pc->pic().mask(1) & 0x04, 0);
  EXPECT_EQ(m.pc->pic().mask(0) & 0x04, 0);  // IRQ 2 carries the second controller
}

TEST(UartDriver, CloseLeavesTheLineAsOptionsSay) {
  struct Case {
    uint16_t clearBits;
    uint8_t mcr;      // after the close
    uint16_t divisor;  // after the close
  };
  // The first column holds the options cleared, so the other one stays in force: clearing 0x20
  // leaves 0x10, which restores the saved state, and clearing 0x10 leaves 0x20, which zeroes the
  // MCR.
  const Case cases[] = {
      {0x30, 0x03, 12},  // the door's way: vector back, OUT2 off, DTR and RTS kept
      {0x10, 0x00, 12},  // MCR written 0
      {0x20, 0x00, 48},  // the saved state put back (MCR was 0, divisor 48)
  };
  for (const Case& c : cases) {
    SerialMachine m;
    pc::Uart& u = m.AddUart();
    // Divisor 48 is loaded before the open so that it belongs to the saved state; the 9600 bps set
    // later makes it 12, which tells a restored line from one left alone.
    m.pc->Out(0x3FB, 0x80), m.pc->Out(0x3F8, 48), m.pc->Out(0x3F9, 0), m.pc->Out(0x3FB, 0x03);
    pc::Isr old = m.pc->GetIntVec(0x0C);
    PortRecord* p = m.Open();
    ASSERT_NE(p, nullptr);
    PortSetLineParams(*m.ctx, p, 9600, 0, 8, 1);
    PortSetDtr(*m.ctx, p, true);
    PortSetRts(*m.ctx, p, true);
    PortClearOptions(*m.ctx, p, c.clearBits);
    EXPECT_NE(m.pc->GetIntVec(0x0C), old);
    // IRQ 4 is bit 4, 0x10, of the first controller's mask: clear while the port is open, set
    // again after the close.
    EXPECT_EQ(m.pc->pic().mask(0) & 0x10, 0);
    PortClose(*m.ctx, p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(m.serial.PortSlots[0], nullptr);
    EXPECT_EQ(m.pc->GetIntVec(0x0C), old);
    EXPECT_EQ(u.mcr(), c.mcr) << std::hex << c.clearBits;
    EXPECT_EQ(u.divisor(), c.divisor);
    EXPECT_NE(m.pc->pic().mask(0) & 0x10, 0);
    EXPECT_FALSE(m.serial.PortUnits[0]);
  }
}

TEST(UartDriver, OpenConfigured) {
  SerialMachine m;
  m.AddUart();
  uint32_t before = m.pc->MemAvail();
  pc::Isr old = m.pc->GetIntVec(0x0C);
  PortRecord* p = nullptr;
  // 109 bps is refused, and the call must then leave the slot, unit, vector and memory as they
  // were.
  PortOpenConfigured(*m.ctx, p, 0, 109, 0, 8, 1, 100, 100, 0x40);
  EXPECT_EQ(m.error(), kPortBadBaud);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(m.serial.PortSlots[0], nullptr);
  EXPECT_FALSE(m.serial.PortUnits[0]);
  EXPECT_EQ(m.pc->GetIntVec(0x0C), old);
  EXPECT_EQ(m.pc->MemAvail(), before);

  // The last argument becomes the record's options as given. With 0x40 the open raises DTR and
  // RTS; with 0 it leaves both down.
  PortOpenConfigured(*m.ctx, p, 0, 19200, 2, 7, 1, 100, 100, 0x40);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(m.uart().divisor(), 6);
  EXPECT_EQ(m.uart().lcr(), 0x1A);
  EXPECT_EQ(p->options, 0x40);
  EXPECT_TRUE(m.line().dtr() && m.line().rts());
  PortClose(*m.ctx, p);
  // Options 0x40 had neither 0x10 nor 0x20, so the close before this kept DTR and RTS up, and this
  // open has to lower them itself.
  PortOpenConfigured(*m.ctx, p, 0, 19200, 0, 8, 1, 100, 100, 0);
  EXPECT_FALSE(m.line().dtr() || m.line().rts());
}

TEST(UartDriver, DetectUartByType) {
  struct Case {
    pc::UartType type;
    uint8_t detected;
  };
  const Case cases[] = {{pc::UartType::U8250, kUart8250},
                        {pc::UartType::U16450, kUart16450},
                        {pc::UartType::U16550, kUart16550},
                        {pc::UartType::U16550A, kUart16550A}};
  for (const Case& c : cases) {
    SerialMachine m;
    pc::Uart& u = m.AddUart(0x3F8, 4, c.type);
    EXPECT_EQ(uart::DetectUart(*m.ctx, 0x3F8, true), c.detected);
    // The top two bits of this register read 0 while the FIFO is off, so detection has to undo any
    // FIFO it switched on while probing.
    EXPECT_EQ(u.In(0x3FA) & 0xC0, 0);  // a FIFO that was off stays off
    PortRecord* p = m.Open();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->noScratchUart, c.type == pc::UartType::U8250);
  }
  SerialMachine m;
  EXPECT_EQ(uart::DetectUart(*m.ctx, 0x2F8, true), kUartNone);
  // A FIFO found on stays on, with receive trigger 14.
  pc::Uart& u = m.AddUart();
  // The FIFO is switched on before detection to show that probing a UART already in use does not
  // turn it off.
  uart::UartSetFifo(*m.ctx, 0x3F8, true, 4);
  EXPECT_EQ(uart::DetectUart(*m.ctx, 0x3F8, false), kUart16550A);
  EXPECT_EQ(u.In(0x3FA) & 0xC0, 0xC0);
}

TEST(UartDriver, ModemLines) {
  SerialMachine m;
  pc::Uart& u = m.AddUart();
  PortRecord* p = m.Open();
  // In the MCR, DTR is 1, RTS is 2 and OUT2 is 8. The values go 0x09, 0x0B, 0x0A: each call
  // changes only its own lines and keeps OUT2, without which a PC's UART interrupts do not get
  // through.
  PortSetModemLines(*m.ctx, p, true, false);
  EXPECT_EQ(u.mcr(), 0x09);
  PortSetRts(*m.ctx, p, true);
  EXPECT_EQ(u.mcr(), 0x0B);
  PortSetDtr(*m.ctx, p, false);
  EXPECT_EQ(u.mcr(), 0x0A);
  EXPECT_FALSE(m.line().dtr());
  EXPECT_TRUE(m.line().rts());
  bool dtr, rts;
  PortGetModemLines(*m.ctx, p, dtr, rts);
  EXPECT_FALSE(dtr);
  EXPECT_TRUE(rts);
}

}  // namespace
}  // namespace zk
