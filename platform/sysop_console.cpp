// The sysop's console on the host: which terminal holds the local screen and
// keyboard, its raw mode while the door runs, and the two byte paths the
// renderer and the keyboard use. Output never blocks: it goes through a
// descriptor of its own in non-blocking mode, so a terminal that nobody
// reads cannot hold the door back.
#include "platform/sysop_console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/render.h"
#include "platform/uart.h"

namespace {

// How long a closing console waits for its terminal to take the last screen.
constexpr int kLeaveWaitMs = 300;

// The terminal's bell rings at most kBellBurst times at once and once every
// kBellIntervalMs after that; the rest of a flood of bells (a caller's, in
// chat) is not rung.
constexpr uint32_t kBellBurst = 3;
constexpr uint32_t kBellIntervalMs = 250;

// The keyboard signals a terminal in its ordinary mode raises.
constexpr int kKeyboardSignals[] = {SIGINT, SIGQUIT, SIGTSTP};
constexpr int kKeyboardSignalCount = 3;

}  // namespace

// The console: its descriptors, whether this module opened them, and the
// terminal mode to give back.
struct SysopConsoleRecord {
  bool opened_once = false;  // SysopConsoleOpen ran (later calls do nothing)
  bool present = false;
  bool chosen = false;       // by DOOR_CONSOLE, a local logon or a test
  bool attached = false;     // test descriptors: never closed, mode untouched
  int input_fd = -1;         // read by the keyboard
  int output_fd = -1;        // the caller's descriptor for output (not ours)
  int write_fd = -1;         // what the renderer writes: non-blocking
  bool write_fd_owned = false;  // write_fd was opened here and is closed here
  bool write_toggles = false;   // write_fd shares its mode: O_NONBLOCK per write
  int owned_fd = -1;         // a tty path opened here (input and output)
  bool input_ended = false;
  bool output_ended = false;
  bool raw = false;          // the terminal is in raw mode now
  int mode_fd = -1;          // the terminal whose mode was changed
  termios saved{};           // its mode before
  bool suspended = false;
  bool bell_rung = false;    // a bell rang: bell_due is set
  uint32_t bell_due = 0;     // when the bells rung so far are paid for (ms)
  // The door's handling of the keyboard signals while the shell has the
  // terminal (they are ignored meanwhile).
  struct sigaction keyboard_signals[kKeyboardSignalCount] = {};
};

static SysopConsoleRecord Console;

