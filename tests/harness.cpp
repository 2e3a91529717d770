// End-to-end test harness: pseudo-terminal and telnet drivers around two
// libvterm screens (see harness.h).
#include "tests/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;

// The deadline of a wait the test gave timeout_ms, stretched by the
// harness's patience (kWaitPatience).
Clock::time_point DeadlineAfter(int timeout_ms) {
  return Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(timeout_ms) * kWaitPatience);
}

// Code page 437 as Unicode code points, every byte a glyph (0 shows blank).
constexpr uint16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20-0x7E are ASCII
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A,
    0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035,
    0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B,
    0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056,
    0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061,
    0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C,
    0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    // 0x90
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC,
    0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC,
    0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551,
    0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569,
    0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    // 0xD0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9,
    0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    // 0xF0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7,
    0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
static_assert(sizeof(kCp437) / sizeof(kCp437[0]) == 256);

// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The PC colour (0-15) nearest to a libvterm colour.
int PcColour(const VTermScreen* screen, VTermColor colour, bool foreground) {
  if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&colour)) return 7;
  if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&colour)) return 0;
  if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
    // ANSI order is black, red, green, yellow, blue, magenta, cyan, white;
    // the PC's is black, blue, green, cyan, red, magenta, brown, grey.
    static constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int idx = colour.indexed.idx;
    return kAnsiToPc[idx & 7] | (idx & 8);
  }
  // A colour given as RGB (or from the 256 palette): the nearest of the 16.
  VTermColor rgb = colour;
  vterm_screen_convert_color_to_rgb(screen, &rgb);
  int best = 7;
  long best_distance = -1;
  for (int idx = 0; idx < 16; ++idx) {
    VTermColor candidate;
    vterm_color_indexed(&candidate, idx);
    vterm_screen_convert_color_to_rgb(screen, &candidate);
    long dr = candidate.rgb.red - rgb.rgb.red;
    long dg = candidate.rgb.green - rgb.rgb.green;
    long db = candidate.rgb.blue - rgb.rgb.blue;
    long distance = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || distance < best_distance) {
      static constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
      best = kAnsiToPc[idx & 7] | (idx & 8);
      best_distance = distance;
    }
  }
  return best;
}

// Milliseconds left until the deadline (0 when past).
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Writes everything, retrying on interruption; gives up on a dead descriptor.
void WriteAll(int fd, const char* bytes, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, bytes, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return;
    }
    bytes += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

std::string Cp437ToUtf8(const std::string& cp437) {
  std::string out;
  for (unsigned char c : cp437) AppendUtf8(out, kCp437[c]);
  return out;
}

// ---------------------------------------------------------------- screen

TerminalScreen::TerminalScreen(bool cp437, int rows, int columns) : cp437_(cp437), rows_(rows), columns_(columns) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
  vterm_output_set_callback(
      vt_,
      [](const char* s, size_t len, void* user) {
        // Answers are collected here and handed on once the lock is gone.
        static_cast<std::string*>(user)->append(s, len);
      },
      &pending_answer_);
}

TerminalScreen::~TerminalScreen() { vterm_free(vt_); }

void TerminalScreen::Resize(int rows, int columns) {
  std::lock_guard<std::mutex> lock(mutex_);
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
}

int TerminalScreen::rows() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rows_;
}

int TerminalScreen::columns() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return columns_;
}

void TerminalScreen::Feed(const char* bytes, size_t n) {
  std::string answer;
  std::function<void(const char*, size_t)> answer_to;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.append(bytes, n);
    if (cp437_) {
      std::string utf8;
      utf8.reserve(n * 2);
      for (size_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80)
          utf8 += static_cast<char>(c);
        else
          AppendUtf8(utf8, kCp437[c]);
      }
      vterm_input_write(vt_, utf8.data(), utf8.size());
    } else {
      vterm_input_write(vt_, bytes, n);
    }
    answer.swap(pending_answer_);
    answer_to = answer_;
  }
  changed_.notify_all();
  if (!answer.empty() && answer_to) answer_to(answer.data(), answer.size());
}

void TerminalScreen::SetAnswer(std::function<void(const char*, size_t)> answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_ = std::move(answer);
}

ScreenCell TerminalScreen::CellLocked(int column, int row) const {
  ScreenCell cell;
  VTermPos pos{row - 1, column - 1};
  VTermScreenCell vc;
  if (row < 1 || row > rows_ || column < 1 || column > columns_ || !vterm_screen_get_cell(screen_, pos, &vc))
    return cell;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i] != 0; ++i)
    AppendUtf8(cell.text, vc.chars[i]);
  cell.foreground = PcColour(screen_, vc.fg, true);
  if (vc.attrs.bold) cell.foreground |= 8;
  int background = PcColour(screen_, vc.bg, false);
  cell.background = background & 7;
  cell.blink = vc.attrs.blink || background >= 8;
  return cell;
}

