// The host side of a COM port: the caller's line behind a UART. A line is
// one of the kinds DOOR_COMn names (standard input/output, an inherited
// descriptor, a TCP connection made or accepted, a serial device) or an
// in-memory line for tests. It holds the bytes that arrived from the caller
// and not yet reached the UART, and the bytes the UART sent that are not yet
// written to the host. Used only by the UART model (platform/uart.cpp);
// every function here except LineConfigure and LineWaitForCaller is called
// with the model's lock held.
#pragma once

#include <termios.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/charset.h"

struct telnet_t;

// A fixed-size byte queue (first in, first out). Its N bytes of storage
// are made at the first byte it takes and kept until it goes: the model has
// four lines, and a port the visit never uses costs no memory for them.
// A copy holds only the bytes held, from the front of its storage.
template <int N>
struct ByteQueue {
  int head = 0;   // oldest byte
  int count = 0;  // bytes held
  uint8_t* data = nullptr;

  ByteQueue() {}
  ~ByteQueue() { delete[] data; }
  ByteQueue(const ByteQueue& other) { *this = other; }
  ByteQueue& operator=(const ByteQueue& other) {
    if (this == &other) return *this;
    head = 0;
    count = 0;
    if (other.count == 0) return *this;
    Reserve();
    int first = other.ContiguousCount();
    std::memcpy(data, other.Front(), static_cast<size_t>(first));
    std::memcpy(data + first, other.data, static_cast<size_t>(other.count - first));
    count = other.count;
    return *this;
  }

  int Room() const { return N - count; }
  bool Empty() const { return count == 0; }
  void Clear() { head = count = 0; }
  // Appends one byte; false when full (the byte is not kept).
  bool Push(uint8_t b) {
    if (count == N) return false;
    Reserve();
    data[(head + count) % N] = b;
    ++count;
    return true;
  }
  // Appends up to Room() bytes; returns how many were kept.
  int PushBytes(const uint8_t* bytes, int n) {
    if (n > N - count) n = N - count;
    if (n <= 0) return 0;
    Reserve();
    int tail = (head + count) % N;
    int first = n < N - tail ? n : N - tail;
    std::memcpy(data + tail, bytes, static_cast<size_t>(first));
    std::memcpy(data, bytes + first, static_cast<size_t>(n - first));
    count += n;
    return n;
  }
  // The oldest byte, removed (the queue holds one).
  uint8_t Pop() {
    uint8_t b = data[head];
    head = (head + 1) % N;
    --count;
    return b;
  }
  // Length of the run of held bytes that starts at head without wrapping.
  int ContiguousCount() const { return count < N - head ? count : N - head; }
  const uint8_t* Front() const { return data + head; }
  // Forgets the n oldest bytes.
  void Drop(int n) {
    head = (head + n) % N;
    count -= n;
  }

 private:
  void Reserve() {
    if (!data) data = new uint8_t[N];
  }
};

// Bytes from the caller that wait for the UART (as a modem's buffer would).
constexpr int kLineInputSize = 4096;
// The transmit buffer: bytes on their way to the caller, written out in large
// writes when the door waits or when it is full.
constexpr int kLineOutputSize = 32768;

// What sits behind a COM port.
enum LineKind : uint8_t {
  kLineNone,     // nothing: no carrier, nothing moves
  kLineMemory,   // tests: bytes fed and taken by hand
  kLineStdio,    // standard input and output
  kLineFd,       // an inherited descriptor
  kLineConnect,  // a TCP connection this program makes
  kLineListen,   // a TCP caller this program accepts
  kLineDevice,   // a serial device through termios
};

// The host side of one COM port's line: where its bytes really go (a
// terminal, a socket, a serial device, memory) and the state that takes on
// the host (descriptors, telnet, queues, raw mode to give back).
struct HostLine {
  LineKind kind = kLineNone;
  bool telnet = false;        // speaks telnet (IAC escaped and filtered)
  // Telnet only once the peer shows it speaks it (a socket a board hands
  // over may be raw or telnet): telnet commands arriving are always taken
  // out, but nothing is offered, and IAC is escaped on the way out only
  // after the peer sent a command of its own.
  bool telnet_auto = false;
  bool telnet_spoken = false; // the peer sent a telnet command
  char setting[160] = {};     // the DOOR_COMn text, for messages

  // Life of the line.
  bool opened = false;        // descriptors ready; the hardware thread serves it
  bool connected = false;     // the peer is there (carrier, apart from DCD)

  // Descriptors.
  int in_fd = -1;             // read for bytes from the caller
  int out_fd = -1;            // written with bytes for the caller
  bool own_in = false;        // in_fd was opened here (closed at the end)
  bool own_out = false;
  int listen_fd = -1;         // listening socket until the caller connects
  int inherited_fd = -1;      // fd:N / telnet-fd:N: the descriptor named
  bool socket = false;        // in_fd is a socket (send/recv without blocking)
  bool terminal = false;      // the line is a terminal (raw mode, SIGHUP)
  bool modem_lines = false;   // the terminal reports its modem lines (TIOCMGET)