namespace {

// What a descriptor or path is, to recognise one terminal or file under
// any of its names. A character device is known by its number, and a
// terminal by the number of the terminal itself: /dev/tty stands for the
// controlling terminal and a pty's master side for its slave, so /dev/tty,
// /dev/stdin, /proc/self/fd/N, /dev/pts/N and any link to them give one
// number for one terminal. Other files are known by device and inode.
struct FileIdentity {
  bool valid = false;
  bool is_char = false;  // a character device: known by device alone
  dev_t device = 0;      // its number (the terminal's own for a terminal)
  dev_t dev = 0;         // other files: the file system and inode
  ino_t ino = 0;
};

// /dev/tty: the controlling terminal, whichever it is.
constexpr unsigned kTtyMajor = 5;
constexpr unsigned kControllingTtyMinor = 0;
// /dev/tty0: the virtual console in front.
constexpr unsigned kVirtualConsoleMajor = 4;

// A device number as the kernel reports it in a 32-bit word (TIOCGDEV,
// /proc/self/stat).
dev_t DecodeKernelDevice(unsigned int encoded) {
  unsigned int major_number = (encoded & 0xfff00u) >> 8;
  unsigned int minor_number = (encoded & 0xffu) | ((encoded >> 12) & 0xfff00u);
  return makedev(major_number, minor_number);
}

// The device of the process's controlling terminal; false when it has none.
bool ControllingTerminal(dev_t* device) {
  char text[1024];
  int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = 0;
  // pid (name) state ppid pgrp session tty_nr ...; the name may hold
  // anything, so the fields are counted from its last parenthesis.
  const char* rest = std::strrchr(text, ')');
  if (!rest) return false;
  char state;
  int ppid, pgrp, session;
  unsigned int tty_nr;
  if (std::sscanf(rest + 1, " %c %d %d %d %u", &state, &ppid, &pgrp, &session, &tty_nr) != 5 ||
      tty_nr == 0)
    return false;
  *device = DecodeKernelDevice(tty_nr);
  return true;
}

// The identity stat gave, for a terminal its own device when the open
// descriptor can tell it.
FileIdentity IdentityOfStat(const struct stat& st, int fd) {
  FileIdentity id;
  id.valid = true;
  id.is_char = S_ISCHR(st.st_mode);
  id.device = st.st_rdev;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  if (!id.is_char) return id;
  unsigned int own = 0;
  if (fd >= 0 && isatty(fd) && ioctl(fd, TIOCGDEV, &own) == 0) {
    id.device = DecodeKernelDevice(own);
  } else if (major(st.st_rdev) == kTtyMajor && minor(st.st_rdev) == kControllingTtyMinor) {
    dev_t controlling;
    if (ControllingTerminal(&controlling)) id.device = controlling;
  }
  return id;
}

// Identity of an open descriptor.
FileIdentity IdentityOfFd(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return FileIdentity();
  return IdentityOfStat(st, fd);
}

// Identity of a path. A device that stands for another terminal (/dev/tty,
// /dev/console, /dev/tty0) is opened for a moment, without waiting and
// without becoming the controlling terminal, to ask it which one; any other
// device is its own number (a serial port is not opened: its last close
// could drop the modem's line).
FileIdentity IdentityOfPath(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return FileIdentity();
  bool alias = S_ISCHR(st.st_mode) && (major(st.st_rdev) == kTtyMajor ||
                                       (major(st.st_rdev) == kVirtualConsoleMajor && minor(st.st_rdev) == 0));
  if (!alias) return IdentityOfStat(st, -1);
  int fd = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  FileIdentity id = fd >= 0 ? IdentityOfFd(fd) : IdentityOfStat(st, -1);
  if (fd >= 0) close(fd);
  return id;
}

// The identity of the controlling terminal.
FileIdentity IdentityOfControllingTerminal() {
  FileIdentity id;
  dev_t device;
  if (!ControllingTerminal(&device)) return id;
  id.valid = true;
  id.is_char = true;
  id.device = device;
  return id;
}

// One terminal, device or file.
bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  if (!a.valid || !b.valid || a.is_char != b.is_char) return false;
  if (a.is_char) return a.device == b.device;
  return a.dev == b.dev && a.ino == b.ino;
}

// The descriptor a DOOR_COMn setting names, or -1 when it names none.
int SettingDescriptor(const char* setting) {
  const char* number = nullptr;
  if (std::strncmp(setting, "fd:", 3) == 0) number = setting + 3;
  if (std::strncmp(setting, "telnet-fd:", 10) == 0) number = setting + 10;
  if (!number) return -1;
  char* end = nullptr;
  long n = std::strtol(number, &end, 10);
  return end != number && *end == 0 && n >= 0 && n < 65536 ? static_cast<int>(n) : -1;
}

// True when the identity is that of a caller's line: a descriptor of a
// line the UART model has open or was given, whatever DOOR_COMn names (a
// descriptor or a device path), and, when standard input/output carry a
// caller, both of them and the controlling terminal (a board that runs
// the door on the caller's terminal makes it the door's controlling one).
bool IsCallerIdentity(const FileIdentity& mine, bool stdio_is_caller_line) {
  if (!mine.valid) return false;
  bool stdio = stdio_is_caller_line;
  int fds[16];
  int count = UartCallerDescriptors(fds, 12);
  for (int com = 1; com <= 4; ++com) {
    char name[16];
    std::snprintf(name, sizeof name, "DOOR_COM%d", com);
    const char* setting = std::getenv(name);
    if (!setting) continue;
    int fd = SettingDescriptor(setting);
    if (fd >= 0) fds[count++] = fd;
    if (setting[0] == '/' && SameFile(mine, IdentityOfPath(setting))) return true;
  }
  for (int i = 0; i < count; ++i) {
    if (fds[i] == 0 || fds[i] == 1) stdio = true;
    if (SameFile(mine, IdentityOfFd(fds[i]))) return true;
  }
  if (!stdio) return false;
  return SameFile(mine, IdentityOfFd(0)) || SameFile(mine, IdentityOfFd(1)) ||
         SameFile(mine, IdentityOfControllingTerminal());
}

}  // namespace

