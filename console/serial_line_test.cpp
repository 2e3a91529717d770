// The serial driver over every real line: all 256 byte values both ways,
// telnet's escapes and filtering (with a raw socket and with a real telnet
// client), terminal modes, and the carrier falling when the caller goes.
// The door side runs on this thread; the model's hardware thread delivers
// what arrives, as it does in the program.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "console/keys.h"
#include "console/serial.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/idle.h"
#include "platform/uart.h"
#include "tests/model_reset.h"

extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;

// How long any wait of these tests may take before it counts as a failure
// (generous: the tests also run under the thread sanitizer and on machines
// busy with other work; a wait that succeeds ends as soon as it does).
constexpr int kWaitMs = 30000;

// Milliseconds since start.
int ElapsedMs(SteadyClock::time_point start) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count());
}

// The 256 byte values in order.
std::string AllBytes() {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  return all;
}

// Bytes as a caller's program would send them: all of them.
void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    ASSERT_GT(w, 0) << std::strerror(errno);
    done += static_cast<size_t>(w);
  }
}

// Reads from fd into got until pred(got) holds or the time is up.
template <typename Pred>
bool ReadUntil(int fd, std::string& got, Pred pred, int ms = kWaitMs) {
  auto start = SteadyClock::now();
  while (!pred(got)) {
    int left = ms - ElapsedMs(start);
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return pred(got);
    got.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// Reads until got holds at least n bytes.
std::string ReadBytes(int fd, size_t n) {
  std::string got;
  ReadUntil(fd, got, [n](const std::string& s) { return s.size() >= n; });
  return got;
}

// Reads until the text has appeared.
bool ReadPast(int fd, const std::string& text, std::string* got = nullptr) {
  std::string local;
  std::string& s = got ? *got : local;
  return ReadUntil(fd, s, [&](const std::string& g) { return g.find(text) != std::string::npos; });
}

// The door receives n bytes through its ring, waiting as the door waits.
std::string DoorReceive(size_t n) {
  std::string got;
  auto start = SteadyClock::now();
  while (got.size() < n && ElapsedMs(start) < kWaitMs) {
    while (ComCharWaiting()) got.push_back(static_cast<char>(ComReadChar()));
    if (got.size() < n) IdleWait(20);
  }
  return got;
}

// The door sends bytes and lets the transmit buffer go out.
void DoorSend(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); i += Text::kMax)
    ComWriteText(Text(bytes.data() + i, std::min<size_t>(Text::kMax, bytes.size() - i)));
  UartFlushTransmit();
}

// Waits for the carrier to fall; the milliseconds it took, or -1.
int CarrierLossMs() {
  auto start = SteadyClock::now();
  while (ComCarrier()) {
    if (ElapsedMs(start) > kWaitMs) return -1;
    IdleWait(10);
  }
  return ElapsedMs(start);
}

// A free TCP port on 127.0.0.1.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// A TCP client of 127.0.0.1:port; -1 and errno when refused.
int ConnectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// The environment of this process without DOOR_COMn, plus extra entries.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "DOOR_COM", 8) != 0) env.push_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Starts a program with stdin/stdout on the given descriptors (a pty slave
// path opened in a new session, or two plain descriptors); stderr is
// discarded. Returns the pid.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const char* tty_path, int in_fd = -1, int out_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (tty_path) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&actions, 0, tty_path, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
  } else {
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

// The exit code of a child within the time, or -1 (then it is killed).
int WaitExit(pid_t pid, int ms = kWaitMs) {
  auto start = SteadyClock::now();
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (ElapsedMs(start) > ms) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A pseudo-terminal: master for the test, slave path for the program.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;
  Pty() {
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // The slave's local modes now.
  tcflag_t LocalModes() const {
    termios t{};
    tcgetattr(slave, &t);
    return t.c_lflag;
  }
};

// The door's side of a real line on COM1, on the real clock.
class SerialLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    ResetAllModels();
  }
  void TearDown() override {
    ResetAllModels();
    for (int fd : close_) close(fd);
  }
  // Opens COM1 as start-up does; received XON and XOFF stay data, so that
  // all 256 values can come in.
  // The port opened as the door opens it, and written out once, as the
  // door's first wait does: that starts the hardware thread, which the
  // cases here then watch at work.
  void OpenDoor() {
    ComOpen(1);
    ComConfigure(38400, 8, 0, 1);
    ComDriver.XonXoffFlowControl = false;
    UartFlushTransmit();
  }
  // COM1 on one end of a new socket pair (kind "fd" or "telnet-fd"), the
  // port opened; pair[1] is the caller's end. Both are closed at the end.
  bool OpenOnSocketPair(const char* kind, int pair[2]) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    close_.push_back(pair[0]);
    close_.push_back(pair[1]);
    std::string error, setting = std::string(kind) + ":" + std::to_string(pair[0]);
    if (!UartAttachLine(1, setting.c_str(), &error)) return false;
    OpenDoor();
    return true;
  }
  // Attaches COM1 or fails the test.
  void Attach(const std::string& setting) {
    std::string error;
    ASSERT_TRUE(UartAttachLine(1, setting.c_str(), &error)) << setting << ": " << error;
  }
  // Both directions, all 256 values, over a peer that moves bytes raw.
  void ExchangeRaw(int peer) {
    DoorSend(AllBytes());
    EXPECT_EQ(ReadBytes(peer, 256), AllBytes()) << "door to caller";
    WriteAll(peer, AllBytes());
    EXPECT_EQ(DoorReceive(256), AllBytes()) << "caller to door";
  }
  std::vector<int> close_;
};

