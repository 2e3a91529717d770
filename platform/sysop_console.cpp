// The sysop's console on the host: which terminal holds the local screen and
// keyboard (never one of the caller's), and its life while the door runs:
// taken with a full paint, handed to the sysop's shell and back, given up
// when a line opens on it, and left with the last screen at the end. The
// terminal's byte paths themselves are platform/sysop_terminal.h.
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
#include "platform/keyboard.h"
#include "platform/render.h"
#include "platform/sysop_terminal.h"
#include "platform/text.h"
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

// The console: how its terminal was chosen, and what its life keeps.
struct SysopConsoleRecord {
  bool opened_once = false;  // SysopConsoleOpen ran (later calls do nothing)
  bool chosen = false;       // by DOOR_CONSOLE, a local logon or a test
  bool attached = false;     // test descriptors: never closed, mode untouched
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

// Takes the descriptors as the console's terminal (see SysopTerminalTake)
// and starts the renderer on them; the speaker sounds on it, and a line
// that opens on it later makes the console give it up.
static void ConsoleTake(int input_fd, int output_fd, int mode_fd, bool owned) {
  SysopTerminalTake(input_fd, output_fd, mode_fd, owned);
  ClockSetSpeaker(SysopConsoleBell);
  UartSetLineOpeningWatch(SysopConsoleGiveUpIfAmong);
  RenderStart();
}

// Forgets the terminal (closing what was opened for it) and what its life
// kept; that the console was opened once stays known.
static void ConsoleDrop() {
  SysopTerminalDrop();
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
std::string SysopConsoleOpen(bool stdio_is_caller_line, bool sysop_logon) {
  if (Console.opened_once) return "";
  Console.opened_once = true;
  const char* setting = std::getenv("DOOR_CONSOLE");
  if (setting && std::strcmp(setting, "none") == 0) return "";
  if (setting && setting[0] != 0) {
    std::string why;
    int fd = OpenConsolePath(setting, stdio_is_caller_line, &why);
    if (fd < 0) {
      std::string line = std::string("DOOR_CONSOLE: ") + setting + " " + why + "; no sysop console";
      return line.substr(0, Text::kMax);
    }
    ConsoleTake(fd, fd, fd, true);
    Console.chosen = true;
    return "";
  }
  if (stdio_is_caller_line) return "";
  if (!isatty(0) || !isatty(1)) return "";
  if (SysopConsoleIsCallerTerminal(0, false) || SysopConsoleIsCallerTerminal(1, false)) return "";
  ConsoleTake(0, 1, 0, false);
  Console.chosen = sysop_logon;
  return "";
}

bool SysopConsoleChosenBySysop() { return SysopTerminalTaken() && Console.chosen; }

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
  if (!SysopTerminalTaken()) return;
  int input_fd, output_fd;
  SysopTerminalDescriptors(&input_fd, &output_fd);
  FileIdentity input = IdentityOfFd(input_fd);
  FileIdentity output = IdentityOfFd(output_fd);
  bool caller = false;
  for (int i = 0; i < count && !caller; ++i) {
    FileIdentity line = IdentityOfFd(fds[i]);
    caller = SameFile(line, input) || SameFile(line, output);
  }
  if (!caller) return;
  std::fprintf(stderr, "DOOR_CONSOLE: the console is the caller's line; no sysop console\n");
  ConsoleDrop();
  KeyboardClear();
}

// Leaves the last screen on the terminal and gives its mode back.
void SysopConsoleClose() {
  if (!SysopTerminalTaken()) return;
  if (!SysopTerminalSuspended()) RenderLeave(kLeaveWaitMs);
  ConsoleDrop();
}

// A sysop console is open.
bool SysopConsolePresent() { return SysopTerminalTaken(); }

// Hands the terminal to the sysop shell in its own mode. While the mode
// lets the keyboard raise signals, the door ignores them: a Ctrl-C meant for
// the shell's program never ends the door, nor does Ctrl-Z stop it.
void SysopConsoleSuspend() {
  if (!SysopTerminalTaken() || SysopTerminalSuspended()) return;
  RenderLeave(kLeaveWaitMs);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  for (int i = 0; i < kKeyboardSignalCount; ++i)
    sigaction(kKeyboardSignals[i], &ignore, &Console.keyboard_signals[i]);
  SysopTerminalSuspend();
}

// Takes the terminal back from the shell, raw, for a full repaint; the
// keyboard signals get the door's handling back once the mode raises none.
void SysopConsoleResume() {
  if (!SysopTerminalTaken() || !SysopTerminalSuspended()) return;
  SysopTerminalResume();
  for (int i = 0; i < kKeyboardSignalCount; ++i)
    sigaction(kKeyboardSignals[i], &Console.keyboard_signals[i], nullptr);
  RenderStart();
}

// Queues the speaker's beep as a bell, unless bells come faster than the
// sysop should hear them: each bell owes kBellIntervalMs, and one that
// finds more than a burst owed is dropped.
void SysopConsoleBell() {
  if (SysopTerminalOutputFd() < 0) return;
  uint32_t now = ClockMilliseconds();
  int32_t owed = Console.bell_rung ? static_cast<int32_t>(Console.bell_due - now) : 0;
  if (owed < 0) owed = 0;
  if (owed > static_cast<int32_t>((kBellBurst - 1) * kBellIntervalMs)) return;
  Console.bell_rung = true;
  Console.bell_due = now + static_cast<uint32_t>(owed) + kBellIntervalMs;
  RenderQueueBell();
}

// Screen output waits for the terminal to drain.
bool SysopConsoleOutputPending() { return SysopTerminalOutputFd() >= 0 && RenderOutputPending(); }

// The next flush paints the whole screen.
void SysopConsoleRepaint() { RenderStart(); }

// Tests: the given descriptors are the console.
void SysopConsoleAttach(int input_fd, int output_fd) {
  if (SysopTerminalTaken()) SysopConsoleClose();
  ConsoleDrop();
  Console.opened_once = true;
  Console.attached = true;
  Console.chosen = true;
  ConsoleTake(input_fd, output_fd, -1, false);
}

// Tests: back to no console, ready to open again.
void SysopConsoleReset() {
  SysopTerminalDrop();
  Console = SysopConsoleRecord();
  RenderStart();
}