// A descriptor of our own, in non-blocking mode, for writing to what fd
// shows; reopening gives a separate open file so the mode does not leak to
// the shell that shares the terminal. Falls back to fd itself, with the mode
// switched around each write.
static void ConsoleOpenWriter(int fd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int own = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own >= 0) {
    Console.write_fd = own;
    Console.write_fd_owned = true;
    Console.write_toggles = false;
    return;
  }
  Console.write_fd = fd;
  Console.write_fd_owned = false;
  Console.write_toggles = (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
}

// Puts the terminal in raw mode for key reading: no echo, no line editing,
// no signal keys, no flow control, 8 bits. Output processing stays as it was.
static void ConsoleEnterRaw() {
  if (Console.mode_fd < 0 || Console.raw) return;
  termios t;
  if (tcgetattr(Console.mode_fd, &t) != 0) return;
  Console.saved = t;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(Console.mode_fd, TCSANOW, &t) == 0) Console.raw = true;
}

// Gives the terminal its mode back.
static void ConsoleLeaveRaw() {
  if (Console.mode_fd < 0 || !Console.raw) return;
  tcsetattr(Console.mode_fd, TCSANOW, &Console.saved);
  Console.raw = false;
}

// Takes the descriptors as the console and starts the renderer on them.
static void ConsoleTake(int input_fd, int output_fd) {
  Console.present = true;
  Console.input_fd = input_fd;
  Console.output_fd = output_fd;
  Console.input_ended = input_fd < 0;
  Console.output_ended = output_fd < 0;
  if (output_fd >= 0) ConsoleOpenWriter(output_fd);
  RenderStart();
}

// Forgets every descriptor (closing those opened here).
static void ConsoleDrop() {
  if (Console.write_fd_owned && Console.write_fd >= 0) close(Console.write_fd);
  if (Console.owned_fd >= 0) close(Console.owned_fd);
  bool once = Console.opened_once;
  Console = SysopConsoleRecord();
  Console.opened_once = once;
}

// Opens the terminal a DOOR_CONSOLE path names for the console: its
// descriptor, or -1 with the reason it cannot be the console.
int OpenConsolePath(const char* path, bool stdio_is_caller_line, std::string* why) {
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = std::string("cannot be opened (") + std::strerror(errno) + ")";
    return -1;
  }
  if (!isatty(fd)) {
    *why = "is not a terminal";
  } else if (SysopConsoleIsCallerTerminal(fd, stdio_is_caller_line)) {
    *why = "is the caller's line";
  } else {
    return fd;
  }
  close(fd);
  return -1;
}

// A serial port's device (ttyS, ttyUSB, ttyACM, ttyAMA): opening and
// closing one can raise and drop its modem's line.
bool IsSerialPortDevice(dev_t device) {
  unsigned major_number = major(device);
  return (major_number == kVirtualConsoleMajor && minor(device) >= 64) || major_number == 188 ||
         major_number == 166 || major_number == 204;
}

std::string SysopConsoleRefusal(const char* path, bool stdio_is_caller_line, int line_fd) {
  struct stat st;
  if (stat(path, &st) != 0) return std::string("cannot be opened (") + std::strerror(errno) + ")";
  if (!S_ISCHR(st.st_mode)) return "is not a terminal";
  FileIdentity id = IdentityOfPath(path);
  if (IsCallerIdentity(id, stdio_is_caller_line) || (line_fd >= 0 && SameFile(id, IdentityOfFd(line_fd))))
    return "is the caller's line";
  if (IsSerialPortDevice(st.st_rdev)) return "";  // a serial terminal, taken as it is
  std::string why;
  int fd = OpenConsolePath(path, stdio_is_caller_line, &why);
  if (fd >= 0) close(fd);
  return why;
}

