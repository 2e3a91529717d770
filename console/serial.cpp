// The interrupt-driven serial port driver. It owns one COM port for the
// visit: the receive interrupt fills a 1024-byte ring, output is sent by
// polling the UART with CTS and XON/XOFF flow control (the door console's
// output is queued first and sent in string outputs when the door next
// waits), and closing hands the interrupt back with DTR still raised so the
// BBS keeps the call.
#include "console/serial.h"

#include <cstring>

#include "door/session.h"
#include "door/status.h"
#include "platform/clock.h"
#include "platform/idle.h"

ComDriverState ComDriver;

namespace {

// UART register offsets from the port's base address.
constexpr uint16_t kRegData = 0;         // receive buffer / transmit holding / divisor low
constexpr uint16_t kRegIntEnable = 1;    // interrupt enable / divisor high
constexpr uint16_t kRegIntId = 2;        // interrupt identification (read), FIFO control (write)
constexpr uint16_t kRegLineControl = 3;
constexpr uint16_t kRegModemControl = 4;
constexpr uint16_t kRegLineStatus = 5;
constexpr uint16_t kRegModemStatus = 6;

// Modem control bits: DTR, RTS and OUT2 (which gates the UART's interrupt line).
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut2 = 0x08;
constexpr uint8_t kMcrRaised = kMcrDtr | kMcrRts | kMcrOut2;

constexpr uint8_t kLcrDivisorLatch = 0x80;
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrTransmitEmpty = 0x20;
constexpr uint8_t kMsrCts = 0x10;
constexpr uint8_t kMsrCarrier = 0x80;

constexpr uint8_t kXon = 17;
constexpr uint8_t kXoff = 19;
constexpr uint8_t kEndOfInterrupt = 0x20;

// Ticks a byte may wait for CTS and the transmitter together (about 119 s).
constexpr int32_t kSendBudgetTicks = 2160;
// Ticks an XOFF may hold the output without an XON or any other byte from
// the caller: the inactivity limit of a key wait (three minutes).
constexpr int32_t kXoffHoldTicks = 3277;

// One row of the port table: where the UART sits and its standard interrupt.
struct ComPortEntry {
  uint16_t base;
  uint8_t vector;
  uint8_t mask_bit;
};

constexpr ComPortEntry kComPorts[4] = {
    {0x3F8, 0x0C, 0x10},
    {0x2F8, 0x0B, 0x08},
    {0x3E8, 0x0C, 0x10},
    {0x2E8, 0x0B, 0x08},
};

// Bytes queued by ComQueueBytes and not yet sent.
constexpr int kQueueSize = 4096;
struct TransmitQueue {
  int count = 0;
  uint8_t bytes[kQueueSize] = {};  // zeros: no start-up work
};
TransmitQueue Queue;

// The next ring position after i.
inline uint16_t RingNext(uint16_t i) { return static_cast<uint16_t>((i + 1) % kRingSize); }

// One turn of a transmit wait: releases the time slice and charges the ticks
// that passed to the budget. False once the budget is used up.
bool SendWaitTurn(int32_t& last_tick, int32_t& budget) {
  // The clock is read only once a byte has to wait: most bytes never do.
  if (last_tick < 0) last_tick = ClockTicks();
  IdleWait();
  uint16_t now = ClockTicks();
  // Counts every tick that passed, also when one wait slept over several.
  budget -= static_cast<uint16_t>(now - static_cast<uint16_t>(last_tick));
  last_tick = now;
  return budget > 0;
}

// Drops the byte that used up its budget and marks the output stalled: a
// caller who stops reading (or a modem that keeps CTS down) then costs one
// budget, not one per byte of every screen that follows, so the door reaches
// its next key wait, where the inactivity and time limits end the visit.
void Stall(ComDriverState& d) { d.TransmitStalled = true; }

}  // namespace

