// The caller lines behind the COM ports, on Linux: standard input/output,
// inherited descriptors, TCP connections made or accepted, and serial
// devices through termios, each optionally speaking telnet. Reads and writes
// never block: the UART model's hardware thread polls the descriptors, and
// the door's idle wait writes the transmit buffer out in large writes.
#include "platform/line_backend.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <libtelnet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/idle.h"

namespace {

// How often a listening line looks for a pending signal while it waits.
constexpr int kAcceptPollMs = 100;
// How long the end waits for a terminal to send its last bytes.
constexpr int kDrainWaitMs = 1000;

// Telnet options: we echo and suppress go-ahead ourselves, and run binary
// both ways so that code page 437 and RIPscrip bytes pass unchanged.
constexpr telnet_telopt_t kTelnetOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// Standard terminal speeds and their termios codes.
struct SpeedEntry {
  int bits_per_second;
  speed_t code;
};
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},
    {200, B200},     {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

// Fills error with a formatted one-line reason; returns false for brevity.
__attribute__((format(printf, 2, 3))) bool Fail(std::string* error, const char* format, ...) {
  if (error) {
    char text[320];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *error = text;
  }
  return false;
}

// The text after prefix when setting starts with it, else nullptr.
const char* AfterPrefix(const char* setting, const char* prefix) {
  size_t n = std::strlen(prefix);
  return std::strncmp(setting, prefix, n) == 0 ? setting + n : nullptr;
}

// A decimal number filling the whole text, within [lo, hi]; -1 otherwise.
long ParseNumber(const char* text, long lo, long hi) {
  if (!text || !*text) return -1;
  long value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + (*p - '0');
    if (value > hi) return -1;
  }
  return value < lo ? -1 : value;
}

// Resolves "ADDR:PORT" (ADDR may be [v6]) to a TCP address.
bool ResolveAddress(const char* text, addrinfo** result, std::string* error) {
  const char* colon = std::strrchr(text, ':');
  if (!colon || colon == text) return Fail(error, "\"%s\" is not ADDR:PORT", text);
  std::string host(text, static_cast<size_t>(colon - text));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (ParseNumber(colon + 1, 1, 65535) < 0)
    return Fail(error, "\"%s\" is not a port number (1-65535)", colon + 1);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  int rc = getaddrinfo(host.c_str(), colon + 1, &hints, result);
  if (rc != 0) return Fail(error, "address \"%s\": %s", host.c_str(), gai_strerror(rc));
  return true;
}

// Turns off Nagle's algorithm on a TCP socket, so that a reply written in
// pieces leaves at once.
void SetNoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// True for a socket descriptor.
bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Same open file (device and inode) behind two descriptors.
bool SameFile(int a, int b) {
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && sa.st_rdev == sb.st_rdev;
}

// Saves a terminal's mode and puts it in raw mode: no echo, no line editing,
// no CR/LF translation, no signal keys, 8 bits.
void MakeRaw(HostLine& line, int fd, bool device) {
  if (line.mode_count >= 2) return;
  termios mode;
  if (tcgetattr(fd, &mode) != 0) return;
  line.mode_fd[line.mode_count] = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  line.saved_mode[line.mode_count] = mode;
  if (line.mode_fd[line.mode_count] < 0) return;
  ++line.mode_count;
  cfmakeraw(&mode);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (device) {
    // The door watches DCD and CTS itself; closing must not drop DTR, not
    // even after the mode is given back, or the modem would hang up on the
    // caller the board is to take back.
    mode.c_cflag |= CLOCAL | CREAD;
    mode.c_cflag &= ~(HUPCL | CRTSCTS);
    line.saved_mode[line.mode_count - 1].c_cflag &= ~HUPCL;
  }
  tcsetattr(fd, TCSANOW, &mode);
}