TEST_F(SerialLineTest, InheritedSocketCarriesAll256ValuesAndLosesCarrierOnClose) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  close_.push_back(pair[0]);
  Attach("fd:" + std::to_string(pair[0]));
  OpenDoor();
  EXPECT_TRUE(ComCarrier());
  ExchangeRaw(pair[1]);
  close(pair[1]);
  int ms = CarrierLossMs();
  EXPECT_GE(ms, 0) << "carrier stayed up";
  std::printf("fd: carrier fell %d ms after the peer closed\n", ms);
}

TEST_F(SerialLineTest, ListeningLineTakesOneRawCallerAndRefusesTheNext) {
  int port = FreePort();
  Attach("listen:127.0.0.1:" + std::to_string(port));
  int caller = ConnectLoopback(port);  // waits in the backlog for the door
  ASSERT_GE(caller, 0);
  OpenDoor();
  int second = ConnectLoopback(port);
  EXPECT_LT(second, 0) << "a second caller got through";
  EXPECT_EQ(errno, ECONNREFUSED);
  if (second >= 0) close(second);

  ExchangeRaw(caller);
  // The caller's program dies: the connection is reset, not closed.
  linger reset{1, 0};
  setsockopt(caller, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(caller);
  EXPECT_GE(CarrierLossMs(), 0);
}

TEST_F(SerialLineTest, InheritedTcpSocketRunsWithoutNagle) {
  int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(server, 1), 0);
  socklen_t len = sizeof a;
  getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
  int caller = ConnectLoopback(ntohs(a.sin_port));
  int door = accept(server, nullptr, nullptr);
  close(server);
  close_.push_back(caller);
  close_.push_back(door);
  Attach("fd:" + std::to_string(door));
  OpenDoor();
  int nodelay = 0;
  len = sizeof nodelay;
  getsockopt(door, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len);
  EXPECT_EQ(nodelay, 1);
}

TEST_F(SerialLineTest, ConnectingLineCarriesAll256ValuesAndLosesCarrierWhenTheBoardCloses) {
  int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  close_.push_back(server);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(server, 1), 0);
  socklen_t len = sizeof a;
  getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
  Attach("connect:127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
  int board = accept(server, nullptr, nullptr);
  ASSERT_GE(board, 0);
  OpenDoor();
  ExchangeRaw(board);
  shutdown(board, SHUT_RDWR);
  close(board);
  EXPECT_GE(CarrierLossMs(), 0);
}

// Bytes a telnet caller sends and what must reach the door of them.
struct TelnetInputCase {
  const char* name;
  std::string wire;
  std::string data;
};

TEST_F(SerialLineTest, TelnetLineOffersItsOptionsEscapesAndFiltersForARawSocketCaller) {
  int port = FreePort();
  Attach("telnet-listen:127.0.0.1:" + std::to_string(port));
  int caller = ConnectLoopback(port);
  ASSERT_GE(caller, 0);
  OpenDoor();

  // WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL BINARY, DO BINARY.
  std::string offers;
  const std::string kOffers("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00", 12);
  EXPECT_TRUE(ReadPast(caller, kOffers, &offers)) << offers.size();
  // The caller agrees to binary both ways and offers to send its window
  // size, which the door declines.
  WriteAll(caller, std::string("\xFF\xFD\x00\xFF\xFB\x00\xFF\xFB\x1F", 9));
  EXPECT_TRUE(ReadPast(caller, std::string("\xFF\xFE\x1F", 3)));

  const TelnetInputCase kCases[] = {
      {"escaped 0xFF", std::string("a\xFF\xFF" "b", 4), "a\xFF" "b"},
      {"CR NUL", std::string("x\r\0y", 4), "x\ry"},
      {"CR LF", "x\r\ny", "x\ry"},
      {"CR CR LF", "\r\r\n", "\r\r"},
      {"NOP and AYT", "p\xFF\xF1q\xFF\xF6r", "pqr"},
      {"subnegotiation", std::string("s\xFF\xFA\x18\x00VT100\xFF\xF0t", 13), "st"},
      {"negotiation", "u\xFF\xFC\x01v", "uv"},
  };
  for (const TelnetInputCase& c : kCases) {
    WriteAll(caller, c.wire);
    EXPECT_EQ(DoorReceive(c.data.size()), c.data) << c.name;
  }
  // A CR at the end of one packet and LF at the start of the next.
  WriteAll(caller, "\r");
  EXPECT_EQ(DoorReceive(1), "\r");
  WriteAll(caller, "\nz");
  EXPECT_EQ(DoorReceive(1), "z");

  // All 256 values from the caller, 0xFF escaped as telnet sends it.
  std::string escaped;
  for (char c : AllBytes()) {
    escaped.push_back(c);
    if (c == '\xFF') escaped.push_back(c);
  }
  WriteAll(caller, escaped);
  EXPECT_EQ(DoorReceive(256), AllBytes());

  // And to the caller: 0xFF doubled, nothing else touched.
  DoorSend(AllBytes());
  std::string wire = ReadBytes(caller, 257);
  EXPECT_EQ(wire, escaped);

  close(caller);
  EXPECT_GE(CarrierLossMs(), 0);
}

