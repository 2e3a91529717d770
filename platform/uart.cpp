// The PC's serial hardware (early stand-in: registers only, no lines yet).
#include "platform/uart.h"

#include <mutex>

namespace {
// Register file of the stand-in.
struct UartStub {
  uint8_t ports[0x400] = {};
  InterruptVector vectors[256] = {};
};
UartStub Stub;
std::recursive_mutex CpuLock;
}  // namespace

// Reads an I/O port.
uint8_t PortIn(uint16_t port) { return Stub.ports[port & 0x3FF]; }
// Writes an I/O port.
void PortOut(uint16_t port, uint8_t value) { Stub.ports[port & 0x3FF] = value; }
// CPU interrupt flag off.
void CpuDisableInterrupts() { CpuLock.lock(); }
// CPU interrupt flag on.
void CpuEnableInterrupts() { CpuLock.unlock(); }
// Reads a vector.
InterruptVector VectorGet(uint8_t number) { return Stub.vectors[number]; }
// Sets a vector.
void VectorSet(uint8_t number, InterruptVector handler) { Stub.vectors[number] = handler; }
// Rewires a UART's interrupt line.
void UartWireIrq(int, int) {}
// Attaches lines from the environment.
bool UartAttachLinesFromEnvironment(std::string*) { return true; }
// Attaches one line.
bool UartAttachLine(int, const char*, std::string*) { return true; }
// Some line uses stdio.
bool UartStdioIsCallerLine() { return true; }
// Writes pending output.
void UartFlushTransmit() {}
// Wake descriptor.
int UartWakeFd() { return -1; }
// Clears the wake descriptor.
void UartWakeClear() {}
// Hang-up of terminal lines.
void UartHangUpTerminals() {}
// In-memory line.
void UartAttachMemoryLine(int) {}
// Bytes from the caller.
void MemoryLineFeed(int, const void*, int) {}
// Bytes sent to the caller.
std::string MemoryLineTake(int) { return std::string(); }
// Carrier drops.
void MemoryLineHangUp(int) {}
// CTS.
void MemoryLineSetCts(int, bool) {}
// Peer reads or not.
void MemoryLineSetDrains(int, bool) {}
// Delivers pending bytes.
int UartDeliverPending() { return 0; }
// Power-on state.
void UartReset() { Stub = UartStub(); }