// A non-blocking descriptor for the same file: a fresh open of it (so the
// flags of a descriptor shared with the board stay as they are), or the
// descriptor itself made non-blocking (flags restored at the end).
int NonBlockingCopy(HostLine& line, int fd, int access) {
  struct stat st;
  if (fstat(fd, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int copy = open(path, access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (copy >= 0) return copy;
  }
  if (line.flags_fd < 0) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK)) {
      line.flags_fd = fd;
      line.saved_flags = flags;
      fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
  }
  return -1;
}

// Probes a terminal for modem lines (a real serial port has them, a pty not).
void ProbeModemLines(HostLine& line) {
  int bits = 0;
  line.modem_lines = line.terminal && ioctl(line.in_fd, TIOCMGET, &bits) == 0;
  if (line.modem_lines) LineReadModemLines(line);
}

// Appends bytes to the output queue (telnet's encoded output, protocol
// replies); what does not fit is lost.
void PushOutput(HostLine& line, const char* bytes, size_t n) {
  line.output.PushBytes(reinterpret_cast<const uint8_t*>(bytes),
                        n > static_cast<size_t>(kLineOutputSize) ? kLineOutputSize : static_cast<int>(n));
}

// Data that reached the line from the caller, after the telnet layer: a CR
// followed by NUL or LF is one CR.
void PushInputData(HostLine& line, const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (line.cr_pending && (b == 0 || b == 10)) {
      line.cr_pending = false;
      continue;
    }
    line.cr_pending = (b == 13);
    LineArrive(line, b);
  }
}