TEST_F(SerialLineTest, RealTelnetClientExchangesAll256ValuesUnchanged) {
  if (system("command -v telnet >/dev/null 2>&1") != 0) GTEST_SKIP() << "no telnet client";
  int port = FreePort();
  Attach("telnet-listen:127.0.0.1:" + std::to_string(port));
  Pty pty;
  ASSERT_GE(pty.master, 0);
  termios raw{};
  tcgetattr(pty.slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(pty.slave, TCSANOW, &raw);
  pid_t telnet = Spawn({"telnet", "-8", "-E", "127.0.0.1", std::to_string(port)},
                       ChildEnvironment({}), pty.path.c_str());
  ASSERT_GT(telnet, 0);
  OpenDoor();  // waits for the client to connect

  // The client settles its options: the door's greeting arrives once it has.
  std::string shown;
  DoorSend("<ready>");
  ASSERT_TRUE(ReadPast(pty.master, "<ready>", &shown)) << shown;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  DoorSend(AllBytes() + "<end>");
  std::string got;
  ASSERT_TRUE(ReadPast(pty.master, "<end>", &got)) << got.size();
  EXPECT_NE(got.find(AllBytes()), std::string::npos) << "the client's screen got other bytes";

  // The caller types every value; the client sends them in binary.
  std::string typed = AllBytes();
  WriteAll(pty.master, typed.substr(0, 128));
  std::string received = DoorReceive(128);
  WriteAll(pty.master, typed.substr(128));
  received += DoorReceive(128);
  EXPECT_EQ(received, typed);

  kill(telnet, SIGKILL);
  EXPECT_GE(CarrierLossMs(), 0);
  WaitExit(telnet);
}

TEST_F(SerialLineTest, TelnetOnAnInheritedSocketNegotiatesAndLosesCarrier) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  close_.push_back(pair[0]);
  Attach("telnet-fd:" + std::to_string(pair[0]));
  OpenDoor();
  EXPECT_TRUE(ReadPast(pair[1], std::string("\xFF\xFB\x01", 3)));
  WriteAll(pair[1], std::string("k\xFF\xFFk", 4));
  EXPECT_EQ(DoorReceive(3), "k\xFFk");
  DoorSend("\xFF");
  EXPECT_TRUE(ReadPast(pair[1], "\xFF\xFF"));
  close(pair[1]);
  EXPECT_GE(CarrierLossMs(), 0);
}

// A UTF-8 caller on telnet: the translation sits on the door's side of the
// telnet layer, so commands inside a character and a character split
// across packets still make one key, and a glyph never needs an IAC escape.
TEST_F(SerialLineTest, TelnetLineTranslatesForAUtf8CallerInsideTheTelnetLayer) {
  UartSetCharsetSetting(CallerCharset::kUtf8);
  int pair[2];
  ASSERT_TRUE(OpenOnSocketPair("telnet-fd", pair));
  const std::string kOffers("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00", 12);
  EXPECT_TRUE(ReadPast(pair[1], kOffers));
  const TelnetInputCase kCases[] = {
      {"NOP inside a character", "\xC3\xFF\xF1\xA9", "\x82"},
      {"negotiation inside a character", "\xE2\x95\xFF\xFC\x01\x90", "\xCD"},
      {"escaped 0xFF is no UTF-8", "a\xFF\xFF" "b", "ab"},
      {"CR NUL before a character", std::string("\r\0\xC3\xB1", 4), "\r\xA4"},
  };
  for (const TelnetInputCase& c : kCases) {
    WriteAll(pair[1], c.wire);
    EXPECT_EQ(DoorReceive(c.data.size()), c.data) << c.name;
  }
  WriteAll(pair[1], "\xE2\x94");
  for (auto start = SteadyClock::now(); ElapsedMs(start) < 200;) IdleWait(20);
  EXPECT_FALSE(ComCharWaiting()) << "half a character is no key yet";
  WriteAll(pair[1], "\x80");
  EXPECT_EQ(DoorReceive(1), "\xC4");

  DoorSend("\xFF\xC9\xCD\x1B[0m");
  EXPECT_EQ(ReadBytes(pair[1], 12), "\xC2\xA0╔═\x1B[0m");
  close(pair[1]);
  EXPECT_GE(CarrierLossMs(), 0);
}