ScreenCell TerminalScreen::Cell(int column, int row) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return CellLocked(column, row);
}

std::string TerminalScreen::RowLocked(int row) const {
  std::string out;
  for (int column = 1; column <= columns_; ++column) {
    ScreenCell cell = CellLocked(column, row);
    out += cell.text.empty() ? std::string(" ") : cell.text;
  }
  return out;
}

std::string TerminalScreen::Row(int row) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return RowLocked(row);
}

std::string TerminalScreen::RowTrimmed(int row) const {
  std::string text = Row(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string TerminalScreen::Dump() const {
  std::string out;
  for (int row = 1; row <= rows(); ++row) {
    std::string text = RowTrimmed(row);
    char label[16];
    std::snprintf(label, sizeof label, "%2d|", row);
    out += label;
    out += text;
    out += "\n";
  }
  return out;
}

int TerminalScreen::CursorColumn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

int TerminalScreen::CursorRow() const {
  std::lock_guard<std::mutex> lock(mutex_);
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

bool TerminalScreen::Contains(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int row = 1; row <= rows_; ++row)
    if (RowLocked(row).find(text) != std::string::npos) return true;
  return false;
}

bool TerminalScreen::WaitForText(const std::string& text, int timeout_ms, int row) const {
  return WaitUntil(
      [&] {
        if (row > 0) return RowLocked(row).find(text) != std::string::npos;
        for (int r = 1; r <= rows_; ++r)
          if (RowLocked(r).find(text) != std::string::npos) return true;
        return false;
      },
      timeout_ms, true);
}

bool TerminalScreen::WaitUntil(const std::function<bool()>& pred, int timeout_ms) const {
  return WaitUntil(pred, timeout_ms, false);
}

bool TerminalScreen::WaitUntil(const std::function<bool()>& pred, int timeout_ms,
                               bool locked_pred) const {
  auto deadline = DeadlineAfter(timeout_ms);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    bool done;
    if (locked_pred) {
      done = pred();
    } else {
      // The predicate reads the screen through the public calls, which lock.
      lock.unlock();
      done = pred();
      lock.lock();
    }
    if (done) return true;
    if (Clock::now() >= deadline) return false;
    // Wakes on every change, and now and then for predicates that look
    // at something other than the screen.
    changed_.wait_for(lock, std::chrono::milliseconds(std::min(20, std::max(1, MsLeft(deadline)))));
  }
}

std::string TerminalScreen::Received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

size_t TerminalScreen::ReceivedSize() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_.size();
}

std::string TerminalScreen::ReceivedFrom(size_t offset) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return offset < received_.size() ? received_.substr(offset) : std::string();
}

// ---------------------------------------------------------------- sysop

SysopTerminal::SysopTerminal(int rows, int columns) : screen(false, rows, columns) {}

void SysopTerminal::Resize(int rows, int columns) {
  screen.Resize(rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (master_ >= 0) ::ioctl(master_, TIOCSWINSZ, &size);
}

SysopTerminal::~SysopTerminal() {
  if (pid_ > 0 && exit_code_ < 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (master_ >= 0) ::close(master_);
}

bool SysopTerminal::Start(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env, const std::string& cwd) {
  if (argv.empty() || pid_ > 0) return false;
  // Everything the child needs is prepared before the fork.
  std::vector<std::string> args = argv;
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);

  std::map<std::string, std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) environment[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  environment["TERM"] = "xterm";
  for (auto& [name, value] : env) {
    if (value.empty())
      environment.erase(name);
    else
      environment[name] = value;
  }
  std::vector<std::string> entries;
  for (auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<char*> cenv;
  for (auto& e : entries) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  winsize size{};
  size.ws_row = static_cast<unsigned short>(screen.rows());
  size.ws_col = static_cast<unsigned short>(screen.columns());
  // Both sides of the pseudo-terminal are close-on-exec: every other
  // program this process starts while the terminal lives (another node's
  // door, casino-admin) would otherwise hold them open, and a terminal
  // whose side another program holds never ends when its own program does.
  // Only the child's standard input, output and error (dup2 clears the flag
  // there) carry the terminal into the program.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return false;
  char slave_name[64];
  int slave = -1;
  if (::grantpt(master) == 0 && ::unlockpt(master) == 0 && ::ptsname_r(master, slave_name, sizeof slave_name) == 0)
    slave = ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    ::close(master);
    return false;
  }
  ::ioctl(slave, TIOCSWINSZ, &size);
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(slave);
    ::close(master);
    return false;
  }
  if (pid == 0) {
    // A session of its own, with the terminal as its controlling terminal,
    // as a login on that terminal would have it.
    if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) _exit(125);
    for (int fd = 0; fd < 3; ++fd)
      if (::dup2(slave, fd) != fd) _exit(125);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) _exit(126);
    ::execve(cargs[0], cargs.data(), cenv.data());
    _exit(127);
  }
  ::close(slave);
  pid_ = pid;
  master_ = master;
  screen.SetAnswer([this](const char* bytes, size_t n) { WriteAll(master_, bytes, n); });
  reader_ = std::thread([this] { ReadLoop(); });
  return true;
}

