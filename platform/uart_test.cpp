// The UART model at the register level: divisor latch, interrupt
// identification with the FIFO, line and modem status, the interrupt
// controllers' masks and in-service registers, what gates an interrupt, and
// the parsing of line settings.
#include "platform/uart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/model_reset.h"

namespace {

constexpr uint16_t kBase = 0x3F8;  // COM1
constexpr uint16_t kIer = kBase + 1, kIir = kBase + 2, kLcr = kBase + 3, kMcr = kBase + 4,
                   kLsr = kBase + 5, kMsr = kBase + 6, kScr = kBase + 7;

// A vector that counts its calls and drains the UART as a handler must.
int HandlerCalls = 0;
std::string HandlerBytes;
void CountingHandler() {
  ++HandlerCalls;
  while (PortIn(kLsr) & 0x01) HandlerBytes.push_back(static_cast<char>(PortIn(kBase)));
  PortOut(0x20, 0x20);
}

// A vector that takes nothing and ends nothing.
void IdleHandler() { ++HandlerCalls; }

// COM1 on a memory line, everything else at power-on.
class UartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPlatformModels();
    UartAttachMemoryLine(1);
    HandlerCalls = 0;
    HandlerBytes.clear();
  }
  void TearDown() override { ResetPlatformModels(); }
  // Gates opened as the serial driver opens them for IRQ 4.
  static void OpenGates() {
    VectorSet(0x0C, CountingHandler);
    PortOut(kMcr, 0x0B);
    PortOut(kIer, 0x01);
    PortOut(0x21, PortIn(0x21) & ~0x10);
  }
  static void Feed(const std::string& bytes) {
    MemoryLineFeed(1, bytes.data(), static_cast<int>(bytes.size()));
  }
};

TEST_F(UartTest, PowerOnState) {
  EXPECT_EQ(PortIn(0x21), 0xFB) << "all masked but the cascade input";
  EXPECT_EQ(PortIn(0xA1), 0xFF);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(VectorGet(static_cast<uint8_t>(v)), nullptr);
  EXPECT_EQ(PortIn(kIer), 0);
  EXPECT_EQ(PortIn(kMcr), 0);
  EXPECT_EQ(PortIn(kIir), 0x01) << "no interrupt pending, FIFO off";
  EXPECT_EQ(PortIn(kLsr), 0x60) << "transmitter empty";
  EXPECT_EQ(PortIn(kMsr) & 0xF0, 0xB0) << "CTS, DSR and carrier up on the line";
  EXPECT_EQ(PortIn(0x1234), 0xFF) << "nothing at that port";
}

TEST_F(UartTest, DivisorLatchSharesTheFirstTwoRegisters) {
  PortOut(kIer, 0x05);
  PortOut(kLcr, 0x83);
  PortOut(kBase, 0x30);
  PortOut(kIer, 0x01);
  EXPECT_EQ(PortIn(kBase), 0x30);
  EXPECT_EQ(PortIn(kIer), 0x01);
  PortOut(kLcr, 0x03);
  EXPECT_EQ(PortIn(kIer), 0x05) << "interrupt enable untouched by the latch";
  PortOut(kScr, 0x5A);
  EXPECT_EQ(PortIn(kScr), 0x5A);
  EXPECT_EQ(PortIn(kLcr), 0x03);
}

TEST_F(UartTest, ReceivedBytesShowInLineStatusAndInterruptIdentification) {
  PortOut(kIer, 0x01);
  Feed("ab");
  UartDeliverPending();  // nothing hooked: the bytes wait in the UART
  EXPECT_EQ(PortIn(kLsr) & 0x01, 0x01);
  EXPECT_EQ(PortIn(kIir), 0x04) << "received data, no FIFO";
  PortOut(kIir, 0xC1);  // FIFO on, trigger 14: two bytes are a time-out
  EXPECT_EQ(PortIn(kIir), 0xCC);
  PortOut(kIir, 0x01);  // trigger 1
  EXPECT_EQ(PortIn(kIir), 0xC4);
  EXPECT_EQ(PortIn(kBase), 'a');
  EXPECT_EQ(PortIn(kBase), 'b');
  EXPECT_EQ(PortIn(kLsr) & 0x01, 0);
  EXPECT_EQ(PortIn(kIir), 0xC1);
  PortOut(kIir, 0x00);
  EXPECT_EQ(PortIn(kIir), 0x01) << "FIFO off";
}