// A socket that may be raw or telnet (a board's handed-over socket): no
// offer and no escape go out while the peer is silent or raw, a telnet
// command that arrives is taken out and answered, and from then on IAC is
// escaped on the way out.
TEST_F(SerialLineTest, TelnetAutoLineSpeaksTelnetOnlyOnceThePeerDoes) {
  int pair[2];
  ASSERT_TRUE(OpenOnSocketPair("telnet-auto-fd", pair));
  DoorSend("a\xFF" "b");
  EXPECT_EQ(ReadBytes(pair[1], 3), "a\xFF" "b") << "a raw caller gets the bytes as they are";
  WriteAll(pair[1], "x");
  EXPECT_EQ(DoorReceive(1), "x");
  WriteAll(pair[1], "\xFF\xF1y\xFF\xFD\x03z");  // IAC NOP, IAC DO SUPPRESS-GO-AHEAD
  EXPECT_EQ(DoorReceive(2), "yz") << "telnet commands never reach the door as data";
  EXPECT_EQ(ReadBytes(pair[1], 3), "\xFF\xFB\x03") << "the negotiation is answered";
  DoorSend("c\xFF" "d");
  EXPECT_EQ(ReadBytes(pair[1], 4), "c\xFF\xFF" "d") << "IAC escaped once the peer speaks telnet";
}

TEST_F(SerialLineTest, TerminalLineRunsRawAndLosesCarrierOnHangUp) {
  // Two rounds: SIGHUP's hang-up and the terminal's other side closing.
  for (bool by_signal : {true, false}) {
    SCOPED_TRACE(by_signal ? "SIGHUP" : "master closed");
    UartReset();
    ComReset();
    Pty pty;
    ASSERT_GE(pty.master, 0);
    ASSERT_TRUE(pty.LocalModes() & ECHO);
    int pair[2];  // a socket line on COM2 is no terminal and keeps its carrier
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::string error;
    ASSERT_TRUE(UartAttachLine(2, ("fd:" + std::to_string(pair[0])).c_str(), &error));
    PortIn(0x2FE);  // first access opens it
    Attach("fd:" + std::to_string(pty.slave));
    OpenDoor();
    EXPECT_EQ(pty.LocalModes() & (ECHO | ICANON | ISIG), 0u) << "raw while the door runs";
    ExchangeRaw(pty.master);
    if (by_signal) {
      UartHangUpTerminals();
    } else {
      close(pty.master);
      pty.master = -1;
    }
    EXPECT_GE(CarrierLossMs(), 0);
    if (by_signal)
      EXPECT_FALSE(PortIn(0x2FE) & 0x80) << "SIGHUP ends the socket line's visit too";
    else
      EXPECT_TRUE(PortIn(0x2FE) & 0x80) << "the socket line keeps its carrier";
    ComClose();
    UartReset();
    if (by_signal) {
      EXPECT_TRUE(pty.LocalModes() & ECHO) << "mode given back";
    }
    close(pair[0]);
    close(pair[1]);
  }
}