void SysopTerminal::ReadLoop() {
  char buffer[4096];
  while (!stop_) {
    pollfd p{master_, POLLIN, 0};
    int r = ::poll(&p, 1, 50);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      screen.Feed(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    break;  // EIO: every holder of the slave side is gone
  }
  drained_ = true;
}

void SysopTerminal::Send(const std::string& keys) {
  if (master_ >= 0) WriteAll(master_, keys.data(), keys.size());
}

int SysopTerminal::WaitExit(int timeout_ms) {
  if (pid_ <= 0) return -1;
  auto deadline = DeadlineAfter(timeout_ms);
  while (exit_code_ < 0) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status)
                                     : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
      break;
    }
    if (r < 0) {
      exit_code_ = 255;
      break;
    }
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // What the program wrote before it ended is on the screen before we return.
  auto drain_deadline = DeadlineAfter(1000);
  while (!drained_ && Clock::now() < drain_deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return exit_code_;
}

bool SysopTerminal::Running() {
  if (pid_ <= 0 || exit_code_ >= 0) return false;
  return WaitExit(0) < 0;
}

// ---------------------------------------------------------------- caller

namespace {

// The options the caller's client takes part in: it lets the door echo and
// suppress go-ahead, speaks binary both ways, and tells its window size and
// terminal type when asked.
const telnet_telopt_t kCallerOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

}  // namespace

TelnetCaller::TelnetCaller(bool utf8_terminal) : screen(!utf8_terminal) {}

TelnetCaller::~TelnetCaller() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) ::close(fd_);
  if (telnet_ != nullptr) telnet_free(static_cast<telnet_t*>(telnet_));
}

bool TelnetCaller::Connect(int port, int timeout_ms) {
  auto deadline = DeadlineAfter(timeout_ms);
  for (;;) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fd_ = fd;
      break;
    }
    ::close(fd);
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  auto handler = [](telnet_t* telnet, telnet_event_t* event, void* user) {
    auto* self = static_cast<TelnetCaller*>(user);
    switch (event->type) {
      case TELNET_EV_DATA:
        self->screen.Feed(event->data.buffer, event->data.size);
        break;
      case TELNET_EV_SEND:
        self->SendRaw(event->data.buffer, event->data.size);
        break;
      case TELNET_EV_DO:
        if (event->neg.telopt == TELNET_TELOPT_NAWS) {
          const char size[4] = {0, 80, 0, 25};
          telnet_begin_sb(telnet, TELNET_TELOPT_NAWS);
          telnet_send(telnet, size, sizeof size);
          telnet_finish_sb(telnet);
        }
        break;
      case TELNET_EV_TTYPE:
        if (event->ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(telnet, "ANSI");
        break;
      default:
        break;
    }
  };
  telnet_ = telnet_init(kCallerOptions, handler, 0, this);
  screen.SetAnswer([this](const char* bytes, size_t n) { Send(std::string(bytes, n)); });
  reader_ = std::thread([this] { ReadLoop(); });
  return true;
}

void TelnetCaller::ReadLoop() {
  char buffer[4096];
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, 50);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
      std::lock_guard<std::recursive_mutex> lock(send_mutex_);
      telnet_recv(static_cast<telnet_t*>(telnet_), buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    break;  // end of file or reset: the door closed the line
  }
  closed_ = true;
}