// Chooses and opens the console as DOOR_CONSOLE says (once).
void SysopConsoleOpen(bool stdio_is_caller_line, bool sysop_logon) {
  if (Console.opened_once) return;
  Console.opened_once = true;
  const char* setting = std::getenv("DOOR_CONSOLE");
  if (setting && std::strcmp(setting, "none") == 0) return;
  if (setting && setting[0] != 0) {
    std::string why;
    int fd = OpenConsolePath(setting, stdio_is_caller_line, &why);
    if (fd < 0) {
      // Where the sysop's reports go: standard error in the form it takes
      // there, and the door's log.
      std::string line = std::string("DOOR_CONSOLE: ") + setting + " " + why + "; no sysop console";
      DosReportNotice(line.substr(0, Text::kMax).c_str());
      return;
    }
    Console.owned_fd = fd;
    Console.mode_fd = fd;
    ConsoleEnterRaw();
    ConsoleTake(fd, fd);
    Console.chosen = true;
    return;
  }
  if (stdio_is_caller_line) return;
  if (!isatty(0) || !isatty(1)) return;
  if (SysopConsoleIsCallerTerminal(0, false) || SysopConsoleIsCallerTerminal(1, false)) return;
  Console.mode_fd = 0;
  ConsoleEnterRaw();
  ConsoleTake(0, 1);
  Console.chosen = sysop_logon;
}

bool SysopConsoleChosenBySysop() { return Console.present && Console.chosen; }

// The caller's terminals, by what the descriptor is.
bool SysopConsoleIsCallerTerminal(int fd, bool stdio_is_caller_line) {
  return IsCallerIdentity(IdentityOfFd(fd), stdio_is_caller_line);
}

// The same for a path, whatever name it gives the file.
bool SysopConsolePathIsCallerTerminal(const char* path, bool stdio_is_caller_line) {
  return path && IsCallerIdentity(IdentityOfPath(path), stdio_is_caller_line);
}

// A console on the terminal of one of the descriptors is given up at once:
// its mode given back, nothing more drawn on it, no key read from it, and
// none it sent kept.
void SysopConsoleGiveUpIfAmong(const int* fds, int count) {
  if (!Console.present) return;
  FileIdentity input = IdentityOfFd(Console.input_fd);
  FileIdentity output = IdentityOfFd(Console.output_fd);
  bool caller = false;
  for (int i = 0; i < count && !caller; ++i) {
    FileIdentity line = IdentityOfFd(fds[i]);
    caller = SameFile(line, input) || SameFile(line, output);
  }
  if (!caller) return;
  std::fprintf(stderr, "DOOR_CONSOLE: the console is the caller's line; no sysop console\n");
  ConsoleLeaveRaw();
  ConsoleDrop();
  KeyboardClear();
}

// Leaves the last screen on the terminal and gives its mode back.
void SysopConsoleClose() {
  if (!Console.present) return;
  if (!Console.suspended) RenderLeave(kLeaveWaitMs);
  ConsoleLeaveRaw();
  ConsoleDrop();
}

// A sysop console is open.
bool SysopConsolePresent() { return Console.present; }

// The keyboard descriptor, while there are keys to read.
int SysopConsoleInputFd() {
  if (!Console.present || Console.input_ended || Console.suspended) return -1;
  return Console.input_fd;
}

// The non-blocking screen descriptor, while the terminal takes output.
int SysopConsoleOutputFd() {
  if (!Console.present || Console.output_ended) return -1;
  return Console.write_fd;
}

