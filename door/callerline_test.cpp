// The choice of the caller's line: every drop-file case (a local visit, a
// port and its DOOR_COMn, each DOOR32.SYS comm type and handle) against
// real descriptors, with nothing bound or opened by deciding.
#include "door/callerline.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "door/door_fixture.h"
#include "door/session.h"

namespace {

class CallerLine : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    for (const char* name : {"DOOR_COM1", "DOOR_COM2", "DOOR_COM3", "DOOR_COM4"}) unsetenv(name);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, socket_), 0);
    file_fd_ = open(folder_.Write("plain", "x").c_str(), O_RDONLY);
    ASSERT_GE(file_fd_, 3);
    // A descriptor number that is surely closed.
    closed_fd_ = dup(file_fd_);
    close(closed_fd_);
    // The same, numbered beyond COM4, as a board's port number names them.
    high_socket_ = fcntl(socket_[0], F_DUPFD_CLOEXEC, 20);
    high_file_ = fcntl(file_fd_, F_DUPFD_CLOEXEC, 20);
    high_closed_ = fcntl(file_fd_, F_DUPFD_CLOEXEC, 20);
    ASSERT_GE(high_socket_, 20);
    ASSERT_GE(high_file_, 20);
    close(high_closed_);
  }
  void TearDown() override {
    close(socket_[0]);
    close(socket_[1]);
    close(file_fd_);
    close(high_socket_);
    close(high_file_);
    for (const char* name : {"DOOR_COM1", "DOOR_COM2", "DOOR_COM3", "DOOR_COM4"}) unsetenv(name);
    DoorTest::TearDown();
  }
  int socket_[2] = {-1, -1};
  int file_fd_ = -1;
  int closed_fd_ = -1;
  int high_socket_ = -1, high_file_ = -1, high_closed_ = -1;
};

// Handles the cases name symbolically: the test's own descriptors, and
// those numbered beyond COM4 (a classic drop file's port number names them:
// port and handle are that number).
constexpr int kSocket = -100, kFile = -101, kClosed = -102;
constexpr int kHighSocket = -200, kHighFile = -201, kHighClosed = -202;