void TelnetCaller::SendRaw(const char* bytes, size_t n) {
  if (fd_ < 0) return;
  while (n > 0) {
    ssize_t w = ::send(fd_, bytes, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += w;
    n -= static_cast<size_t>(w);
  }
}

void TelnetCaller::Send(const std::string& keys) {
  std::lock_guard<std::recursive_mutex> lock(send_mutex_);
  if (telnet_ != nullptr) telnet_send(static_cast<telnet_t*>(telnet_), keys.data(), keys.size());
}

void TelnetCaller::SendRawBytes(const std::string& bytes) {
  std::lock_guard<std::recursive_mutex> lock(send_mutex_);
  SendRaw(bytes.data(), bytes.size());
}

void TelnetCaller::HangUp() {
  std::lock_guard<std::recursive_mutex> lock(send_mutex_);
  // The descriptor stays open (the reader polls it) until the destructor;
  // shutting both directions down is the hang-up the door sees.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool TelnetCaller::WaitClosed(int timeout_ms) const {
  auto deadline = DeadlineAfter(timeout_ms);
  while (!closed_) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// ---------------------------------------------------------------- files

DoorFolder::DoorFolder() {
  char name[] = "/tmp/casino-door-XXXXXX";
  if (::mkdtemp(name) != nullptr) path = name;
}

DoorFolder::~DoorFolder() {
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string DoorFolder::Write(const std::string& name, const std::string& contents) const {
  std::string full = path + "/" + name;
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  return full;
}

std::string DoorFolder::Read(const std::string& name) const {
  std::ifstream in(path + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int port = -1;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

std::string CasinoBinary() {
  const char* binary = std::getenv("CASINO_BINARY");
  if (binary != nullptr && *binary != '\0') return binary;
  // Run by hand from the build folder.
  std::error_code ignored;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ignored);
  return (self.parent_path() / "casino").string();
}

std::string BuiltProgram(const std::string& name) {
  return (std::filesystem::path(CasinoBinary()).parent_path() / name).string();
}

namespace {

// Whether an account that is neither owner nor group could run the program:
// it and every folder above it let others through.
bool OthersCanRun(const std::filesystem::path& program) {
  struct stat info {};
  if (::stat(program.c_str(), &info) != 0 || !(info.st_mode & S_IXOTH)) return false;
  for (std::filesystem::path folder = program.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    if (::stat(folder.c_str(), &info) != 0 || !(info.st_mode & S_IXOTH)) return false;
    if (folder == folder.root_path()) break;
  }
  return true;
}

}  // namespace

std::string ProgramForAnyAccount(const std::string& name) {
  static std::mutex guard;
  static std::map<std::string, std::string> copies;
  std::lock_guard<std::mutex> lock(guard);
  auto known = copies.find(name);
  if (known != copies.end()) return known->second;
  std::filesystem::path program = std::filesystem::absolute(BuiltProgram(name));
  std::string result = program.string();
  if (!OthersCanRun(program)) {
    result.clear();
    char folder[] = "/tmp/casino-programs-XXXXXX";
    std::error_code error;
    if (::mkdtemp(folder) != nullptr && ::chmod(folder, 0755) == 0) {
      std::filesystem::path copy = std::filesystem::path(folder) / program.filename();
      std::filesystem::copy_file(program, copy, error);
      if (!error && ::chmod(copy.c_str(), 0755) == 0) result = copy.string();
    }
  }
  copies[name] = result;
  return result;
}

ProgramRun RunProgram(const std::vector<std::string>& argv, const ProgramSetting& how) {
  ProgramRun run;
  if (argv.empty()) return run;
  // Close-on-exec, so that programs other threads start meanwhile never
  // hold these pipes open.
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0) return run;
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    for (int fd : {in[0], in[1]}) close(fd);
    return run;
  }
  // Everything the child needs is made before the fork: other threads of
  // the test may hold the allocator's lock at that moment.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  for (const auto& [name, value] : how.env) {
    if (value.empty())
      vars.erase(name);
    else
      vars[name] = value;
  }
  std::vector<std::string> words;
  for (const auto& [name, value] : vars) words.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& w : words) envp.push_back(w.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    if (how.own_group) setpgid(0, 0);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (const auto& h : how.handed) dup2(h.second, h.first);
    if (!how.cwd.empty() && chdir(how.cwd.c_str()) != 0) _exit(126);
    if (how.uid >= 0 && setgroups(0, nullptr) != 0) _exit(125);
    if (how.gid >= 0 && setgid(static_cast<gid_t>(how.gid)) != 0) _exit(125);
    if (how.uid >= 0 && setuid(static_cast<uid_t>(how.uid)) != 0) _exit(125);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (pid > 0 && !how.input.empty()) WriteAll(in[1], how.input.data(), how.input.size());
  close(in[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    return run;
  }

  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  auto deadline = Clock::now() + std::chrono::milliseconds(how.deadline_ms);
  int open_count = 2;
  bool overran = false;
  while (open_count > 0) {
    int left = MsLeft(deadline);
    if (left <= 0) {
      overran = true;
      break;
    }
    if (poll(fds, 2, left) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[8192];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  if (overran) kill(how.own_group ? -pid : pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!overran) run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}