TEST_F(UartTest, ModemStatusChangeBitsClearOnRead) {
  PortIn(kMsr);
  MemoryLineSetCts(1, false);
  EXPECT_EQ(PortIn(kMsr), 0xA1) << "DSR and DCD up, CTS changed";
  EXPECT_EQ(PortIn(kMsr), 0xA0);
  MemoryLineHangUp(1);
  EXPECT_EQ(PortIn(kMsr), 0x28) << "carrier changed and down";
  EXPECT_EQ(PortIn(kMsr), 0x20);
}

// What a case leaves closed on the way of the interrupt.
enum class Gate { kNone, kReceiveDisabled, kOut2Low, kMasked, kNoVector, kInService, kCpuOff };

TEST_F(UartTest, InterruptGetsThroughOnlyWithEveryGateOpen) {
  constexpr Gate kCases[] = {Gate::kNone,    Gate::kReceiveDisabled, Gate::kOut2Low,
                             Gate::kMasked,  Gate::kNoVector,        Gate::kInService,
                             Gate::kCpuOff};
  for (Gate gate : kCases) {
    SCOPED_TRACE(static_cast<int>(gate));
    UartReset();
    UartAttachMemoryLine(1);
    HandlerCalls = 0;
    HandlerBytes.clear();
    OpenGates();
    if (gate == Gate::kReceiveDisabled) PortOut(kIer, 0x00);
    if (gate == Gate::kOut2Low) PortOut(kMcr, 0x03);
    if (gate == Gate::kMasked) PortOut(0x21, 0xFF);
    if (gate == Gate::kNoVector) VectorSet(0x0C, nullptr);
    if (gate == Gate::kInService) {
      VectorSet(0x0C, IdleHandler);  // takes the interrupt but never ends it
      Feed("x");
      UartDeliverPending();
      PortIn(kBase);
      VectorSet(0x0C, CountingHandler);
      HandlerCalls = 0;
    }
    if (gate == Gate::kCpuOff) CpuDisableInterrupts();
    Feed("k");
    int taken = UartDeliverPending();
    if (gate == Gate::kCpuOff) CpuEnableInterrupts();
    bool open = gate == Gate::kNone;
    EXPECT_EQ(taken, open ? 1 : 0);
    EXPECT_EQ(HandlerCalls, open ? 1 : 0);
    // Once the gate opens, the waiting byte comes at the next delivery.
    OpenGates();
    if (gate == Gate::kInService) PortOut(0x20, 0x20);
    UartDeliverPending();
    EXPECT_EQ(HandlerBytes, "k");
  }
}

TEST_F(UartTest, ControllersReportInServiceAndEndOfInterruptClearsIt) {
  UartWireIrq(1, 10);
  VectorSet(0x72, IdleHandler);
  PortOut(kMcr, 0x08);
  PortOut(kIer, 0x01);
  PortOut(0xA1, 0xFB);
  Feed("x");
  UartDeliverPending();
  EXPECT_EQ(HandlerCalls, 1);
  PortOut(0x20, 0x0B);  // read the in-service registers
  PortOut(0xA0, 0x0B);
  EXPECT_EQ(PortIn(0x20), 0x04) << "cascade input in service";
  EXPECT_EQ(PortIn(0xA0), 0x04) << "IRQ 10 in service";
  PortOut(0xA0, 0x20);
  EXPECT_EQ(PortIn(0xA0), 0x00);
  EXPECT_EQ(PortIn(0x20), 0x04) << "the first controller still waits for its end";
  PortOut(0x20, 0x20);
  EXPECT_EQ(PortIn(0x20), 0x00);
  PortOut(0x20, 0x0A);  // back to the request registers: the byte still asks
  PortOut(0xA0, 0x0A);
  EXPECT_EQ(PortIn(0x20), 0x04);
  EXPECT_EQ(PortIn(0xA0) & 0x04, 0x04);
}