TEST_F(CallerLine, EachDropFileCase) {
  struct Case {
    const char* what;
    int comm_type;  // -1: a classic drop file
    int handle;
    int port;
    int32_t baud;
    const char* com1;  // DOOR_COM1, or null
    const char* com2;  // DOOR_COM2, or null
    CallerLineKind kind;
    int com;
    const char* setting;  // "" for none; "#" stands for the socket's number
    bool stdio_is_caller_line;
  } cases[] = {
      {"DOOR.SYS COM1 caller, nothing set", -1, -1, 1, 38400, nullptr, nullptr, kCallerLineStdio, 1, "stdio",
       true},
      {"COM0: a local visit", -1, -1, 0, 0, nullptr, nullptr, kCallerLineNone, 0, "", false},
      {"port 1 at speed 0 (CHAIN.TXT KB, PCBOARD Local)", -1, -1, 1, 0, nullptr, nullptr, kCallerLineNone, 0,
       "", false},
      {"a local visit ignores a listening COM1", -1, -1, 0, 0, "listen:127.0.0.1:1", nullptr, kCallerLineNone, 0,
       "", false},
      {"a local visit where a setting says stdio is a caller's", -1, -1, 1, 0, "stdio", nullptr,
       kCallerLineNone, 0, "", true},
      {"a port outside COM1-4", -1, -1, -16, 2400, nullptr, nullptr, kCallerLineNone, 0, "", false},
      {"COM2 caller with its setting", -1, -1, 2, 2400, "listen:127.0.0.1:1", "fd:5", kCallerLineSetting, 2,
       "fd:5", false},
      {"COM1 caller: DOOR_COM2 is not used", -1, -1, 1, 2400, nullptr, "listen:127.0.0.1:1", kCallerLineStdio, 1,
       "stdio", true},
      {"DOOR32 0/-1 with a speed: remote on stdio", 0, -1, 1, 38400, nullptr, nullptr, kCallerLineStdio, 1,
       "stdio", true},
      {"DOOR32 0 with the board's socket: stdio", 0, kSocket, 1, 38400, nullptr, nullptr, kCallerLineStdio, 1,
       "stdio", true},
      {"DOOR32 0 with the board's socket and no speed: still remote", 0, kSocket, 1, 0, nullptr, nullptr,
       kCallerLineStdio, 1, "stdio", true},
      {"DOOR32 0/0 at speed 0: local", 0, 0, 1, 0, nullptr, nullptr, kCallerLineNone, 0, "", false},
      {"DOOR32 0/-1 at speed 0: local", 0, -1, 1, 0, nullptr, nullptr, kCallerLineNone, 0, "", false},
      {"DOOR32 2/0: stdio", 2, 0, 1, 38400, nullptr, nullptr, kCallerLineStdio, 1, "stdio", true},
      {"DOOR32 2/-1: stdio", 2, -1, 1, 38400, nullptr, nullptr, kCallerLineStdio, 1, "stdio", true},
      {"DOOR32 2 with a socket: that descriptor, telnet once spoken", 2, kSocket, 1, 38400, nullptr, nullptr,
       kCallerLineDescriptor, 1, "telnet-auto-fd:#", false},
      {"DOOR32 1 with a socket: raw", 1, kSocket, 1, 38400, nullptr, nullptr, kCallerLineDescriptor, 1, "fd:#",
       false},
      {"DOOR32 2 with a handle not open", 2, kClosed, 1, 38400, nullptr, nullptr, kCallerLineError, 0, "",
       false},
      {"DOOR32 2 with a plain file", 2, kFile, 1, 38400, nullptr, nullptr, kCallerLineError, 0, "", false},
      {"DOOR32 2, DOOR_COM1 wins", 2, kSocket, 1, 38400, "telnet-listen:127.0.0.1:1", nullptr,
       kCallerLineSetting, 1, "telnet-listen:127.0.0.1:1", false},
      {"DOOR32 2 not open, DOOR_COM1 wins", 2, kClosed, 1, 38400, "stdio", nullptr, kCallerLineSetting, 1,
       "stdio", true},
      // A classic drop file's port as the board's descriptor.
      {"DOOR.SYS COMn: with a socket on n (Maximus-NG): that socket on COM1", -1, kHighSocket, kHighSocket, 38400,
       nullptr, nullptr, kCallerLineDescriptor, 1, "telnet-auto-fd:#", false},
      {"... and no speed written: still that socket", -1, kHighSocket, kHighSocket, 0, nullptr, nullptr,
       kCallerLineDescriptor, 1, "telnet-auto-fd:#", false},
      {"... DOOR_COM1 does not stand for a port beyond COM4", -1, kHighSocket, kHighSocket, 38400, "stdio", nullptr,
       kCallerLineDescriptor, 1, "telnet-auto-fd:#", true},
      {"COMn: beyond COM4, nothing open on n", -1, kHighClosed, kHighClosed, 38400, nullptr, nullptr,
       kCallerLineError, 0, "", false},
      {"COMn: beyond COM4, a plain file on n", -1, kHighFile, kHighFile, 38400, nullptr, nullptr, kCallerLineError,
       0, "", false},
      {"COMn: beyond COM4 at speed 0, nothing open: local", -1, kHighClosed, kHighClosed, 0, nullptr, nullptr,
       kCallerLineNone, 0, "", false},
      {"a port beyond COM4 that names no descriptor (PCBOARD.SYS)", -1, -1, 7, 2400, nullptr, nullptr,
       kCallerLineNone, 0, "", false},
      {"COM2: is a serial port, whatever descriptor 2 is", -1, -1, 2, 2400, nullptr, nullptr, kCallerLineStdio, 2,
       "stdio", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorSessionReset();
    auto fd_of = [&](int symbol) {
      switch (symbol) {
        case kSocket: return socket_[0];
        case kFile: return file_fd_;
        case kClosed: return closed_fd_;
        case kHighSocket: return high_socket_;
        case kHighFile: return high_file_;
        case kHighClosed: return high_closed_;
        default: return symbol;
      }
    };
    int handle = fd_of(c.handle);
    DoorSession.ComPort = static_cast<int16_t>(fd_of(c.port));
    DoorSession.BaudRate = c.baud;
    DoorSession.CommType = static_cast<int16_t>(c.comm_type);
    DoorSession.CommHandle = handle;
    if (c.com1) setenv("DOOR_COM1", c.com1, 1); else unsetenv("DOOR_COM1");
    if (c.com2) setenv("DOOR_COM2", c.com2, 1); else unsetenv("DOOR_COM2");
    CallerLineChoice choice = DoorChooseCallerLine();
    std::string described(DoorDescribeCallerLine(choice).view());
    EXPECT_EQ(choice.kind, c.kind) << described;
    EXPECT_EQ(choice.com, c.com) << described;
    std::string setting = c.setting;
    if (setting.find('#') != std::string::npos) setting.replace(setting.find('#'), 1, std::to_string(handle));
    EXPECT_EQ(std::string(choice.setting.view()), setting) << described;
    EXPECT_EQ(choice.stdio_is_caller_line, c.stdio_is_caller_line) << described;
    EXPECT_FALSE(choice.why.empty());
    if (c.kind == kCallerLineError) {
      std::string names = (c.comm_type >= 0 ? "handle " : "port ") + std::to_string(handle);
      EXPECT_NE(described.find(names), std::string::npos) << described;
    }
  }
}

// Deciding opens nothing: a listening setting is not bound (the port stays
// free for anyone), and a socket handed over is left as it was.
TEST_F(CallerLine, DecidingHasNoSideEffects) {
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  int port = ntohs(address.sin_port);
  close(probe);

  setenv("DOOR_COM1", ("listen:127.0.0.1:" + std::to_string(port)).c_str(), 1);
  DoorSession.ComPort = 1;
  DoorSession.BaudRate = 2400;
  int flags_before = fcntl(socket_[0], F_GETFL);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(DoorChooseCallerLine().kind, kCallerLineSetting);
  unsetenv("DOOR_COM1");
  DoorSession.CommType = 2;
  DoorSession.CommHandle = socket_[0];
  EXPECT_EQ(DoorChooseCallerLine().kind, kCallerLineDescriptor);
  EXPECT_EQ(fcntl(socket_[0], F_GETFL), flags_before);
  EXPECT_EQ(fcntl(socket_[0], F_GETFD) & FD_CLOEXEC, 0);

  int again = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(bind(again, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "port " << port;
  close(again);
}

}  // namespace
