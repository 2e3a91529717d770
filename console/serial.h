// The interrupt-driven serial port driver: takes one COM port over for the
// visit, hooks its interrupt, collects received bytes in a 1024-byte ring,
// sends by polling with CTS and XON/XOFF flow control, reports carrier, and
// at the end gives the interrupt back with DTR left raised so the BBS keeps
// the call. It programs the UART model of platform/ and nothing else.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/text.h"
#include "platform/uart.h"

constexpr int kRingSize = 1024;

struct ComDriverState {
  bool PortOpen = false;
  uint16_t UartBase = 0;
  uint8_t IrqVector = 0;
  uint8_t PicMaskBit = 0;
  uint16_t PicBase = 0;
  bool SlavePic = false;
  InterruptVector SavedVector = nullptr;
  uint8_t ReceiveRing[kRingSize] = {};
  std::atomic<uint16_t> RingHead{0};  // written by the reader only
  std::atomic<uint16_t> RingTail{0};  // written by the interrupt handler only
  bool CtsFlowControl = true;
  bool XonXoffFlowControl = true;
  std::atomic<bool> XoffReceived{false};
  // A byte was dropped after waiting its whole budget (CTS or the line kept
  // it) and no byte has gone out since: later bytes are dropped at once
  // instead of each waiting the budget again.
  bool TransmitStalled = false;
};

extern ComDriverState ComDriver;

void ComOpen(int16_t port);
void ComConfigure(int32_t speed, int16_t data_bits, int16_t parity, int16_t stop_bits);
void ComSetSpeed(int32_t speed);
void ComSetLineFormat(int16_t data_bits, int16_t parity, int16_t stop_bits);
void ComSetFifo(int16_t level);
void ComClose();
bool ComCharWaiting();
uint8_t ComReadChar();
bool ComCarrier();
void ComWriteText(const Text& text);
// The same for n bytes.
void ComWriteBytes(const uint8_t* bytes, int count);
// Queues the bytes for the caller: they go out as ComWriteBytes sends
// them, in order with everything else the driver sends, before its next
// other output or setting, when the queue is full, and when the door next
// waits (the open port's hook in the idle wait sends them, as IdleFlush
// does). A screen's many small pieces reach the UART in a few string
// outputs.
void ComQueueBytes(const uint8_t* bytes, int count);
// Sends what is queued now.
void ComSendQueued();
void ComWriteChar(uint8_t byte);
void ComReceiveInterrupt();

// Tests: driver state back to its initial values (port closed).
void ComReset();