TEST_F(UartTest, HandlerRunsAgainForBytesItLeftBehind) {
  // A handler that takes one byte per interrupt, as the driver's does after
  // XON or XOFF, still sees every byte.
  OpenGates();
  VectorSet(0x0C, [] {
    HandlerBytes.push_back(static_cast<char>(PortIn(kBase)));
    PortOut(0x20, 0x20);
  });
  Feed("one by one");
  EXPECT_EQ(UartDeliverPending(), 10);
  EXPECT_EQ(HandlerBytes, "one by one");
}

TEST_F(UartTest, TransmitBufferGoesOutWhenFlushedAndShowsBusyWhenFull) {
  for (char c : std::string("batch")) PortOut(kBase, static_cast<uint8_t>(c));
  uint64_t before = UartLineWriteCalls(1);
  UartFlushTransmit();
  EXPECT_EQ(UartLineWriteCalls(1), before + 1) << "one write for the whole batch";
  EXPECT_EQ(MemoryLineTake(1), "batch");

  MemoryLineSetDrains(1, false);
  int written = 0;
  while (PortIn(kLsr) & 0x20) {
    PortOut(kBase, 'z');
    ASSERT_LT(++written, 1 << 20);
  }
  EXPECT_EQ(PortIn(kLsr) & 0x60, 0) << "holding register and transmitter busy";
  MemoryLineSetDrains(1, true);
  EXPECT_EQ(static_cast<int>(MemoryLineTake(1).size()), written);
  EXPECT_EQ(PortIn(kLsr) & 0x60, 0x60);
}

TEST_F(UartTest, PortWithoutALineHasNoCarrierButNeverStallsOutput) {
  UartReset();
  EXPECT_EQ(PortIn(kMsr) & 0xF0, 0x30) << "CTS and DSR, no carrier";
  EXPECT_EQ(PortIn(kLsr) & 0x60, 0x60);
  PortOut(kBase, 'x');
  EXPECT_EQ(PortIn(kLsr) & 0x60, 0x60);
}

TEST_F(UartTest, MalformedOrUnavailableLineSettingsAreRefusedWithAReason) {
  const char* kCases[] = {
      "",
      "bogus",
      "stdio2",
      "fd:",
      "fd:abc",
      "fd:-1",
      "fd:99999",
      "telnet-fd:99999",
      "listen:127.0.0.1",
      "listen:127.0.0.1:0",
      "listen:127.0.0.1:70000",
      "telnet-listen:127.0.0.1:port",
      "connect:127.0.0.1:1",
      "/nonexistent/ttyS0",
      "/dev/null",
  };
  for (const char* setting : kCases) {
    std::string error;
    EXPECT_FALSE(UartAttachLine(2, setting, &error)) << setting;
    EXPECT_FALSE(error.empty()) << setting;
    EXPECT_EQ(PortIn(0x2FE) & 0x80, 0) << setting << ": no carrier";
  }
  std::string error;
  EXPECT_FALSE(UartAttachLine(5, "stdio", &error));
}

TEST_F(UartTest, EnvironmentSettingsAreCheckedOnceAndNamedInTheMessage) {
  UartReset();
  setenv("DOOR_COM3", "telnet-lisen:127.0.0.1:2323", 1);
  std::string error;
  EXPECT_FALSE(UartAttachLinesFromEnvironment(&error));
  EXPECT_EQ(error.rfind("DOOR_COM3=telnet-lisen:127.0.0.1:2323: unknown line", 0), 0u) << error;
  std::string again;
  EXPECT_FALSE(UartAttachLinesFromEnvironment(&again));
  EXPECT_EQ(again, error);
  unsetenv("DOOR_COM3");
  EXPECT_TRUE(UartStdioIsCallerLine(1)) << "unset means stdio";
  EXPECT_FALSE(UartStdioIsCallerLine(3));
  EXPECT_FALSE(UartStdioIsCallerLine()) << "no stdio line named or open";
  UartReset();
  ASSERT_TRUE(UartAttachLine(2, "stdio", &error));
  EXPECT_TRUE(UartStdioIsCallerLine());
  EXPECT_TRUE(UartStdioIsCallerLine(2));
  EXPECT_FALSE(UartStdioIsCallerLine(1));
}

}  // namespace