// Events from the telnet layer: data for the door, bytes for the peer.
// Commands, negotiations and subnegotiations end here.
void OnTelnetEvent(telnet_t*, telnet_event_t* event, void* user_data) {
  HostLine& line = *static_cast<HostLine*>(user_data);
  switch (event->type) {
    case TELNET_EV_DATA:
      PushInputData(line, event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      PushOutput(line, event->data.buffer, event->data.size);
      if (line.sending_reply) {
        // An answer to the peer's negotiation: the peer speaks telnet.
        line.flush_wanted = true;
        line.telnet_spoken = true;
      }
      break;
    case TELNET_EV_ERROR:
      line.connected = false;
      break;
    case TELNET_EV_IAC:
      // A command byte after IAC: only the real ones say the peer speaks
      // telnet (a raw caller's stray 0xFF is followed by anything).
      if (event->iac.cmd >= TELNET_NOP && event->iac.cmd <= TELNET_GA) line.telnet_spoken = true;
      break;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
    case TELNET_EV_DO:
    case TELNET_EV_DONT:
    case TELNET_EV_SUBNEGOTIATION:
      line.telnet_spoken = true;
      break;
    default:
      break;
  }
}

// Starts telnet on an opened line: offers echo, suppress-go-ahead and
// binary both ways.
bool StartTelnet(HostLine& line, std::string* error) {
  line.telnet_state = telnet_init(kTelnetOptions, OnTelnetEvent, 0, &line);
  if (!line.telnet_state) return Fail(error, "%s: telnet could not start", line.setting);
  // A line that may be raw offers nothing: a raw caller would see it.
  if (line.telnet_auto) return true;
  line.sending_reply = true;
  telnet_negotiate(line.telnet_state, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(line.telnet_state, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(line.telnet_state, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(line.telnet_state, TELNET_DO, TELNET_TELOPT_BINARY);
  line.sending_reply = false;
  line.flush_wanted = true;
  return true;
}

// Opens a TCP connection to ADDR:PORT.
bool ConnectTo(HostLine& line, const char* address, std::string* error) {
  addrinfo* list = nullptr;
  if (!ResolveAddress(address, &list, error)) return false;
  int fd = -1;
  int last_errno = 0;
  for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int rc;
    do rc = connect(fd, a->ai_addr, a->ai_addrlen);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      last_errno = errno;
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(list);
  if (fd < 0) return Fail(error, "cannot connect to %s: %s", address, std::strerror(last_errno));
  SetNoDelay(fd);
  line.in_fd = line.out_fd = fd;
  line.own_in = true;
  line.socket = true;
  return true;
}

// Binds and listens on ADDR:PORT for the one caller.
bool ListenOn(HostLine& line, const char* address, std::string* error) {
  addrinfo* list = nullptr;
  if (!ResolveAddress(address, &list, error)) return false;
  int fd = -1;
  int last_errno = 0;
  for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1) != 0) {
      last_errno = errno;
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(list);
  if (fd < 0) return Fail(error, "cannot listen on %s: %s", address, std::strerror(last_errno));
  line.listen_fd = fd;
  return true;
}

// The listening socket a wait for a caller watches in the idle wait, and
// whether a caller knocked during the last turn (the door's thread alone).
int WaitingListenFd = -1;
short ListenEvents = 0;

// The listening socket's part of the idle wait, while a wait goes on.
int ListenWatch(pollfd* fds, int room, uint32_t* wait_ms) {
  ListenEvents = 0;
  if (WaitingListenFd < 0 || room < 1) return 0;
  fds[0] = pollfd{WaitingListenFd, POLLIN, 0};
  return 1;
}

void ListenServe(const pollfd* fds, int count) {
  if (count > 0) ListenEvents = fds[0].revents;
}

constexpr IdleSource kListenSource{ListenWatch, ListenServe};

}  // namespace

// Waits for the caller on the listening socket in the idle wait, so that
// the door's other sources stay served meanwhile (a signal ends the door,
// the sysop's screen is drawn and the keys are read).
int LineWaitForCaller(int listen_fd, const char* setting, bool (*hung_up)(), std::string* error) {
  WaitingListenFd = listen_fd;
  IdleAddSource(kListenSource);
  int fd = -1;
  for (;;) {
    IdleWait(kAcceptPollMs);
    if (hung_up && hung_up()) {
      Fail(error, "%s: no caller: hung up", setting);
      break;
    }
    if (ListenEvents & (POLLERR | POLLNVAL)) {
      Fail(error, "%s: no caller: the listening socket failed", setting);
      break;
    }
    if (!(ListenEvents & POLLIN)) continue;
    fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) break;
    if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
    Fail(error, "%s: no caller: %s", setting, std::strerror(errno));
    break;
  }
  IdleRemoveSource(kListenSource);
  WaitingListenFd = -1;
  return fd;
}

namespace {

// Takes the accepted caller and stops listening, so that a second caller
// is refused.
void AdoptCaller(HostLine& line, int fd) {
  close(line.listen_fd);
  line.listen_fd = -1;
  SetNoDelay(fd);
  line.in_fd = line.out_fd = fd;
  line.own_in = true;
  line.socket = true;
}

// Opens a serial device and puts it in raw mode.
bool OpenDevice(HostLine& line, const char* path, std::string* error) {
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(error, "cannot open %s: %s", path, std::strerror(errno));
  if (!isatty(fd)) {
    close(fd);
    return Fail(error, "%s is not a serial device", path);
  }
  line.in_fd = line.out_fd = fd;
  line.own_in = true;
  line.terminal = true;
  MakeRaw(line, fd, true);
  ProbeModemLines(line);
  return true;
}

// Takes standard input/output or an inherited descriptor: raw mode for a
// terminal, non-blocking copies, TCP_NODELAY for a socket.
void TakeDescriptors(HostLine& line, int in, int out) {
  if (IsSocket(in)) {
    line.socket = true;
    line.in_fd = line.out_fd = in;
    SetNoDelay(in);
    return;
  }
  bool one_file = in == out || SameFile(in, out);
  if (isatty(in)) {
    line.terminal = true;
    MakeRaw(line, in, false);
  }
  if (!one_file && isatty(out)) MakeRaw(line, out, false);
  if (one_file) {
    int copy = NonBlockingCopy(line, in, O_RDWR);
    if (copy >= 0) {
      line.in_fd = line.out_fd = copy;
      line.own_in = true;
    } else {
      line.in_fd = line.out_fd = in;
    }
  } else {
    int in_copy = NonBlockingCopy(line, in, O_RDONLY);
    line.in_fd = in_copy >= 0 ? in_copy : in;
    line.own_in = in_copy >= 0;
    int out_copy = NonBlockingCopy(line, out, O_WRONLY);
    line.out_fd = out_copy >= 0 ? out_copy : out;
    line.own_out = out_copy >= 0;
  }
  ProbeModemLines(line);
}

}  // namespace

// Open or not, and of which kind, without touching the descriptor.
LineDescriptorKind LineInspectDescriptor(int fd) {
  if (fd < 0 || fcntl(fd, F_GETFD) < 0) return kLineDescriptorClosed;
  if (IsSocket(fd)) return kLineDescriptorSocket;
  if (isatty(fd)) return kLineDescriptorTerminal;
  return kLineDescriptorOther;
}

// Parses the setting and takes what it names that can be had now.
bool LineConfigure(HostLine& line, const char* setting, std::string* error) {
  line = HostLine();
  std::snprintf(line.setting, sizeof line.setting, "%s", setting);
  const char* rest = nullptr;
  if (std::strcmp(setting, "stdio") == 0) {
    line.kind = kLineStdio;
    return true;
  }
  bool auto_fd = (rest = AfterPrefix(setting, "telnet-auto-fd:")) != nullptr;
  bool telnet_fd = auto_fd || (rest = AfterPrefix(setting, "telnet-fd:")) != nullptr;
  if (telnet_fd || (rest = AfterPrefix(setting, "fd:")) != nullptr) {
    long fd = ParseNumber(rest, 0, 1 << 20);
    if (fd < 0) return Fail(error, "\"%s\" is not a descriptor number", rest);
    if (fcntl(static_cast<int>(fd), F_GETFD) < 0)
      return Fail(error, "descriptor %s is not open", rest);
    line.kind = kLineFd;
    line.telnet = telnet_fd;
    line.telnet_auto = auto_fd;
    line.inherited_fd = static_cast<int>(fd);
    return true;
  }
  if ((rest = AfterPrefix(setting, "connect:")) != nullptr) {
    line.kind = kLineConnect;
    return ConnectTo(line, rest, error);
  }
  bool telnet_listen = (rest = AfterPrefix(setting, "telnet-listen:")) != nullptr;
  if (telnet_listen || (rest = AfterPrefix(setting, "listen:")) != nullptr) {
    line.kind = kLineListen;
    line.telnet = telnet_listen;
    return ListenOn(line, rest, error);
  }
  if (setting[0] == '/') {
    line.kind = kLineDevice;
    return OpenDevice(line, setting, error);
  }
  line.kind = kLineNone;
  return Fail(error,
              "unknown line \"%s\" (stdio, fd:N, telnet-fd:N, telnet-auto-fd:N, connect:ADDR:PORT, "
              "listen:ADDR:PORT, telnet-listen:ADDR:PORT or a device path)",
              setting);
}

bool LineJudgeSetting(const char* setting, std::string* error) {
  const char* rest = nullptr;
  if (std::strcmp(setting, "stdio") == 0) return true;
  if ((rest = AfterPrefix(setting, "telnet-auto-fd:")) || (rest = AfterPrefix(setting, "telnet-fd:")) ||
      (rest = AfterPrefix(setting, "fd:"))) {
    long fd = ParseNumber(rest, 0, 1 << 20);
    if (fd < 0) return Fail(error, "\"%s\" is not a descriptor number", rest);
    if (LineInspectDescriptor(static_cast<int>(fd)) == kLineDescriptorClosed)
      return Fail(error, "descriptor %s is not open", rest);
    return true;
  }
  if (AfterPrefix(setting, "connect:") || AfterPrefix(setting, "telnet-listen:") || AfterPrefix(setting, "listen:"))
    return true;
  if (setting[0] == '/') {
    struct stat st;
    if (stat(setting, &st) != 0) return Fail(error, "cannot open %s: %s", setting, std::strerror(errno));
    if (!S_ISCHR(st.st_mode)) return Fail(error, "%s is not a serial device", setting);
    if (faccessat(AT_FDCWD, setting, R_OK | W_OK, AT_EACCESS) != 0)
      return Fail(error, "cannot open %s: %s", setting, std::strerror(errno));
    return true;
  }
  return Fail(error,
              "unknown line \"%s\" (stdio, fd:N, telnet-fd:N, telnet-auto-fd:N, connect:ADDR:PORT, "
              "listen:ADDR:PORT, telnet-listen:ADDR:PORT or a device path)",
              setting);
}

// Readies the line for the visit.
bool LineOpen(HostLine& line, int caller_fd, std::string* error) {
  switch (line.kind) {
    case kLineStdio:
      TakeDescriptors(line, 0, 1);
      break;
    case kLineFd:
      // The caller's line must not reach a program the door runs (the
      // sysop's shell).
      fcntl(line.inherited_fd, F_SETFD, fcntl(line.inherited_fd, F_GETFD) | FD_CLOEXEC);
      TakeDescriptors(line, line.inherited_fd, line.inherited_fd);
      break;
    case kLineListen:
      if (caller_fd < 0) return Fail(error, "%s: no caller", line.setting);
      AdoptCaller(line, caller_fd);
      break;
    case kLineConnect:
    case kLineDevice:
    case kLineMemory:
      break;
    case kLineNone:
      return false;
  }
  if (line.telnet && !StartTelnet(line, error)) return false;
  line.connected = true;
  line.opened = true;
  return true;
}

// The line's descriptors, each once.
int LineDescriptors(const HostLine& line, int* fds, int max) {
  int candidates[4] = {line.in_fd, line.out_fd, -1, -1};
  if (line.kind == kLineStdio) {
    candidates[2] = 0;
    candidates[3] = 1;
  } else if (line.kind == kLineFd) {
    candidates[2] = line.inherited_fd;
  }
  int count = 0;
  for (int fd : candidates) {
    if (fd < 0 || count == max) continue;
    bool seen = false;
    for (int i = 0; i < count; ++i) seen = seen || fds[i] == fd;
    if (!seen) fds[count++] = fd;
  }
  return count;
}

// Waits a little for a terminal to send what it holds, so that a mode
// given back does not garble the last bytes; a terminal that does not drain
// (nobody reads it) does not hold the end up.
static void AwaitTerminalDrained(int fd) {
  for (int waited = 0; waited < kDrainWaitMs; waited += 10) {
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued == 0) return;
    usleep(10000);
  }
}