// Takes the port over: hooks its interrupt, raises DTR, RTS and OUT2 and
// turns on the receive FIFO.
void ComOpen(int16_t port) {
  ComDriverState& d = ComDriver;
  if (d.PortOpen || port < 1 || port > 4) return;
  int irq = DoorSession.NonstandardIrq;
  if (irq < 0 || irq > 15) irq = 0;  // not a line a PC has: use the standard one
  if (irq > 7) {
    d.SlavePic = true;
    d.PicBase = 0xA0;
  } else {
    d.SlavePic = false;
    d.PicBase = 0x20;
  }
  const ComPortEntry& entry = kComPorts[port - 1];
  d.UartBase = entry.base;
  if (irq == 0) {
    d.IrqVector = entry.vector;
    d.PicMaskBit = entry.mask_bit;
  } else {
    d.IrqVector = static_cast<uint8_t>(irq > 7 ? irq + 0x68 : irq + 8);
    d.PicMaskBit = static_cast<uint8_t>(1 << (irq % 8));
  }

  // Whatever the UART held from before is read and forgotten.
  (void)PortIn(d.UartBase + kRegData);
  (void)PortIn(d.UartBase + kRegIntId);

  CpuDisableInterrupts();
  d.SavedVector = VectorGet(d.IrqVector);
  VectorSet(d.IrqVector, ComReceiveInterrupt);
  d.RingHead.store(0);
  d.RingTail.store(0);
  PortOut(d.UartBase + kRegModemControl, PortIn(d.UartBase + kRegModemControl) | kMcrRaised);
  PortOut(d.UartBase + kRegIntEnable, 0x01);
  PortOut(d.PicBase + 1, PortIn(d.PicBase + 1) & static_cast<uint8_t>(~d.PicMaskBit));
  CpuEnableInterrupts();

  ComSetFifo(14);
  d.PortOpen = true;
  d.TransmitStalled = false;
  Queue.count = 0;
  // What the console queues goes to the UART whenever the door waits,
  // before the UART writes out.
  IdleAddBeforeSleep(kIdleHandOver, ComSendQueued);
}

// Speed and line format together, on an open port only.
void ComConfigure(int32_t speed, int16_t data_bits, int16_t parity, int16_t stop_bits) {
  if (!ComDriver.PortOpen) return;
  ComSetSpeed(speed);
  ComSetLineFormat(data_bits, parity, stop_bits);
}

// Programs the divisor latch for the speed; 0 leaves the divisor alone.
void ComSetSpeed(int32_t speed) {
  uint16_t base = ComDriver.UartBase;
  if (speed == 0 || base == 0) return;
  ComSendQueued();
  uint16_t divisor = static_cast<uint16_t>(115200 / speed);
  CpuDisableInterrupts();
  uint8_t lcr = PortIn(base + kRegLineControl);
  PortOut(base + kRegLineControl, lcr | kLcrDivisorLatch);
  PortOut(base + kRegData, static_cast<uint8_t>(divisor & 0xFF));
  PortOut(base + kRegIntEnable, static_cast<uint8_t>(divisor >> 8));
  PortOut(base + kRegLineControl, lcr);
  CpuEnableInterrupts();
}

// Writes the line control register for data bits, parity and stop bits.
void ComSetLineFormat(int16_t data_bits, int16_t parity, int16_t stop_bits) {
  uint16_t base = ComDriver.UartBase;
  if (parity < 0 || parity > 2 || data_bits < 5 || data_bits > 8 || stop_bits < 1 ||
      stop_bits > 2 || base == 0)
    return;
  ComSendQueued();
  uint8_t lcr = static_cast<uint8_t>(data_bits - 5);
  if (stop_bits == 2) lcr |= 0x04;
  if (parity == 2) lcr |= 0x08;
  if (parity == 1) lcr |= 0x18;
  CpuDisableInterrupts();
  PortOut(base + kRegLineControl, lcr);
  CpuEnableInterrupts();
}

// Turns the FIFOs on at a receive trigger level of 1, 4, 8 or 14 bytes, or
// off for any other level. The FIFOs are not cleared.
void ComSetFifo(int16_t level) {
  uint16_t base = ComDriver.UartBase;
  if (base == 0) return;
  uint8_t fcr = 0x00;
  switch (level) {
    case 1: fcr = 0x01; break;
    case 4: fcr = 0x41; break;
    case 8: fcr = 0x81; break;
    case 14: fcr = 0xC1; break;
    default: fcr = 0x00; break;
  }
  PortOut(base + kRegIntId, fcr);
}

