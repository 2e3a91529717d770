// The PC's serial hardware: 16550 UARTs at the standard port addresses
// (COM1 0x3F8, COM2 0x2F8, COM3 0x3E8, COM4 0x2E8), the two 8259 interrupt
// controllers (0x20/0x21 and 0xA0/0xA1, mask registers and end of
// interrupt), the interrupt vector table and CPU interrupt disable/enable.
// The serial driver programs this model with the register values a real PC
// needs; behind each UART sits a line backend that moves the bytes to a real
// place, chosen by DOOR_COM1 .. DOOR_COM4:
//
//   stdio (default)          standard input and output (usually a pty)
//   fd:N                     inherited descriptor N (socket or tty)
//   telnet-fd:N              the same, speaking telnet
//   telnet-auto-fd:N         the same, speaking telnet once the peer does
//   connect:ADDR:PORT        connect to a port the BBS opened, raw
//   listen:ADDR:PORT         accept one TCP caller, raw
//   telnet-listen:ADDR:PORT  accept one TCP caller, speaking telnet
//   /path                    a serial device through termios
//
// Received bytes raise the UART's receive interrupt, which calls the vector
// the door installed, as the hardware would: a hardware thread (named
// "com-hardware", with every signal blocked, so that signals reach the main
// line) serves the real lines, and memory lines (tests) are served by hand. The interrupt
// is raised again while received bytes wait and the handler takes some. Transmitted bytes go into a
// hardware-like transmit buffer that is written to the line in large writes
// when the door next waits, or when it is full; while the line does not
// drain, the transmitter shows busy.
#pragma once

#include <cstdint>
#include <string>

#include "platform/charset.h"

// I/O port access.
uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

// A string output to the data register of the UART at base, as a polling
// driver sends a text: the modem control bits raise are set first, then for
// each byte, in order, the modem status is read and the byte waits when
// cts_wanted and CTS is down, the line status is read and the byte waits
// while the transmitter is busy, else the byte is written. Every register
// access acts as the same PortIn/PortOut would, all under one hold of the
// model. Stops at the first byte that would wait (the caller waits for it
// its own way); returns the bytes written. Call with interrupts disabled.
int UartTransmitBurst(uint16_t base, const uint8_t* bytes, int count, uint8_t raise,
                      bool cts_wanted);

// CPU interrupt flag. While disabled, no interrupt handler runs (the
// hardware waits to raise it). Calls nest: interrupts come back with the
// enable that matches the first disable, so keep them paired; an enable
// without a disable does nothing.
void CpuDisableInterrupts();
void CpuEnableInterrupts();

// The interrupt vector table (256 entries). A vector is a plain function the
// model calls with interrupts disabled, as the CPU would.
using InterruptVector = void (*)();
InterruptVector VectorGet(uint8_t number);
void VectorSet(uint8_t number, InterruptVector handler);

// Which interrupt line (0-15) the UART of COM port com (1-4) raises: the
// standard line (4 for COM1/COM3, 3 for COM2/COM4) unless rewired, as a
// sysop sets a card's jumper for a nonstandard IRQ.
void UartWireIrq(int com, int irq);

// Attaches the line backends that DOOR_COM1..DOOR_COM4 name (unset: stdio
// for COM1..COM4 alike). A listening port is bound, a connection made and a
// device opened at once; a terminal goes to raw mode and a listening line
// waits for its caller only when its UART is first programmed. Returns
// false and fills error with a one-line reason when a setting is malformed
// or its line cannot be had. Runs once: later calls give the first result.
// Without it, the first access to a UART attaches the lines from the
// environment itself (errors then go to standard error).
bool UartAttachLinesFromEnvironment(std::string* error);
// The caller's character set as DOOR_CHARSET says (read with the lines
// from the environment; cp437 before). A line attached while it is utf-8
// translates from the start; auto leaves the lines as they are until the
// opening has asked the terminal (UartSetLineUtf8).
CallerCharset UartCharsetSetting();
// Tests: the setting as DOOR_CHARSET would give it.
void UartSetCharsetSetting(CallerCharset charset);
// The line of COM port com (1-4) translates: the door's code page 437 bytes
// go out as UTF-8 and the caller's UTF-8 keys come in as code page 437, on
// the door's side of telnet; off, every byte passes as it is.
void UartSetLineUtf8(int com, bool utf8);
bool UartLineUtf8(int com);
// Attaches the visit's line alone: com's line by its setting text (the
// port's DOOR_COMn when is_explicit, else what the drop file implies);
// every other port, and every port when com is not 1-4, has none, so
// nothing the visit does not use is bound, connected or opened. A failure
// fills error with "DOOR_COMn=SETTING: reason" (or "SETTING: reason").
// Runs once, like UartAttachLinesFromEnvironment: when lines were attached
// before (tests), it keeps them and gives that result.
bool UartAttachVisitLine(int com, const char* setting, bool is_explicit, std::string* error);
// While a listening line waits for its caller: called on every turn of
// the wait (about ten a second) on the thread that waits, with no lock of
// the model held, so that it may read the sysop's keys and end the
// program; nullptr for none.
using UartCallerWaitHook = void (*)();
void UartSetCallerWaitHook(UartCallerWaitHook hook);
// What a descriptor inherited from the board is, looked at without
// touching it.
enum UartDescriptorKind : uint8_t {
  kUartDescriptorClosed,    // not open in this process
  kUartDescriptorSocket,
  kUartDescriptorTerminal,
  kUartDescriptorOther,     // a file, a pipe ...
};
UartDescriptorKind UartInspectDescriptor(int fd);
// Judges a DOOR_COMn setting without opening, binding or connecting
// anything: false with the reason when the door surely could not have the
// line (see LineJudgeSetting).
bool UartJudgeLineSetting(const char* setting, std::string* why);
// Attaches one backend by its setting text, replacing the port's line.
bool UartAttachLine(int com, const char* spec, std::string* error);
// Standard input/output is a caller's line, so the sysop console must not
// use it: with com 1-4, that port's line is stdio (set or by default); with
// 0, some port was set to stdio explicitly or a stdio line is open.
bool UartStdioIsCallerLine(int com = 0);

