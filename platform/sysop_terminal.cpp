// The sysop's terminal on the host: the two byte paths of the local screen
// and keyboard, and the terminal's raw mode while the door runs. Output
// never blocks: it goes through a descriptor of its own in non-blocking
// mode, so a terminal that nobody reads cannot hold the door back.
#include "platform/sysop_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

// The terminal taken: its descriptors, which of them were opened here, and
// the mode to give back.
struct SysopTerminalRecord {
  bool taken = false;
  int input_fd = -1;         // read by the keyboard
  int output_fd = -1;        // the descriptor the terminal was given as (not ours)
  int write_fd = -1;         // what the renderer writes: non-blocking
  bool write_fd_owned = false;  // write_fd was opened here and is closed here
  bool write_toggles = false;   // write_fd shares its mode: O_NONBLOCK per write
  int owned_fd = -1;         // a terminal opened for the console (input and output)
  bool input_ended = false;
  bool output_ended = false;
  bool raw = false;          // the terminal is in raw mode now
  int mode_fd = -1;          // the terminal whose mode is changed
  termios saved{};           // its mode before
  bool suspended = false;
};

static SysopTerminalRecord Terminal;

// A descriptor of our own, in non-blocking mode, for writing to what fd
// shows; reopening gives a separate open file so the mode does not leak to
// the shell that shares the terminal. Falls back to fd itself, with the mode
// switched around each write.
static void TerminalOpenWriter(int fd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int own = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own >= 0) {
    Terminal.write_fd = own;
    Terminal.write_fd_owned = true;
    Terminal.write_toggles = false;
    return;
  }
  Terminal.write_fd = fd;
  Terminal.write_fd_owned = false;
  Terminal.write_toggles = (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
}

// Puts the terminal in raw mode for key reading: no echo, no line editing,
// no signal keys, no flow control, 8 bits. Output processing stays as it was.
static void TerminalEnterRaw() {
  if (Terminal.mode_fd < 0 || Terminal.raw) return;
  termios t;
  if (tcgetattr(Terminal.mode_fd, &t) != 0) return;
  Terminal.saved = t;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(Terminal.mode_fd, TCSANOW, &t) == 0) Terminal.raw = true;
}

// Gives the terminal its mode back.
static void TerminalLeaveRaw() {
  if (Terminal.mode_fd < 0 || !Terminal.raw) return;
  tcsetattr(Terminal.mode_fd, TCSANOW, &Terminal.saved);
  Terminal.raw = false;
}

void SysopTerminalTake(int input_fd, int output_fd, int mode_fd, bool owned) {
  SysopTerminalDrop();
  Terminal.mode_fd = mode_fd;
  TerminalEnterRaw();
  Terminal.taken = true;
  Terminal.input_fd = input_fd;
  Terminal.output_fd = output_fd;
  Terminal.owned_fd = owned ? input_fd : -1;
  Terminal.input_ended = input_fd < 0;
  Terminal.output_ended = output_fd < 0;
  if (output_fd >= 0) TerminalOpenWriter(output_fd);
}

void SysopTerminalDrop() {
  TerminalLeaveRaw();
  if (Terminal.write_fd_owned && Terminal.write_fd >= 0) close(Terminal.write_fd);
  if (Terminal.owned_fd >= 0) close(Terminal.owned_fd);
  Terminal = SysopTerminalRecord();
}

bool SysopTerminalTaken() { return Terminal.taken; }

void SysopTerminalDescriptors(int* input_fd, int* output_fd) {
  *input_fd = Terminal.input_fd;
  *output_fd = Terminal.output_fd;
}

void SysopTerminalSuspend() {
  if (!Terminal.taken || Terminal.suspended) return;
  TerminalLeaveRaw();
  Terminal.suspended = true;
}

void SysopTerminalResume() {
  if (!Terminal.taken || !Terminal.suspended) return;
  Terminal.suspended = false;
  TerminalEnterRaw();
}

bool SysopTerminalSuspended() { return Terminal.suspended; }

// The keyboard descriptor, while there are keys to read.
int SysopTerminalInputFd() {
  if (!Terminal.taken || Terminal.input_ended || Terminal.suspended) return -1;
  return Terminal.input_fd;
}

// The non-blocking screen descriptor, while the terminal takes output.
int SysopTerminalOutputFd() {
  if (!Terminal.taken || Terminal.output_ended) return -1;
  return Terminal.write_fd;
}

// The size the terminal reports (a pty's is what its master side set).
bool SysopTerminalSize(int* columns, int* rows) {
  if (!Terminal.taken || Terminal.output_ended) return false;
  winsize size{};
  int fd = Terminal.output_fd >= 0 ? Terminal.output_fd : Terminal.write_fd;
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

void SysopTerminalInputEnded() { Terminal.input_ended = true; }

void SysopTerminalOutputEnded() { Terminal.output_ended = true; }

// One non-blocking write of screen bytes.
int SysopTerminalWrite(const uint8_t* bytes, int count) {
  int fd = SysopTerminalOutputFd();
  if (fd < 0 || Terminal.suspended) return -1;
  if (count <= 0) return 0;
  int flags = 0;
  if (Terminal.write_toggles) {
    flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  }
  ssize_t n;
  do {
    n = write(fd, bytes, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  int saved_errno = errno;
  if (Terminal.write_toggles) fcntl(fd, F_SETFL, flags);
  if (n >= 0) return static_cast<int>(n);
  if (saved_errno == EAGAIN || saved_errno == EWOULDBLOCK) return 0;
  // The terminal is gone (hung up, closed pipe): nothing more is shown.
  SysopTerminalOutputEnded();
  return -1;
}

// One non-blocking read of keyboard bytes.
int SysopTerminalRead(uint8_t* bytes, int count) {
  int fd = SysopTerminalInputFd();
  if (fd < 0) return -1;
  pollfd p{fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return 0;
  if ((p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return 0;
  if (p.revents & POLLNVAL) {
    SysopTerminalInputEnded();
    return -1;
  }
  ssize_t n;
  do {
    n = read(fd, bytes, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  if (n > 0) return static_cast<int>(n);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  // End of file, or the terminal hung up.
  SysopTerminalInputEnded();
  return -1;
}