// A board sends SIGHUP to say the caller is gone: the carrier falls on
// every kind of line, while its peer is still connected and silent.
TEST_F(SerialLineTest, HangUpSignalDropsTheCarrierOnEveryKindOfLine) {
  struct Case {
    const char* name;
    // Attaches COM1; returns the peer's descriptor (closed afterwards).
    std::function<int()> attach;
  };
  auto socket_pair = [this](const char* kind) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    close_.push_back(pair[0]);
    Attach(std::string(kind) + ":" + std::to_string(pair[0]));
    return pair[1];
  };
  auto listening = [this](const char* kind) {
    int port = FreePort();
    Attach(std::string(kind) + ":127.0.0.1:" + std::to_string(port));
    return ConnectLoopback(port);
  };
  Pty pty;
  ASSERT_GE(pty.master, 0);
  const Case cases[] = {
      {"inherited socket", [&] { return socket_pair("fd"); }},
      {"inherited telnet socket", [&] { return socket_pair("telnet-fd"); }},
      {"listening line", [&] { return listening("listen"); }},
      {"telnet listening line", [&] { return listening("telnet-listen"); }},
      {"connecting line",
       [&] {
         int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_in a{};
         a.sin_family = AF_INET;
         a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
         socklen_t len = sizeof a;
         if (bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(server, 1) != 0 ||
             getsockname(server, reinterpret_cast<sockaddr*>(&a), &len) != 0)
           return -1;
         Attach("connect:127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
         int board = accept(server, nullptr, nullptr);
         close(server);
         return board;
       }},
      {"device path", [&] {
         Attach(pty.path);
         return -1;  // the pty stays open for the other rounds
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UartReset();
    ComReset();
    int peer = c.attach();
    OpenDoor();
    EXPECT_TRUE(ComCarrier());
    UartHangUpTerminals();  // what the door's SIGHUP handler does
    EXPECT_GE(CarrierLossMs(), 0) << "the carrier stayed up";
    ComClose();
    UartReset();
    if (peer >= 0) close(peer);
  }
  // A listening line still waiting for its caller waits no more.
  UartReset();
  ComReset();
  Attach("listen:127.0.0.1:" + std::to_string(FreePort()));
  std::atomic<bool> opened{false};
  std::thread board([&] {
    while (!opened.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      UartHangUpTerminals();
    }
  });
  OpenDoor();
  opened.store(true);
  board.join();
  EXPECT_FALSE(ComCarrier()) << "a caller after the hang-up";
}

TEST_F(SerialLineTest, SerialDeviceFollowsTheUartAndLosesCarrierWhenTheLineGoes) {
  if (system("command -v socat >/dev/null 2>&1") != 0) GTEST_SKIP() << "no socat";
  char dir_template[] = "/tmp/serial_line_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string dir = dir_template;
  std::string door_end = dir + "/door", caller_end = dir + "/caller";
  pid_t socat = Spawn({"socat", "-t0", "pty,raw,echo=0,link=" + door_end,
                       "pty,raw,echo=0,link=" + caller_end},
                      ChildEnvironment({}), nullptr, open("/dev/null", O_RDONLY | O_CLOEXEC),
                      open("/dev/null", O_WRONLY | O_CLOEXEC));
  ASSERT_GT(socat, 0);
  struct stat st;
  auto start = SteadyClock::now();
  while ((stat(door_end.c_str(), &st) != 0 || stat(caller_end.c_str(), &st) != 0) &&
         ElapsedMs(start) < kWaitMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int caller = open(caller_end.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(caller, 0);
  termios raw{};
  tcgetattr(caller, &raw);
  cfmakeraw(&raw);
  tcsetattr(caller, TCSANOW, &raw);

  termios before{};
  int probe = open(door_end.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  tcgetattr(probe, &before);
  before.c_cflag |= HUPCL;  // as a tty usually comes: hang up on the last close
  tcsetattr(probe, TCSANOW, &before);
  close(probe);
  Attach(door_end);
  OpenDoor();
  probe = open(door_end.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios mode{};
  tcgetattr(probe, &mode);
  EXPECT_EQ(cfgetospeed(&mode), B38400);
  EXPECT_EQ(mode.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8)) << "8N1";
  EXPECT_TRUE(mode.c_cflag & CLOCAL);
  EXPECT_FALSE(mode.c_cflag & HUPCL) << "DTR stays up when the door lets go";
  // A pty keeps 8 bits without parity whatever it is told; speed and stop
  // bits it does keep.
  ComSetSpeed(2400);
  ComSetLineFormat(8, 0, 2);
  tcgetattr(probe, &mode);
  EXPECT_EQ(cfgetospeed(&mode), B2400);
  EXPECT_TRUE(mode.c_cflag & CSTOPB) << "2 stop bits";
  ComSetLineFormat(8, 0, 1);
  close(probe);
  EXPECT_TRUE(PortIn(0x3FE) & 0x10) << "a pty has no CTS line: up";

  ExchangeRaw(caller);
  // The end of the door gives the device its mode back, but without the
  // hang-up on close that would drop DTR.
  ComClose();
  UartReset();
  probe = open(door_end.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  tcgetattr(probe, &mode);
  close(probe);
  EXPECT_FALSE(mode.c_cflag & HUPCL);
  EXPECT_EQ(mode.c_lflag, before.c_lflag) << "the mode from before the door";
  EXPECT_EQ(mode.c_iflag, before.c_iflag);
  EXPECT_EQ(cfgetospeed(&mode), cfgetospeed(&before));

  Attach(door_end);
  OpenDoor();
  kill(socat, SIGTERM);
  EXPECT_GE(CarrierLossMs(), 0);
  WaitExit(socat);
  close(caller);
  unlink(door_end.c_str());
  unlink(caller_end.c_str());
  rmdir(dir.c_str());
}

TEST_F(SerialLineTest, NoDescriptorOfTheCallersLineReachesAProgramTheDoorRuns) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  int slave = dup(pty.slave);  // as a board hands it over: inheritable
  close_.push_back(slave);
  Attach("fd:" + std::to_string(slave));
  OpenDoor();
  struct stat line;
  ASSERT_EQ(fstat(slave, &line), 0);
  int found = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    struct stat st;
    if (fd == pty.slave || fstat(fd, &st) != 0 || st.st_rdev != line.st_rdev || !S_ISCHR(st.st_mode))
      continue;
    ++found;
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
  }
  EXPECT_GE(found, 2) << "the line and the door's own copies";
}

TEST_F(SerialLineTest, CarrierFallsWhenTheCallerGoesWhileNobodyReads) {
  // The port is closed, so what the caller types piles up in the line until
  // it is full; the caller's going is still seen.
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "socket");
    UartReset();
    ComReset();
    Pty pty;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    int door_end = terminal ? pty.slave : pair[0];
    int caller = terminal ? pty.master : pair[1];
    Attach("fd:" + std::to_string(door_end));
    OpenDoor();
    ComClose();
    // Fill the line: write without blocking until it takes no more (how
    // much a pty or a socket holds varies, and a blocking write of a fixed
    // amount could wait for ever).
    fcntl(caller, F_SETFL, fcntl(caller, F_GETFL) | O_NONBLOCK);
    const std::string chunk(4096, 'x');
    auto filling = SteadyClock::now();
    int refused = 0;
    while (refused < 10 && ElapsedMs(filling) < 5000) {
      if (write(caller, chunk.data(), chunk.size()) > 0) {
        refused = 0;
      } else {
        ++refused;  // full for now; the hardware thread may still take some
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    if (terminal) pty.master = -1;
    close(caller);
    auto start = SteadyClock::now();
    while ((PortIn(0x3FE) & 0x80) && ElapsedMs(start) < kWaitMs)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(PortIn(0x3FE) & 0x80, 0);
    UartReset();
    close(pair[0]);
  }
}

TEST_F(SerialLineTest, WakeDescriptorSignalsArrivingBytes) {
  int pair[2];
  ASSERT_TRUE(OpenOnSocketPair("fd", pair));
  UartWakeClear();
  WriteAll(pair[1], "k");
  pollfd p{UartWakeFd(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, kWaitMs), 1);
  UartWakeClear();
  EXPECT_EQ(DoorReceive(1), "k");
  UartWakeClear();
  shutdown(pair[1], SHUT_RDWR);  // the carrier changes
  EXPECT_EQ(poll(&p, 1, kWaitMs), 1);
  EXPECT_FALSE(ComCarrier());
}

TEST_F(SerialLineTest, StalledCallerHoldsOutputWithoutLosingAByte) {
  int pair[2];
  ASSERT_TRUE(OpenOnSocketPair("fd", pair));
  // More than the socket and the transmit buffer hold: the door waits for
  // the transmitter while the caller does not read, then goes on.
  std::string sent;
  for (int i = 0; i < 1 << 20; ++i) sent.push_back(static_cast<char>(i * 7 + i / 4096));
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ReadUntil(pair[1], got, [&](const std::string& g) { return g.size() >= sent.size(); },
              30000);
  });
  DoorSend(sent);
  reader.join();
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
}

TEST_F(SerialLineTest, RestOfAFlushGoesOutAfterTheDoorOnceWroteTheBufferOutItself) {
  int pair[2];
  ASSERT_TRUE(OpenOnSocketPair("fd", pair));
  std::string sent, got;
  // The door's transmitter filled until it shows busy: the socket is full
  // and the rest waits in the transmit buffer.
  auto fill = [&] {
    uint8_t chunk[4096];
    CpuDisableInterrupts();
    for (int n = sizeof chunk; n == static_cast<int>(sizeof chunk);) {
      for (size_t i = 0; i < sizeof chunk; ++i) chunk[i] = static_cast<uint8_t>(sent.size() + i * 3);
      n = UartTransmitBurst(0x3F8, chunk, sizeof chunk, 0x0B, false);
      sent.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(n));
    }
    CpuEnableInterrupts();
  };
  // The caller reads what the socket holds.
  auto drain = [&] {
    char buffer[4096];
    for (ssize_t n; (n = recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
      got.append(buffer, static_cast<size_t>(n));
  };
  fill();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The hardware thread is woken while the line is still full and held at
  // the interrupt (interrupts are off); meanwhile the caller reads and the
  // door's idle wait writes the whole buffer out itself.
  CpuDisableInterrupts();
  UartLeaveInputToHardware();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  drain();
  UartFlushTransmit();
  CpuEnableInterrupts();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The next screen fills the line again; the door does not wait any more,
  // so the hardware thread must write the rest as the caller reads.
  fill();
  UartFlushTransmit();
  ReadUntil(pair[1], got, [&](const std::string& g) { return g.size() >= sent.size(); });
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
}

TEST_F(SerialLineTest, TelnetAnswerTheDoorsThreadCouldNotWriteGoesOutWhenTheLineDrains) {
  int pair[2];
  ASSERT_TRUE(OpenOnSocketPair("telnet-fd", pair));
  IdleWait(20);  // the offers go out
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The door watches the line in its idle wait, and the hardware thread,
  // woken meanwhile, leaves the input to it.
  pollfd fds[4];
  UartInputWatch watch;
  ASSERT_EQ(UartWatchInput(fds, 4, &watch), 1);
  UartWakeHardwareThread();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The line is full when the caller asks for an option the door refuses.
  char filler[4096];
  std::memset(filler, 'f', sizeof filler);
  while (send(pair[0], filler, sizeof filler, MSG_DONTWAIT) > 0) {
  }
  WriteAll(pair[1], "\xFF\xFD\x18");  // DO TERMINAL-TYPE
  ASSERT_EQ(poll(fds, 1, kWaitMs), 1);
  UartServeInput(fds, watch);
  UartWakeClear();
  // The door does not wait again; the answer goes out as the caller reads.
  std::string got;
  EXPECT_TRUE(ReadUntil(pair[1], got, [](const std::string& g) {
    return g.find("\xFF\xFC\x18") != std::string::npos;  // WONT TERMINAL-TYPE
  }));
}

TEST_F(SerialLineTest, BytesKeepArrivingInTheRingWhileTheDoorRunsAProgram) {
  int pair[2];
  ASSERT_TRUE(OpenOnSocketPair("fd", pair));
  // At a key wait the door watches the line itself; then it runs a program
  // and types arrive while it does.
  IdleWait(20);
  std::thread caller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    WriteAll(pair[1], "abc");
  });
  EXPECT_EQ(DosExec(Text("/bin/sleep"), Text("0.5")), 0);
  caller.join();
  // The interrupt put them in the ring while the program ran: no wait of
  // the door's is needed to see them.
  std::string got;
  while (ComCharWaiting()) got.push_back(static_cast<char>(ComReadChar()));
  EXPECT_EQ(got, "abc");
}

// The door of the stdio tests: COM1 on standard input/output as a board's
// stdio slot gives it; echoes what it receives until the carrier falls and
// then exits with code 3. Runs only as the child of those tests.
TEST(SerialLineChild, StdioDoor) {
  if (!std::getenv("SERIAL_LINE_CHILD")) GTEST_SKIP() << "runs as the door of another test";
  DosInstallSignals();
  ComOpen(1);
  ComConfigure(38400, 8, 0, 1);
  ComDriver.XonXoffFlowControl = false;
  DoorSend("<ready>");
  while (ComCarrier()) {
    while (ComCharWaiting()) ComWriteChar(ComReadChar());
    IdleWait();
  }
  UartFinish();
  _exit(3);
}

// Whether the model's hardware thread runs with SIGTERM, SIGINT and SIGHUP
// blocked, from its entry in /proc; "no thread" when none has its name.
std::string HardwareThreadMaskNow() {
  std::string verdict = "no thread";
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return verdict;
  while (dirent* e = readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    std::string dir = std::string("/proc/self/task/") + e->d_name;
    char name[64] = {};
    FILE* comm = std::fopen((dir + "/comm").c_str(), "r");
    if (!comm) continue;
    bool named = std::fgets(name, sizeof name, comm) && std::strcmp(name, "com-hardware\n") == 0;
    std::fclose(comm);
    if (!named) continue;
    unsigned long long blocked = 0;
    FILE* status = std::fopen((dir + "/status").c_str(), "r");
    char line[256];
    while (status && std::fgets(line, sizeof line, status))
      if (std::strncmp(line, "SigBlk:", 7) == 0) blocked = std::strtoull(line + 7, nullptr, 16);
    if (status) std::fclose(status);
    auto bit = [](int sig) { return 1ull << (sig - 1); };
    unsigned long long wanted = bit(SIGTERM) | bit(SIGINT) | bit(SIGHUP);
    verdict = (blocked & wanted) == wanted ? "signals blocked" : "signals open";
  }
  closedir(tasks);
  return verdict;
}

// The same, once the thread has named itself (it does so as it starts).
std::string HardwareThreadMask() {
  auto start = SteadyClock::now();
  std::string verdict = HardwareThreadMaskNow();
  while (verdict == "no thread" && ElapsedMs(start) < kWaitMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    verdict = HardwareThreadMaskNow();
  }
  return verdict;
}

// The door of the SIGTERM test: COM1 on standard input/output, a remote
// visit waiting at a key under the watch. It tells how the hardware thread
// treats signals, then answers each key with "<key>" until a signal ends it.
TEST(SerialLineChild, KeyWaitDoor) {
  if (!std::getenv("SERIAL_LINE_KEY_CHILD")) GTEST_SKIP() << "runs as the door of another test";
  DoorSessionReset();
  DoorSession.BaudRate = 38400;
  DoorSession.TimeLimit = 60;
  TimeOfDay now = ClockTimeOfDay();
  DoorSession.StartHour = now.hour;
  DoorSession.StartMinute = now.minute;
  DoorSession.StartSecond = now.second;
  DosInstallSignals();
  ComOpen(1);
  ComConfigure(38400, 8, 0, 1);
  ComDriver.XonXoffFlowControl = false;
  UartFlushTransmit();  // the door's first output written starts the hardware thread
  DoorSend("<" + HardwareThreadMask() + ">");
  for (;;) {
    uint8_t key = DoorReadKey();
    DoorSend("<" + std::string(1, static_cast<char>(key)) + ">");
  }
}

// Starts one of the child doors above on a terminal or on two pipes.
pid_t StartChildDoor(const char* test, const char* variable, const char* tty_path, int in_fd,
                     int out_fd) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = 0;
  return Spawn({self, std::string("--gtest_filter=") + test},
               ChildEnvironment({std::string(variable) + "=1"}), tty_path, in_fd, out_fd);
}

