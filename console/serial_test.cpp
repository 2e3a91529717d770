// The serial driver against the PC model: register values, interrupt
// routing, the receive ring, flow control and time-outs, with the caller on
// an in-memory line and the manual clock, so every case is deterministic.
#include "console/serial.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "door/session.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/uart.h"
#include "tests/model_reset.h"

namespace {

constexpr uint16_t kComBase[5] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint8_t kXon = 17, kXoff = 19;

// Stands for whatever vector was in force before the door hooked it.
void PreviousVector() {}

// Reads the divisor latch of a UART and leaves its line control as it was.
uint16_t ReadDivisor(uint16_t base) {
  uint8_t lcr = PortIn(base + 3);
  PortOut(base + 3, lcr | 0x80);
  uint16_t divisor = static_cast<uint16_t>(PortIn(base) | (PortIn(base + 1) << 8));
  PortOut(base + 3, lcr);
  return divisor;
}

// The in-service register of the controller at command port pic.
uint8_t InService(uint16_t pic) {
  PortOut(pic, 0x0B);
  uint8_t isr = PortIn(pic);
  PortOut(pic, 0x0A);
  return isr;
}

// Bytes from the caller, delivered through the receive interrupt.
int Receive(int com, const std::string& bytes) {
  MemoryLineFeed(com, bytes.data(), static_cast<int>(bytes.size()));
  return UartDeliverPending();
}

// Everything the ring holds, in order.
std::string ReadRing() {
  std::string got;
  while (ComCharWaiting()) got.push_back(static_cast<char>(ComReadChar()));
  return got;
}

// A powered-on PC with the driver closed, the caller record fresh and the
// manual clock.
class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAllModels();
    ClockSetManual(true);
  }
  void TearDown() override { ResetAllModels(); }
  // COM port com on a memory line, opened and set to 8N1 at 2400 bit/s.
  void OpenOnMemoryLine(int com) {
    UartAttachMemoryLine(com);
    ComOpen(static_cast<int16_t>(com));
    ComConfigure(2400, 8, 0, 1);
  }
};

TEST_F(SerialTest, OpenTakesOnlyPortsOneToFourAndOnlyOnce) {
  UartAttachMemoryLine(1);
  UartAttachMemoryLine(2);
  for (int16_t bad : {0, 5, -1}) {
    ComOpen(bad);
    EXPECT_FALSE(ComDriver.PortOpen) << bad;
    EXPECT_FALSE(ComCharWaiting());
  }
  EXPECT_EQ(PortIn(0x3F8 + 4), 0);
  EXPECT_EQ(VectorGet(0x0C), nullptr);

  ComOpen(1);
  ASSERT_TRUE(ComDriver.PortOpen);
  ComOpen(2);  // already open: nothing changes
  EXPECT_EQ(ComDriver.UartBase, 0x3F8);
  EXPECT_EQ(PortIn(0x2F8 + 4), 0);
  EXPECT_EQ(VectorGet(0x0B), nullptr);
}

// One speed and the divisor it must leave in the latch.
struct SpeedCase {
  int32_t speed;
  uint16_t divisor;
};

TEST_F(SerialTest, SpeedWritesTheDivisorAndKeepsTheLineFormat) {
  constexpr SpeedCase kCases[] = {
      {2400, 48}, {300, 384}, {38400, 3}, {115200, 1}, {9600, 12}, {19200, 6},
  };
  OpenOnMemoryLine(1);
  for (const SpeedCase& c : kCases) {
    ComSetLineFormat(7, 1, 2);
    uint8_t lcr = PortIn(0x3FB);
    ComSetSpeed(c.speed);
    EXPECT_EQ(ReadDivisor(0x3F8), c.divisor) << c.speed;
    EXPECT_EQ(PortIn(0x3FB), lcr) << "line control restored, latch closed";
  }
  // 2400 bit/s: low byte 0x30, high byte 0; 300: 0x80 and 0x01.
  ComSetSpeed(2400);
  PortOut(0x3FB, 0x80);
  EXPECT_EQ(PortIn(0x3F8), 0x30);
  EXPECT_EQ(PortIn(0x3F9), 0x00);
  PortOut(0x3FB, 0x03);
  ComSetSpeed(300);
  PortOut(0x3FB, 0x80);
  EXPECT_EQ(PortIn(0x3F8), 0x80);
  EXPECT_EQ(PortIn(0x3F9), 0x01);
  PortOut(0x3FB, 0x03);

  ComSetSpeed(0);  // leaves the divisor alone
  EXPECT_EQ(ReadDivisor(0x3F8), 384);
  ComConfigure(0, 8, 0, 1);
  EXPECT_EQ(ReadDivisor(0x3F8), 384);
  EXPECT_EQ(PortIn(0x3FB), 0x03);
}