// Gives the port back: FIFO off, interrupt masked and unhooked, OUT2 and RTS
// lowered, DTR left up so the modem keeps the call.
void ComClose() {
  ComDriverState& d = ComDriver;
  if (!d.PortOpen) return;
  ComSendQueued();
  IdleRemoveBeforeSleep(ComSendQueued);
  d.PortOpen = false;
  ComSetFifo(0);
  CpuDisableInterrupts();
  PortOut(d.PicBase + 1, PortIn(d.PicBase + 1) | d.PicMaskBit);
  PortOut(d.UartBase + kRegIntEnable, 0x00);
  PortOut(d.UartBase + kRegModemControl,
          PortIn(d.UartBase + kRegModemControl) & static_cast<uint8_t>(~kMcrOut2));
  VectorSet(d.IrqVector, d.SavedVector);
  CpuEnableInterrupts();
  PortOut(d.UartBase + kRegModemControl,
          PortIn(d.UartBase + kRegModemControl) & static_cast<uint8_t>(~kMcrRts));
}

// A received byte is waiting in the ring.
bool ComCharWaiting() {
  return ComDriver.RingHead.load(std::memory_order_relaxed) !=
         ComDriver.RingTail.load(std::memory_order_acquire);
}

// The next byte of the ring, or 255 when it is empty.
uint8_t ComReadChar() {
  ComDriverState& d = ComDriver;
  uint16_t head = d.RingHead.load(std::memory_order_relaxed);
  if (head == d.RingTail.load(std::memory_order_acquire)) return 255;
  uint8_t byte = d.ReceiveRing[head];
  d.RingHead.store(RingNext(head), std::memory_order_release);
  return byte;
}

// The modem's data carrier detect. Without an open port there is no line to
// the caller, so there is no carrier either.
bool ComCarrier() {
  if (!ComDriver.PortOpen) return false;
  return (PortIn(ComDriver.UartBase + kRegModemStatus) & kMsrCarrier) != 0;
}

// Sends every byte of the text in order, each as ComWriteChar would: the
// bytes that need no wait go to the UART in one string output, and the first
// byte that would wait (CTS down, XOFF held, transmitter busy) goes through
// ComWriteChar's waiting path before the next string output.
void ComWriteText(const Text& text) {
  ComWriteBytes(reinterpret_cast<const uint8_t*>(text.c_str()), text.size());
}

// The bytes in order, as ComWriteText sends a text.
void ComWriteBytes(const uint8_t* bytes, int count) {
  ComDriverState& d = ComDriver;
  if (Queue.count) ComSendQueued();
  for (int i = 0; i < count && d.PortOpen;) {
    CpuDisableInterrupts();
    // The receive interrupt, the only writer of the XOFF flag, cannot run
    // while interrupts are off, so the flag holds for the whole string.
    bool held = d.XonXoffFlowControl && d.XoffReceived.load();
    int sent = held ? 0 : UartTransmitBurst(d.UartBase, bytes + i, count - i, kMcrRaised,
                                            d.CtsFlowControl);
    CpuEnableInterrupts();
    if (sent > 0) d.TransmitStalled = false;
    i += sent;
    if (i < count) ComWriteChar(bytes[i++]);
  }
}

// Gathers the bytes; the queue goes out first when they do not fit, and
// bytes that fill a queue of their own go out at once.
void ComQueueBytes(const uint8_t* bytes, int count) {
  if (!ComDriver.PortOpen || count <= 0) return;
  if (count > kQueueSize - Queue.count) {
    ComSendQueued();
    if (count >= kQueueSize) return ComWriteBytes(bytes, count);
  }
  std::memcpy(Queue.bytes + Queue.count, bytes, static_cast<size_t>(count));
  Queue.count += count;
}

// The queue is emptied before its bytes are sent: a wait while they go
// out (CTS, XOFF) may ask for the queue again, and finds it sent.
void ComSendQueued() {
  int count = Queue.count;
  if (count == 0) return;
  uint8_t bytes[kQueueSize];
  std::memcpy(bytes, Queue.bytes, static_cast<size_t>(count));
  Queue.count = 0;
  ComWriteBytes(bytes, count);
}