// Gives back modes and flags and closes what this program opened.
void LineClose(HostLine& line) {
  for (int i = 0; i < line.mode_count; ++i) {
    if (line.connected) AwaitTerminalDrained(line.mode_fd[i]);
    tcsetattr(line.mode_fd[i], TCSANOW, &line.saved_mode[i]);
    close(line.mode_fd[i]);
  }
  line.mode_count = 0;
  if (line.flags_fd >= 0) fcntl(line.flags_fd, F_SETFL, line.saved_flags);
  if (line.telnet_state) telnet_free(line.telnet_state);
  line.telnet_state = nullptr;
  if (line.own_in && line.in_fd >= 0) close(line.in_fd);
  if (line.own_out && line.out_fd >= 0 && line.out_fd != line.in_fd) close(line.out_fd);
  if (line.listen_fd >= 0) close(line.listen_fd);
  line.kind = kLineNone;
  line.opened = false;
  line.connected = false;
  line.in_fd = line.out_fd = line.listen_fd = -1;
  line.own_in = line.own_out = false;
  line.flags_fd = -1;
}

// Reads what is there, up to the room in the input queue.
bool LineRead(HostLine& line) {
  char buffer[kLineInputSize];
  int room = line.input.Room();
  if (room == 0) return true;
  for (;;) {
    ssize_t n = line.socket ? recv(line.in_fd, buffer, static_cast<size_t>(room), MSG_DONTWAIT)
                            : read(line.in_fd, buffer, static_cast<size_t>(room));
    if (n > 0) {
      if (line.telnet_state) {
        line.sending_reply = true;
        telnet_recv(line.telnet_state, buffer, static_cast<size_t>(n));
        line.sending_reply = false;
      } else {
        for (ssize_t i = 0; i < n; ++i) LineArrive(line, static_cast<uint8_t>(buffer[i]));
      }
      return line.connected;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// Writes the output queue (both halves of the ring in one call).
bool LineWrite(HostLine& line) {
  while (!line.output.Empty()) {
    iovec parts[2];
    int first = line.output.ContiguousCount();
    parts[0].iov_base = const_cast<uint8_t*>(line.output.Front());
    parts[0].iov_len = static_cast<size_t>(first);
    parts[1].iov_base = line.output.data;
    parts[1].iov_len = static_cast<size_t>(line.output.count - first);
    int count = parts[1].iov_len ? 2 : 1;
    ssize_t w;
    ++line.write_calls;
    if (line.socket) {
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = static_cast<size_t>(count);
      w = sendmsg(line.out_fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
      w = writev(line.out_fd, parts, count);
    }
    if (w > 0) {
      line.output.Drop(static_cast<int>(w));
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
  return true;
}

namespace {

// The most bytes one door byte becomes on the line: three for a glyph in
// UTF-8 (which never holds IAC), two for an escaped IAC on telnet.
int WidestEncoding(const HostLine& line, bool telnet) {
  if (line.utf8) return 3;
  return telnet ? 2 : 1;
}

// Output goes through telnet: on a telnet line, and on a line that may be
// raw once the peer spoke telnet.
bool SendsTelnet(const HostLine& line) {
  return line.telnet_state && (!line.telnet_auto || line.telnet_spoken);
}

// Bytes as they go to the line: escaped for telnet when it speaks it.
void PutEncoded(HostLine& line, const uint8_t* bytes, int n) {
  if (SendsTelnet(line))
    telnet_send(line.telnet_state, reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
  else
    line.output.PushBytes(bytes, n);
}

}  // namespace

// One byte from the UART, in UTF-8 when the caller's terminal takes it and
// escaped for telnet when the line speaks it.
void LineEncode(HostLine& line, uint8_t byte) {
  if (line.utf8 && byte >= 0x80) {
    const Utf8Glyph& glyph = Cp437Utf8(byte);
    PutEncoded(line, glyph.bytes, glyph.length);
  } else {
    PutEncoded(line, &byte, 1);
  }
}

// Room for one byte, however wide it becomes.
bool LineCanTakeByte(const HostLine& line) {
  return line.output.Room() >= WidestEncoding(line, line.telnet);
}

// Bytes that fit with room for one more left after the last: each byte
// needs the room test's places and takes at most its widest encoding.
int LineBulkRoom(const HostLine& line) {
  int need = WidestEncoding(line, line.telnet);
  int grow = WidestEncoding(line, line.telnet_state != nullptr);
  int room = line.output.Room();
  return room < need ? 0 : (room - need) / grow;
}

// Several bytes encoded in one step; in UTF-8 a piece at a time through a
// small buffer.
void LineEncodeBytes(HostLine& line, const uint8_t* bytes, int n) {
  if (n <= 0) return;
  if (!line.utf8) return PutEncoded(line, bytes, n);
  uint8_t piece[768];
  int used = 0;
  for (int i = 0; i < n; ++i) {
    if (used > static_cast<int>(sizeof piece) - 3) {
      PutEncoded(line, piece, used);
      used = 0;
    }
    if (bytes[i] < 0x80) {
      piece[used++] = bytes[i];
      continue;
    }
    const Utf8Glyph& glyph = Cp437Utf8(bytes[i]);
    for (int k = 0; k < glyph.length; ++k) piece[used++] = glyph.bytes[k];
  }
  PutEncoded(line, piece, used);
}

// A byte for the input queue, through the key decoder on a UTF-8 line.
void LineArrive(HostLine& line, uint8_t byte) {
  if (!line.utf8) {
    line.input.Push(byte);
    return;
  }
  int key = Utf8KeyFeed(line.utf8_keys, byte);
  if (key >= 0) line.input.Push(static_cast<uint8_t>(key));
}

// The translation on or off, from a clean decoder.
void LineSetUtf8(HostLine& line, bool utf8) {
  line.utf8 = utf8;
  line.utf8_keys = Utf8KeyDecoder();
}

// CTS, DSR, DCD and RI of a terminal with modem lines.
bool LineReadModemLines(HostLine& line) {
  int bits = 0;
  if (!line.modem_lines || ioctl(line.in_fd, TIOCMGET, &bits) != 0) return false;
  bool cts = bits & TIOCM_CTS, dsr = bits & TIOCM_DSR, dcd = bits & TIOCM_CAR,
       ri = bits & TIOCM_RNG;
  bool changed = cts != line.cts || dsr != line.dsr || dcd != line.dcd || ri != line.ri;
  line.cts = cts;
  line.dsr = dsr;
  line.dcd = dcd;
  line.ri = ri;
  return changed;
}

// Speed and character format of a serial device, as the UART is programmed.
void LineApplyFormat(HostLine& line, uint16_t divisor, uint8_t lcr) {
  if (line.kind != kLineDevice || !line.opened) return;
  termios mode;
  if (tcgetattr(line.in_fd, &mode) != 0) return;
  if (divisor != 0) {
    int wanted = 115200 / divisor;
    const SpeedEntry* best = &kSpeeds[0];
    for (const SpeedEntry& s : kSpeeds)
      if (std::abs(s.bits_per_second - wanted) < std::abs(best->bits_per_second - wanted)) best = &s;
    cfsetispeed(&mode, best->code);
    cfsetospeed(&mode, best->code);
  }
  constexpr tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
  mode.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD);
  mode.c_cflag |= kSizes[lcr & 0x03];
  if (lcr & 0x04) mode.c_cflag |= CSTOPB;
  if (lcr & 0x08) {
    mode.c_cflag |= PARENB;
    if (!(lcr & 0x10)) mode.c_cflag |= PARODD;  // bit 4 selects even parity
  }
  tcsetattr(line.in_fd, TCSANOW, &mode);
}

// DTR and RTS of a terminal with modem lines (or a device path).
void LineApplyModemControl(HostLine& line, uint8_t mcr) {
  if (!line.opened || !(line.modem_lines || line.kind == kLineDevice)) return;
  int dtr = TIOCM_DTR, rts = TIOCM_RTS;
  ioctl(line.in_fd, (mcr & 0x01) ? TIOCMBIS : TIOCMBIC, &dtr);
  ioctl(line.in_fd, (mcr & 0x02) ? TIOCMBIS : TIOCMBIC, &rts);
}

// Input is wanted while the queue has room; a socket also reports the peer
// shutting down when the queue is full.
short LineInputEvents(const HostLine& line) {
  short events = line.input.Room() > 0 ? POLLIN : 0;
  if (line.socket) events |= POLLRDHUP;
  return events;
}

// Output is polled for while the rest of a flush waits for room.
short LineOutputEvents(const HostLine& line) {
  return (line.flush_wanted && !line.output.Empty()) ? POLLOUT : 0;
}