// A function told of the host descriptors of every line just before it
// opens (a listening line's caller, a terminal going raw), so that a sysop
// console on one of them gives it up first (nullptr: none).
void UartSetLineOpeningWatch(void (*watch)(const int* fds, int count));

// The host descriptors of the caller lines, for the sysop console's check
// that it is none of them: every open line's, and those of lines set
// explicitly to anything but stdio (a stdio line counts once it is open;
// before, the console is told whether the door's port uses it). At most
// max of them into fds; returns how many.
int UartCallerDescriptors(int* fds, int max);

// The model's before-sleep hook in the idle wait (added when the model is
// first used, with the lines' source): writes out pending transmit bytes
// (what the line does not take now, the hardware thread writes when it
// drains). A driver that gathers its output before the registers see it
// adds a hook of its own, of an earlier stage, that hands it over.
void UartFlushTransmit();
// The idle wait watches the caller lines' input itself, so that a key that
// arrives while the door sleeps is taken on the door's own thread: the
// poll entries UartWatchInput made (at most room), and which port each is.
struct UartInputWatch {
  int count = 0;
  int com[4] = {};
  uint64_t generation = 0;
};
int UartWatchInput(struct pollfd* fds, int room, UartInputWatch* watch);
// Serves the entries' poll results: arriving bytes raise the receive
// interrupt on the calling thread (a hang-up drops the carrier, and the
// line's wake descriptor tells the door).
void UartServeInput(const struct pollfd* fds, const UartInputWatch& watch);
// Before the door blocks anywhere but the idle wait for longer than a
// moment (a program it runs), the hardware thread takes the lines' input
// back, so that received bytes still raise the interrupt. (What a driver
// gathered is handed over by the idle wait's hooks first: IdleFlush.)
void UartLeaveInputToHardware();
// Descriptor that becomes readable when the model has news for the door
// (a byte arrived, the carrier changed, output drained), or -1.
int UartWakeFd();
// Clears the wake descriptor after a poll saw it readable.
void UartWakeClear();

// SIGHUP (a pty's hang-up, or the board saying the caller is gone): every
// open line loses its carrier, whatever kind it is. Safe in a signal
// handler.
void UartHangUpTerminals();
// The end of the program: each line's last bytes are written out (waiting
// up to two seconds for a slow line), terminals get their mode back, and
// connections this program made or accepted are closed. Inherited
// descriptors stay open for the board. Call IdleFlush first, so that what a
// driver gathered is among the last bytes.
void UartFinish();

// Tests: an in-memory line on COM port com, and the hardware thread run by
// hand so that every case is deterministic.
void UartAttachMemoryLine(int com);
void MemoryLineFeed(int com, const void* bytes, int count);  // from the caller
std::string MemoryLineTake(int com);                          // sent to the caller
void MemoryLineHangUp(int com);                               // carrier drops
void MemoryLineSetCts(int com, bool up);
void MemoryLineSetDrains(int com, bool drains);               // peer reads or not
// Moves bytes that have arrived on memory lines into the UARTs and raises
// their interrupts; returns the number of bytes delivered. UartFlushTransmit
// (the idle wait) does the same, so a door waiting for a key gets it.
int UartDeliverPending();
// Measuring: write() calls a COM port's line has made so far.
uint64_t UartLineWriteCalls(int com);
// Tests: the hardware thread looks at the lines again, as it does on any
// news (nothing else changes).
void UartWakeHardwareThread();
// Tests: everything back to power-on (no lines, vectors empty, standard
// interrupt wiring, every IRQ masked but the cascade input IRQ 2).
void UartReset();