// Sends one byte: waits for CTS, for the caller's XON and for the
// transmitter, and drops the byte when CTS or the transmitter keep it
// waiting past the budget. An XOFF holds the output at most as long as the
// caller's time lasts and as long as the inactivity limit; then it is
// forgotten, so that a caller who stops the output and stays silent cannot
// keep the door from its next key wait, where the watch ends the visit.
void ComWriteChar(uint8_t byte) {
  ComDriverState& d = ComDriver;
  if (!d.PortOpen) return;
  if (Queue.count) ComSendQueued();
  uint16_t base = d.UartBase;
  int32_t last_tick = -1;  // the tick count when the first wait began
  int32_t budget = kSendBudgetTicks;

  PortOut(base + kRegModemControl, PortIn(base + kRegModemControl) | kMcrRaised);

  if (d.CtsFlowControl) {
    while (!(PortIn(base + kRegModemStatus) & kMsrCts))
      if (d.TransmitStalled || !SendWaitTurn(last_tick, budget)) return Stall(d);
  }
  if (d.XonXoffFlowControl) {
    // The caller's XON, any other byte, the loss of carrier, the end of the
    // caller's time or the inactivity limit ends it.
    int32_t hold_tick = -1;
    int32_t hold = kXoffHoldTicks;
    while (d.XoffReceived.load() && (PortIn(base + kRegModemStatus) & kMsrCarrier)) {
      if (MinutesLeft() < 1 || !SendWaitTurn(hold_tick, hold)) {
        d.XoffReceived.store(false);
        break;
      }
    }
  }
  while (!(PortIn(base + kRegLineStatus) & kLsrTransmitEmpty))
    if (d.TransmitStalled || !SendWaitTurn(last_tick, budget)) return Stall(d);

  CpuDisableInterrupts();
  PortOut(base + kRegData, byte);
  CpuEnableInterrupts();
  d.TransmitStalled = false;
}

// The receive interrupt: drains the UART into the ring, noting XON and XOFF,
// and ends the interrupt at the controllers.
void ComReceiveInterrupt() {
  ComDriverState& d = ComDriver;
  uint16_t base = d.UartBase;
  uint8_t iir = PortIn(base + kRegIntId);
  if ((iir & 0x07) == 0x04) {
    do {
      uint8_t byte = PortIn(base + kRegData);
      if (d.XonXoffFlowControl && byte == kXoff) {
        d.XoffReceived.store(true);
        break;
      }
      if (d.XonXoffFlowControl && byte == kXon) {
        d.XoffReceived.store(false);
        break;
      }
      d.XoffReceived.store(false);
      uint16_t tail = d.RingTail.load(std::memory_order_relaxed);
      uint16_t next = RingNext(tail);
      // A full ring keeps the 1023 unread bytes; the newest byte is lost.
      if (next != d.RingHead.load(std::memory_order_acquire)) {
        d.ReceiveRing[tail] = byte;
        d.RingTail.store(next, std::memory_order_release);
      }
    } while (PortIn(base + kRegLineStatus) & kLsrDataReady);
  }
  if (d.SlavePic) PortOut(0xA0, kEndOfInterrupt);
  PortOut(0x20, kEndOfInterrupt);
}

// Tests: the driver back to its power-on state.
void ComReset() {
  ComDriverState& d = ComDriver;
  d.PortOpen = false;
  Queue.count = 0;
  IdleRemoveBeforeSleep(ComSendQueued);
  d.UartBase = 0;
  d.IrqVector = 0;
  d.PicMaskBit = 0;
  d.PicBase = 0;
  d.SlavePic = false;
  d.SavedVector = nullptr;
  for (uint8_t& b : d.ReceiveRing) b = 0;
  d.RingHead.store(0);
  d.RingTail.store(0);
  d.CtsFlowControl = true;
  d.XonXoffFlowControl = true;
  d.XoffReceived.store(false);
  d.TransmitStalled = false;
}