  // Terminal modes given back at the end.
  int mode_fd[2] = {-1, -1};
  termios saved_mode[2] = {};
  int mode_count = 0;
  // A descriptor whose status flags were changed (made non-blocking).
  int flags_fd = -1;
  int saved_flags = 0;

  // Telnet.
  telnet_t* telnet_state = nullptr;
  bool cr_pending = false;    // the last data byte was CR (drop a NUL or LF after it)
  bool sending_reply = false; // telnet output now comes from the receive side

  // The caller's terminal speaks UTF-8: the door's code page 437 bytes go
  // out as UTF-8 and UTF-8 keys come in as code page 437 bytes, on the
  // door's side of the telnet layer. Off, every byte passes as it is.
  bool utf8 = false;
  Utf8KeyDecoder utf8_keys;   // a key's bytes so far

  // Modem lines as the host reports them.
  bool cts = true;
  bool dsr = true;
  bool dcd = true;
  bool ri = false;

  // Data (the queues follow at the end).
  bool flush_wanted = false;  // the hardware thread writes the rest when it can
  uint64_t write_calls = 0;   // write() calls made (measured by the bench)

  // Memory line.
  std::string memory_in;      // fed, not yet arrived
  std::string memory_out;     // written out to the "caller"
  bool memory_drains = true;

  ByteQueue<kLineInputSize> input;
  ByteQueue<kLineOutputSize> output;
};

// What a descriptor is, looked at without changing it (fcntl and fstat).
enum LineDescriptorKind : uint8_t {
  kLineDescriptorClosed,    // not an open descriptor of this process
  kLineDescriptorSocket,
  kLineDescriptorTerminal,
  kLineDescriptorOther,     // a file, a pipe ...
};
LineDescriptorKind LineInspectDescriptor(int fd);

// Parses a DOOR_COMn text and takes the resources that can be had at once
// (binds a listening port, connects, opens a device). False with a
// one-line reason in error when the text is malformed or fails.
bool LineConfigure(HostLine& line, const char* setting, std::string* error);
// Judges a DOOR_COMn text as LineConfigure would take it, but opens, binds
// and connects nothing: false with the reason in error when the line
// surely cannot be had (a descriptor not open, a device missing, no
// terminal, or one this account may not read and write). A port to
// connect to or listen on is judged only by its form.
bool LineJudgeSetting(const char* setting, std::string* error);
// A listening line's wait for its caller (blocking, without the model's
// lock): the accepted descriptor, or -1 with the reason in error. The wait
// also ends, with no caller, once hung_up() says the board hung up.
int LineWaitForCaller(int listen_fd, const char* setting, bool (*hung_up)(), std::string* error);
// Makes the line ready when its UART is first programmed: a terminal goes
// to raw mode, a listening line takes its caller (caller_fd, from
// LineWaitForCaller) and stops listening, telnet is offered.
bool LineOpen(HostLine& line, int caller_fd, std::string* error);
// Gives everything back: terminal modes and descriptor flags restored,
// descriptors this program opened closed. The line becomes kLineNone.
void LineClose(HostLine& line);

// The host descriptors the line reads and writes, or will once it opens
// (standard input and output for a stdio line, the inherited descriptor):
// at most max of them into fds; returns how many.
int LineDescriptors(const HostLine& line, int* fds, int max);

// Reads what the host has for the line into its input queue without
// blocking. Returns false when the line hung up (end of file, reset, error).
bool LineRead(HostLine& line);
// Writes as much of the output queue as the host takes now. Returns false
// when the line hung up.
bool LineWrite(HostLine& line);
// One byte from the transmit holding register, encoded for the line.
void LineEncode(HostLine& line, uint8_t byte);
// One byte from the caller (after the telnet layer) into the input queue,
// as a code page 437 key when the line speaks UTF-8.
void LineArrive(HostLine& line, uint8_t byte);
// Turns the UTF-8 translation on or off; a key half received is forgotten.
void LineSetUtf8(HostLine& line, bool utf8);
// Room in the output queue for one more byte, however it is encoded.
bool LineCanTakeByte(const HostLine& line);
// How many bytes LineEncodeBytes takes now such that the queue could take
// one more byte before and after each of them (none would find it full).
int LineBulkRoom(const HostLine& line);
// Bytes from the transmit holding register, encoded for the line, as the
// same LineEncode calls would; at most LineBulkRoom of them.
void LineEncodeBytes(HostLine& line, const uint8_t* bytes, int n);
// Reads the modem lines of a terminal that has them; false when unchanged.
bool LineReadModemLines(HostLine& line);
// A serial device follows the UART: speed from the divisor, format from the
// line control register, DTR and RTS from the modem control register.
void LineApplyFormat(HostLine& line, uint16_t divisor, uint8_t lcr);
void LineApplyModemControl(HostLine& line, uint8_t mcr);
// Events the hardware thread polls the line for (input and output may be
// one descriptor).
short LineInputEvents(const HostLine& line);
short LineOutputEvents(const HostLine& line);