TEST_F(SerialTest, ConfigureOnAClosedPortWritesNothing) {
  UartAttachMemoryLine(1);
  ComConfigure(2400, 7, 1, 2);
  EXPECT_EQ(ReadDivisor(0x3F8), 0);
  EXPECT_EQ(PortIn(0x3FB), 0);
}

// Data bits, parity, stop bits and the line control value (-1: rejected).
struct FormatCase {
  int16_t data_bits, parity, stop_bits;
  int lcr;
};

TEST_F(SerialTest, LineFormatValuesAndRejectedArguments) {
  constexpr FormatCase kCases[] = {
      {8, 0, 1, 0x03}, {7, 1, 1, 0x1A}, {7, 2, 1, 0x0A}, {8, 2, 2, 0x0F},
      {5, 0, 1, 0x00}, {6, 1, 2, 0x1D}, {4, 0, 1, -1},   {9, 0, 1, -1},
      {8, 3, 1, -1},   {8, -1, 1, -1},  {8, 0, 0, -1},   {8, 0, 3, -1},
  };
  OpenOnMemoryLine(1);
  for (const FormatCase& c : kCases) {
    PortOut(0x3FB, 0x55);  // something no case writes
    ComSetLineFormat(c.data_bits, c.parity, c.stop_bits);
    int expected = c.lcr < 0 ? 0x55 : c.lcr;
    EXPECT_EQ(PortIn(0x3FB), expected)
        << c.data_bits << "," << c.parity << "," << c.stop_bits;
  }
}

// Where a port and interrupt line must be hooked.
struct IrqCase {
  int16_t port;
  int16_t irq;         // NonstandardIrq (0: the port's standard line)
  int wired_irq;       // the line the UART raises
  uint8_t vector;
  uint16_t pic;        // controller serving it
  uint8_t mask_bit;
};

TEST_F(SerialTest, InterruptIsHookedOnItsControllerAndEveryEndOfInterruptGoesOut) {
  constexpr IrqCase kCases[] = {
      {1, 0, 4, 0x0C, 0x20, 0x10}, {2, 0, 3, 0x0B, 0x20, 0x08}, {3, 0, 4, 0x0C, 0x20, 0x10},
      {4, 0, 3, 0x0B, 0x20, 0x08}, {2, 5, 5, 0x0D, 0x20, 0x20}, {1, 10, 10, 0x72, 0xA0, 0x04},
      {3, 15, 15, 0x77, 0xA0, 0x80}, {4, 7, 7, 0x0F, 0x20, 0x80},
  };
  for (const IrqCase& c : kCases) {
    SCOPED_TRACE("COM" + std::to_string(c.port) + " IRQ " + std::to_string(c.irq));
    UartReset();
    ComReset();
    DoorSession.NonstandardIrq = c.irq;
    UartAttachMemoryLine(c.port);
    UartWireIrq(c.port, c.wired_irq);
    VectorSet(c.vector, PreviousVector);
    uint16_t other = c.pic == 0x20 ? 0xA0 : 0x20;
    uint8_t other_mask = PortIn(other + 1);
    uint8_t own_mask = PortIn(c.pic + 1);

    ComOpen(c.port);
    uint16_t base = kComBase[c.port];
    EXPECT_EQ(ComDriver.UartBase, base);
    EXPECT_EQ(ComDriver.IrqVector, c.vector);
    EXPECT_EQ(ComDriver.PicMaskBit, c.mask_bit);
    EXPECT_EQ(ComDriver.PicBase, c.pic);
    EXPECT_EQ(ComDriver.SlavePic, c.pic == 0xA0);
    EXPECT_EQ(VectorGet(c.vector), ComReceiveInterrupt);
    EXPECT_EQ(ComDriver.SavedVector, PreviousVector);
    EXPECT_EQ(PortIn(c.pic + 1), own_mask & ~c.mask_bit) << "only its bit unmasked";
    EXPECT_EQ(PortIn(other + 1), other_mask) << "the other controller untouched";
    EXPECT_EQ(PortIn(base + 4), 0x0B) << "DTR, RTS and OUT2";
    EXPECT_EQ(PortIn(base + 1), 0x01) << "received-data interrupt only";
    EXPECT_EQ(PortIn(base + 2) & 0xC0, 0xC0) << "FIFO on";

    // A second interrupt gets through only if the first one was ended at
    // every controller on its way.
    EXPECT_EQ(Receive(c.port, "A"), 1);
    EXPECT_EQ(InService(0x20), 0);
    EXPECT_EQ(InService(0xA0), 0);
    EXPECT_EQ(Receive(c.port, "B"), 1);
    EXPECT_EQ(ReadRing(), "AB");
    ComClose();
  }
}