// The size the terminal reports (a pty's is what its master side set).
bool SysopConsoleSize(int* columns, int* rows) {
  if (!Console.present || Console.output_ended) return false;
  winsize size{};
  int fd = Console.output_fd >= 0 ? Console.output_fd : Console.write_fd;
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

// Hands the terminal to the sysop shell in its own mode. While the mode
// lets the keyboard raise signals, the door ignores them: a Ctrl-C meant for
// the shell's program never ends the door, nor does Ctrl-Z stop it.
void SysopConsoleSuspend() {
  if (!Console.present || Console.suspended) return;
  RenderLeave(kLeaveWaitMs);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  for (int i = 0; i < kKeyboardSignalCount; ++i)
    sigaction(kKeyboardSignals[i], &ignore, &Console.keyboard_signals[i]);
  ConsoleLeaveRaw();
  Console.suspended = true;
}

// Takes the terminal back from the shell, raw, for a full repaint; the
// keyboard signals get the door's handling back once the mode raises none.
void SysopConsoleResume() {
  if (!Console.present || !Console.suspended) return;
  Console.suspended = false;
  ConsoleEnterRaw();
  for (int i = 0; i < kKeyboardSignalCount; ++i)
    sigaction(kKeyboardSignals[i], &Console.keyboard_signals[i], nullptr);
  RenderStart();
}

// Queues the speaker's beep as a bell, unless bells come faster than the
// sysop should hear them: each bell owes kBellIntervalMs, and one that
// finds more than a burst owed is dropped.
void SysopConsoleBell() {
  if (SysopConsoleOutputFd() < 0) return;
  uint32_t now = ClockMilliseconds();
  int32_t owed = Console.bell_rung ? static_cast<int32_t>(Console.bell_due - now) : 0;
  if (owed < 0) owed = 0;
  if (owed > static_cast<int32_t>((kBellBurst - 1) * kBellIntervalMs)) return;
  Console.bell_rung = true;
  Console.bell_due = now + static_cast<uint32_t>(owed) + kBellIntervalMs;
  RenderQueueBell();
}

// Screen output waits for the terminal to drain.
bool SysopConsoleOutputPending() { return SysopConsoleOutputFd() >= 0 && RenderOutputPending(); }

// The next flush paints the whole screen.
void SysopConsoleRepaint() { RenderStart(); }

// No more keys from this terminal.
void SysopConsoleInputEnded() { Console.input_ended = true; }

// No more output to this terminal.
void SysopConsoleOutputEnded() { Console.output_ended = true; }

// The shell has the terminal.
bool SysopConsoleSuspended() { return Console.suspended; }

// One non-blocking write of screen bytes.
int SysopConsoleWrite(const uint8_t* bytes, int count) {
  int fd = SysopConsoleOutputFd();
  if (fd < 0 || Console.suspended) return -1;
  if (count <= 0) return 0;
  int flags = 0;
  if (Console.write_toggles) {
    flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  }
  ssize_t n;
  do {
    n = write(fd, bytes, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  int saved_errno = errno;
  if (Console.write_toggles) fcntl(fd, F_SETFL, flags);
  if (n >= 0) return static_cast<int>(n);
  if (saved_errno == EAGAIN || saved_errno == EWOULDBLOCK) return 0;
  // The terminal is gone (hung up, closed pipe): nothing more is shown.
  SysopConsoleOutputEnded();
  return -1;
}

// One non-blocking read of keyboard bytes.
int SysopConsoleRead(uint8_t* bytes, int count) {
  int fd = SysopConsoleInputFd();
  if (fd < 0) return -1;
  pollfd p{fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return 0;
  if ((p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return 0;
  if (p.revents & POLLNVAL) {
    SysopConsoleInputEnded();
    return -1;
  }
  ssize_t n;
  do {
    n = read(fd, bytes, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  if (n > 0) return static_cast<int>(n);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  // End of file, or the terminal hung up.
  SysopConsoleInputEnded();
  return -1;
}

// Tests: the given descriptors are the console.
void SysopConsoleAttach(int input_fd, int output_fd) {
  if (Console.present) SysopConsoleClose();
  ConsoleDrop();
  Console.opened_once = true;
  Console.attached = true;
  Console.chosen = true;
  ConsoleTake(input_fd, output_fd);
}

// Tests: back to no console, ready to open again.
void SysopConsoleReset() {
  if (Console.present) {
    ConsoleLeaveRaw();
    ConsoleDrop();
  }
  Console = SysopConsoleRecord();
  RenderStart();
}