// Starts the stdio door on a terminal or on two pipes.
pid_t StartStdioDoor(const char* tty_path, int in_fd = -1, int out_fd = -1) {
  return StartChildDoor("SerialLineChild.StdioDoor", "SERIAL_LINE_CHILD", tty_path, in_fd, out_fd);
}

// A SIGTERM from the board reaches the door's main line, wherever the door
// is: waiting at a key it ends at once by the signal it was sent. The
// hardware thread blocks every signal, so the kernel never hands one to a
// thread that would only note it while the main line sleeps.
TEST(SerialStdio, SigtermEndsADoorWaitingAtAKey) {
  int to_door[2], from_door[2];
  ASSERT_EQ(pipe2(to_door, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(from_door, O_CLOEXEC), 0);
  pid_t door = StartChildDoor("SerialLineChild.KeyWaitDoor", "SERIAL_LINE_KEY_CHILD", nullptr,
                              to_door[0], from_door[1]);
  ASSERT_GT(door, 0);
  close(to_door[0]);
  close(from_door[1]);
  std::string shown;
  EXPECT_TRUE(ReadPast(from_door[0], "<signals blocked>", &shown)) << shown;
  WriteAll(to_door[1], "k");
  EXPECT_TRUE(ReadPast(from_door[0], "<k>", &shown)) << "waiting at a key: " << shown;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // back in the key wait
  auto sent = SteadyClock::now();
  kill(door, SIGTERM);
  EXPECT_EQ(WaitExit(door), 128 + SIGTERM);
  std::printf("SIGTERM at a key: the door ended after %d ms\n", ElapsedMs(sent));
  close(to_door[1]);
  close(from_door[0]);
}

TEST(SerialStdio, TerminalGoesRawForTheVisitAndBackAfterAndHangUpEndsIt) {
  for (bool by_signal : {true, false}) {
    SCOPED_TRACE(by_signal ? "SIGHUP" : "terminal closed");
    Pty pty;
    ASSERT_GE(pty.master, 0);
    pid_t door = StartStdioDoor(pty.path.c_str());
    ASSERT_GT(door, 0);
    std::string shown;
    ASSERT_TRUE(ReadPast(pty.master, "<ready>", &shown)) << shown;
    EXPECT_EQ(pty.LocalModes() & (ECHO | ICANON | ISIG), 0u) << "raw while the door runs";
    WriteAll(pty.master, AllBytes());
    EXPECT_EQ(ReadBytes(pty.master, 256), AllBytes());
    if (by_signal) {
      kill(door, SIGHUP);
      EXPECT_EQ(WaitExit(door), 3) << "carrier loss ends the door";
      EXPECT_TRUE(pty.LocalModes() & ECHO) << "the board gets its terminal mode back";
      EXPECT_TRUE(pty.LocalModes() & ICANON);
    } else {
      close(pty.master);
      pty.master = -1;
      EXPECT_EQ(WaitExit(door), 3) << "carrier loss ends the door";
    }
  }
}

// SIGHUP from the board ends the visit of a stdio door whatever standard
// input/output are: a socket or two pipes, whose peer stays connected.
TEST(SerialStdio, HangUpSignalEndsTheVisitOnASocketAndOnPipes) {
  for (bool on_socket : {true, false}) {
    SCOPED_TRACE(on_socket ? "socket" : "pipes");
    int to_door[2], from_door[2];
    if (on_socket) {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, to_door), 0);
      from_door[0] = fcntl(to_door[1], F_DUPFD_CLOEXEC, 0);
      from_door[1] = fcntl(to_door[0], F_DUPFD_CLOEXEC, 0);
    } else {
      ASSERT_EQ(pipe2(to_door, O_CLOEXEC), 0);
      ASSERT_EQ(pipe2(from_door, O_CLOEXEC), 0);
    }
    pid_t door = StartStdioDoor(nullptr, to_door[0], from_door[1]);
    ASSERT_GT(door, 0);
    close(to_door[0]);
    close(from_door[1]);
    ASSERT_TRUE(ReadPast(from_door[0], "<ready>"));
    WriteAll(to_door[1], "echo");
    ASSERT_TRUE(ReadPast(from_door[0], "echo"));
    kill(door, SIGHUP);
    EXPECT_EQ(WaitExit(door), 3) << "carrier loss ends the door";
    close(to_door[1]);
    close(from_door[0]);
  }
}

TEST(SerialStdio, PipesCarryAll256ValuesAndEndOfInputDropsTheCarrier) {
  int to_door[2], from_door[2];
  ASSERT_EQ(pipe2(to_door, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(from_door, O_CLOEXEC), 0);
  pid_t door = StartStdioDoor(nullptr, to_door[0], from_door[1]);
  ASSERT_GT(door, 0);
  close(to_door[0]);
  close(from_door[1]);
  ASSERT_TRUE(ReadPast(from_door[0], "<ready>"));
  WriteAll(to_door[1], AllBytes());
  EXPECT_EQ(ReadBytes(from_door[0], 256), AllBytes());
  close(to_door[1]);
  EXPECT_EQ(WaitExit(door), 3);
  close(from_door[0]);
}

}  // namespace