TEST_F(SerialTest, CloseGivesThePortBackWithDtrRaised) {
  constexpr IrqCase kCases[] = {
      {1, 0, 4, 0x0C, 0x20, 0x10},
      {2, 5, 5, 0x0D, 0x20, 0x20},
      {1, 10, 10, 0x72, 0xA0, 0x04},
  };
  for (const IrqCase& c : kCases) {
    SCOPED_TRACE("COM" + std::to_string(c.port) + " IRQ " + std::to_string(c.irq));
    UartReset();
    ComReset();
    DoorSession.NonstandardIrq = c.irq;
    UartAttachMemoryLine(c.port);
    UartWireIrq(c.port, c.wired_irq);
    VectorSet(c.vector, PreviousVector);
    uint8_t master_mask = PortIn(0x21);
    uint8_t slave_mask = PortIn(0xA1);
    uint16_t base = kComBase[c.port];

    ComOpen(c.port);
    ComConfigure(2400, 8, 0, 1);
    ComClose();
    EXPECT_FALSE(ComDriver.PortOpen);
    EXPECT_EQ(PortIn(base + 4), 0x01) << "DTR up; RTS and OUT2 down";
    EXPECT_EQ(PortIn(base + 2) & 0xC0, 0) << "FIFO off";
    EXPECT_EQ(PortIn(base + 1), 0) << "UART interrupts off";
    EXPECT_EQ(PortIn(0x21), master_mask);
    EXPECT_EQ(PortIn(0xA1), slave_mask);
    EXPECT_TRUE(PortIn(c.pic + 1) & c.mask_bit) << "IRQ masked";
    EXPECT_EQ(VectorGet(c.vector), PreviousVector);
    EXPECT_EQ(Receive(c.port, "late"), 0) << "nothing reaches the ring after close";
    ComClose();  // a second close does nothing
    EXPECT_EQ(PortIn(base + 4), 0x01);
  }
}

TEST_F(SerialTest, XonAndXoffNeverReachTheReader) {
  OpenOnMemoryLine(1);
  Receive(1, std::string("a") + char(kXoff) + "b" + char(kXon) + "c" + char(kXoff));
  EXPECT_EQ(ReadRing(), "abc");
  EXPECT_TRUE(ComDriver.XoffReceived.load());
  Receive(1, std::string(1, char(kXon)));
  EXPECT_FALSE(ComDriver.XoffReceived.load());
  EXPECT_FALSE(ComCharWaiting());
  Receive(1, std::string(1, char(kXoff)) + "z");  // any other byte releases too
  EXPECT_FALSE(ComDriver.XoffReceived.load());
  EXPECT_EQ(ReadRing(), "z");
}

// What ends an XOFF hold in a case.
enum class Release { kByXon, kByOtherByte, kByHangUp };

TEST_F(SerialTest, XoffHoldsOutputUntilXonAnyOtherByteOrCarrierLoss) {
  // The held writer waits in the idle wait on the real clock; another
  // thread plays the caller. The caller's time starts now.
  ClockSetManual(false);
  TimeOfDay now = ClockTimeOfDay();
  DoorSession.StartHour = now.hour;
  DoorSession.StartMinute = now.minute;
  DoorSession.StartSecond = now.second;
  for (Release release : {Release::kByXon, Release::kByOtherByte, Release::kByHangUp}) {
    SCOPED_TRACE(static_cast<int>(release));
    UartReset();
    ComReset();
    OpenOnMemoryLine(1);
    Receive(1, std::string(1, char(kXoff)));
    ASSERT_TRUE(ComDriver.XoffReceived.load());

    std::atomic<bool> sent{false};
    std::thread writer([&] {
      ComWriteChar('x');
      sent.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(sent.load()) << "output held";
    EXPECT_EQ(MemoryLineTake(1), "");
    if (release == Release::kByXon) MemoryLineFeed(1, "\x11", 1);
    if (release == Release::kByOtherByte) MemoryLineFeed(1, "q", 1);
    if (release == Release::kByHangUp) MemoryLineHangUp(1);
    writer.join();
    EXPECT_TRUE(sent.load());
    if (release != Release::kByHangUp) {
      EXPECT_EQ(MemoryLineTake(1), "x");
      EXPECT_EQ(ReadRing(), release == Release::kByOtherByte ? "q" : "");
    }
    ComClose();
  }
}

// A caller who sends XOFF and nothing more holds the output no longer than
// the caller's time lasts, and no longer than the inactivity limit of three
// minutes; then the XOFF is forgotten and the byte goes out.
TEST_F(SerialTest, XoffWithoutXonHoldsNoLongerThanTheTimeLeftOrTheInactivityLimit) {
  struct Case {
    const char* what;
    int16_t time_limit;  // minutes
    int start_second;    // the door started at 11:59:ss, the clock shows 12:00:00
    int least_ticks;     // the hold's length
    int most_ticks;
  };
  constexpr Case kCases[] = {
      {"plenty of time: the inactivity limit", 60, 0, 3277, 3300},
      {"the last 30 seconds of the caller's time", 1, 30, 540, 560},
      {"no time left", 0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    UartReset();
    ComReset();
    ClockSetTimeOfDay(12, 0, 0);
    DoorSession.StartHour = 11;
    DoorSession.StartMinute = 59;
    DoorSession.StartSecond = static_cast<uint16_t>(c.start_second);
    DoorSession.TimeLimit = c.time_limit;
    OpenOnMemoryLine(1);
    MemoryLineTake(1);
    Receive(1, std::string(1, char(kXoff)));
    ASSERT_TRUE(ComDriver.XoffReceived.load());
    uint16_t start = ClockTicks();
    ComWriteChar('x');
    int spent = static_cast<uint16_t>(ClockTicks() - start);
    EXPECT_GE(spent, c.least_ticks);
    EXPECT_LE(spent, c.most_ticks);
    EXPECT_FALSE(ComDriver.XoffReceived.load()) << "the XOFF is forgotten";
    ComWriteChar('y');  // no second hold
    EXPECT_EQ(static_cast<uint16_t>(ClockTicks() - start), spent);
    EXPECT_EQ(MemoryLineTake(1), "xy");
    Receive(1, std::string(1, char(kXoff)));
    EXPECT_TRUE(ComDriver.XoffReceived.load()) << "a new XOFF counts again";
    ComClose();
  }
}

TEST_F(SerialTest, ByteWithoutCtsIsDroppedAfterTheBudget) {
  OpenOnMemoryLine(1);
  MemoryLineTake(1);
  MemoryLineSetCts(1, false);
  uint16_t start = ClockTicks();
  ComWriteChar('x');
  uint16_t spent = static_cast<uint16_t>(ClockTicks() - start);
  EXPECT_GE(spent, 2160);
  EXPECT_LT(spent, 2200);
  EXPECT_EQ(MemoryLineTake(1), "");
  MemoryLineSetCts(1, true);
  ComWriteChar('y');
  EXPECT_EQ(MemoryLineTake(1), "y");
}

TEST_F(SerialTest, ByteIsDroppedWhenTheLineDoesNotDrainWithinTheBudget) {
  OpenOnMemoryLine(1);
  MemoryLineTake(1);
  MemoryLineSetDrains(1, false);
  // Fill the transmit buffer; from then on the transmitter shows busy.
  int accepted = 0;
  while (PortIn(0x3FD) & 0x20) {
    ComWriteChar(static_cast<uint8_t>('a' + accepted % 26));
    ++accepted;
    ASSERT_LT(accepted, 1 << 20);
  }
  uint16_t start = ClockTicks();
  ComWriteChar('!');
  uint16_t spent = static_cast<uint16_t>(ClockTicks() - start);
  EXPECT_GE(spent, 2160);
  EXPECT_LT(spent, 2200);
  MemoryLineSetDrains(1, true);
  std::string out = MemoryLineTake(1);
  EXPECT_EQ(static_cast<int>(out.size()), accepted);
  EXPECT_EQ(out.find('!'), std::string::npos);
  EXPECT_TRUE(PortIn(0x3FD) & 0x20);
}

// A caller who stops reading, or a modem that keeps CTS down, costs the door
// one budget, not one per byte: otherwise a screen of a few thousand bytes
// would hold the node for days and the visit's limits would never be checked.
TEST_F(SerialTest, AStalledLineCostsOneBudgetUntilAByteGoesOutAgain) {
  struct Case {
    const char* name;
    void (*stall)();
    void (*release)();
  };
  const Case kCases[] = {
      {"the line does not drain",
       [] {
         MemoryLineSetDrains(1, false);
         while (PortIn(0x3FD) & 0x20) PortOut(0x3F8, 'f');
       },
       [] {
         MemoryLineSetDrains(1, true);
         MemoryLineTake(1);
       }},
      {"CTS stays down", [] { MemoryLineSetCts(1, false); }, [] { MemoryLineSetCts(1, true); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    UartReset();
    ComReset();
    ClockSetManual(true);
    OpenOnMemoryLine(1);
    MemoryLineTake(1);
    c.stall();
    uint16_t start = ClockTicks();
    ComWriteChar('!');
    uint16_t first = static_cast<uint16_t>(ClockTicks() - start);
    EXPECT_GE(first, 2160);
    EXPECT_LT(first, 2200);
    start = ClockTicks();
    ComWriteText(Text("a whole screen that nobody takes"));
    for (int i = 0; i < 100; ++i) ComWriteChar('x');
    EXPECT_EQ(static_cast<uint16_t>(ClockTicks() - start), 0) << "later bytes do not wait";
    c.release();
    ComWriteText(Text("ok"));
    ComWriteChar('!');
    EXPECT_EQ(MemoryLineTake(1), "ok!") << "output goes on once the line takes bytes again";
    c.stall();
    start = ClockTicks();
    ComWriteChar('?');
    EXPECT_GE(static_cast<uint16_t>(ClockTicks() - start), 2160) << "a new stall waits again";
    ComClose();
  }
}

TEST_F(SerialTest, EmptyRingGives255AndLeavesTheIndices) {
  OpenOnMemoryLine(1);
  EXPECT_FALSE(ComCharWaiting());
  EXPECT_EQ(ComReadChar(), 255);
  EXPECT_EQ(ComDriver.RingHead.load(), 0);
  EXPECT_EQ(ComDriver.RingTail.load(), 0);
}

TEST_F(SerialTest, BothIndicesWrapFrom1023To0) {
  OpenOnMemoryLine(1);
  std::string filler(1023, 'f');
  Receive(1, filler);
  EXPECT_EQ(ReadRing(), filler);
  EXPECT_EQ(ComDriver.RingHead.load(), 1023);
  EXPECT_EQ(ComDriver.RingTail.load(), 1023);

  Receive(1, "x");
  EXPECT_EQ(ComDriver.RingTail.load(), 0);
  Receive(1, "yz");
  EXPECT_EQ(ComDriver.RingTail.load(), 2);
  EXPECT_EQ(ComReadChar(), 'x');
  EXPECT_EQ(ComDriver.RingHead.load(), 0);
  EXPECT_EQ(ReadRing(), "yz");
  EXPECT_EQ(ComDriver.RingHead.load(), 2);
}

TEST_F(SerialTest, FullRingKeepsThe1023UnreadBytesAndDropsNewerOnes) {
  OpenOnMemoryLine(1);
  std::string sent;
  for (int i = 0; i < 1500; ++i) {
    char c = static_cast<char>(32 + i % 90);  // no XON or XOFF among them
    sent.push_back(c);
  }
  Receive(1, sent);
  std::string got = ReadRing();
  EXPECT_EQ(got, sent.substr(0, 1023));
  Receive(1, "after");
  EXPECT_EQ(ReadRing(), "after") << "room again once read";
}

TEST_F(SerialTest, TextGoesOutInOrderOnlyOnAnOpenPort) {
  UartAttachMemoryLine(1);
  ComWriteText("closed");
  ComWriteChar('c');
  EXPECT_EQ(MemoryLineTake(1), "");
  EXPECT_FALSE(ComCarrier()) << "no port, no carrier";

  ComOpen(1);
  ComWriteText(Text("Hello\r\n") + Text::Char(0) + Text::Char(255) + Text::Char(0x1B) + "[0m");
  EXPECT_EQ(MemoryLineTake(1), std::string("Hello\r\n\0\xFF\x1B[0m", 13));
}

// Queued bytes reach the UART only when something looks at the line, and
// then ahead of everything sent after them, whatever sends it.
TEST_F(SerialTest, QueuedBytesKeepTheirPlaceAmongEveryOtherOutput) {
  auto queue = [](const std::string& bytes) {
    ComQueueBytes(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  };
  // What the caller got once the door's hooks ran, as at every wait.
  auto sent = [] {
    IdleFlush();
    return MemoryLineTake(1);
  };
  OpenOnMemoryLine(1);
  sent();

  queue("ab");
  ComWriteChar('c');
  queue("de");
  ComWriteText("f");
  queue("g");
  EXPECT_EQ(sent(), "abcdefg");

  // Nothing reaches the line until the door waits; the wait sends it all.
  uint64_t writes = UartLineWriteCalls(1);
  for (int i = 0; i < 20; ++i) queue("row of a screen\r\n");
  EXPECT_EQ(UartLineWriteCalls(1), writes) << "queued bytes went out before the wait";
  IdleWait(0);
  EXPECT_EQ(UartLineWriteCalls(1), writes + 1) << "a screen of pieces, one write";
  // Before the sysop's program runs, and at the end, the hooks run without
  // a wait: it all goes out too.
  queue("before the shell");
  IdleFlush();
  EXPECT_EQ(UartLineWriteCalls(1), writes + 2);

  // A queue that fills goes out first; a piece larger than the queue goes
  // out whole, behind it.
  std::string expected = sent();
  expected.clear();
  std::string big(10000, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  for (int i = 0; i < 300; ++i) {
    queue(std::to_string(i) + ",");
    expected += std::to_string(i) + ",";
  }
  queue(big);
  queue("end");
  expected += big + "end";
  EXPECT_EQ(sent(), expected);

  // Closing sends what is queued before the port is given back; a closed
  // port queues nothing.
  queue("bye");
  ComClose();
  queue("after");
  EXPECT_EQ(sent(), "bye");
}

// What sending leaves behind: the bytes the caller got, the line's write
// calls, the time the waits took and the UART's registers.
struct TransmitOutcome {
  std::string sent;
  uint64_t writes;
  int ticks;
  uint8_t mcr, iir, lsr, msr;
  uint16_t divisor;
  bool operator==(const TransmitOutcome&) const = default;
};

// A text leaves the same behind as its bytes sent one at a time, in every
// state the UART and the line can be in when it starts.
TEST_F(SerialTest, TextLeavesWhatItsBytesOneByOneLeave) {
  struct Case {
    const char* name;
    void (*prepare)();
    int length;
  };
  // Fills the transmit buffer to n bytes short of full through the data
  // register.
  static void (*const fill_to)(int) = [](int n) {
    for (int i = 0; i < 32768 - n; ++i) PortOut(0x3F8, 'f');
  };
  const Case kCases[] = {
      {"empty buffer", [] {}, 255},
      {"the buffer fills and the line drains", [] { fill_to(100); }, 255},
      {"the buffer fills and the line does not drain",
       [] {
         MemoryLineSetDrains(1, false);
         fill_to(3);
       },
       6},
      {"CTS down", [] { MemoryLineSetCts(1, false); }, 2},
      {"CTS down without CTS flow control",
       [] {
         MemoryLineSetCts(1, false);
         ComDriver.CtsFlowControl = false;
       },
       40},
      {"CTS changed before (its change bit set)",
       [] {
         MemoryLineSetCts(1, false);
         MemoryLineSetCts(1, true);
       },
       40},
      {"transmit interrupt enabled and served",
       [] {
         PortOut(0x3F9, 0x03);
         (void)PortIn(0x3FA);  // the transmitter-empty interrupt is taken
       },
       40},
      {"divisor latch open", [] { PortOut(0x3FB, PortIn(0x3FB) | 0x80); }, 3},
      {"modem control lowered", [] { PortOut(0x3FC, 0x00); }, 40},
      {"no carrier", [] { MemoryLineHangUp(1); }, 40},
      {"XOFF held and no carrier",
       [] {
         Receive(1, std::string(1, char(kXoff)));
         MemoryLineHangUp(1);
       },
       40},
  };
  Text text;
  for (int i = 0; i < Text::kMax; ++i) text.Push(static_cast<uint8_t>(i));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TransmitOutcome outcome[2];
    for (int whole = 0; whole < 2; ++whole) {
      UartReset();
      ComReset();
      ClockSetManual(true);  // the clock back to 0: the same tick phase for both
      OpenOnMemoryLine(1);
      MemoryLineTake(1);
      c.prepare();
      uint64_t writes = UartLineWriteCalls(1);
      uint16_t start = ClockTicks();
      Text part = text.Left(c.length);
      if (whole) {
        ComWriteText(part);
      } else {
        for (int i = 0; i < part.size(); ++i) ComWriteChar(part[i]);
      }
      TransmitOutcome& o = outcome[whole];
      o.ticks = static_cast<uint16_t>(ClockTicks() - start);
      o.writes = UartLineWriteCalls(1) - writes;
      o.mcr = PortIn(0x3FC);
      o.iir = PortIn(0x3FA);
      o.lsr = PortIn(0x3FD);
      o.msr = PortIn(0x3FE);
      PortOut(0x3FB, PortIn(0x3FB) & 0x7F);
      o.divisor = ReadDivisor(0x3F8);
      MemoryLineSetDrains(1, true);
      o.sent = MemoryLineTake(1);
      ComClose();
    }
    EXPECT_TRUE(outcome[0] == outcome[1])
        << "one by one: " << outcome[0].sent.size() << " bytes, " << outcome[0].writes
        << " writes, " << outcome[0].ticks << " ticks, MCR " << int(outcome[0].mcr) << " IIR "
        << int(outcome[0].iir) << " LSR " << int(outcome[0].lsr) << " MSR " << int(outcome[0].msr)
        << " divisor " << outcome[0].divisor << "\n as a text: " << outcome[1].sent.size()
        << " bytes, " << outcome[1].writes << " writes, " << outcome[1].ticks << " ticks, MCR "
        << int(outcome[1].mcr) << " IIR " << int(outcome[1].iir) << " LSR " << int(outcome[1].lsr)
        << " MSR " << int(outcome[1].msr) << " divisor " << outcome[1].divisor;
  }
}

TEST_F(SerialTest, EveryByteRaisesDtrRtsAndOut2Again) {
  OpenOnMemoryLine(1);
  PortOut(0x3FC, 0x00);
  ComWriteChar('x');
  EXPECT_EQ(PortIn(0x3FC), 0x0B);
  EXPECT_EQ(MemoryLineTake(1), "x");
}

TEST_F(SerialTest, CarrierFollowsTheLine) {
  OpenOnMemoryLine(1);
  EXPECT_TRUE(ComCarrier());
  MemoryLineHangUp(1);
  EXPECT_FALSE(ComCarrier());
  ComWriteText("into the void");  // never waits on a dead line
  EXPECT_EQ(MemoryLineTake(1), "");
}

}  // namespace
