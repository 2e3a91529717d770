// Checks of the end-to-end harness itself: the pty terminal, the telnet
// caller and their screens, against small stand-ins for the door.
#include "tests/harness.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

using namespace std::string_literals;

namespace {

// Colours and positions as an ANSI terminal takes them, on both kinds of
// screen; the code-page-437 screen shows byte 0xDB as a full block.
TEST(HarnessScreen, ColoursPositionsAndCodePage) {
  TerminalScreen pc(true);
  std::string bytes = "\x1b[2J\x1b[5;10H\x1b[0;1;33;44mAB\xdb\x1b[0;5;37;40mC";
  pc.Feed(bytes.data(), bytes.size());
  EXPECT_EQ(pc.RowTrimmed(5), "         AB\u2588C");
  EXPECT_EQ(pc.Cell(10, 5).Attribute(), 0x1E);
  EXPECT_EQ(pc.Cell(12, 5).text, "\u2588");
  EXPECT_EQ(pc.Cell(13, 5).Attribute(), 0x87);
  EXPECT_EQ(pc.CursorColumn(), 14);
  EXPECT_EQ(pc.CursorRow(), 5);
  EXPECT_EQ(pc.Received(), bytes);

  TerminalScreen utf8(false);
  std::string text = "\x1b[25;80H" + Cp437ToUtf8("\xfe") + "\x1b[1;1H\x1b[31mred";
  utf8.Feed(text.data(), text.size());
  EXPECT_EQ(utf8.Cell(80, 25).text, "\u25a0");
  EXPECT_EQ(utf8.Cell(1, 1).foreground, 4);
  EXPECT_TRUE(utf8.Contains("red"));
  EXPECT_EQ(Cp437ToUtf8(std::string("\x01\x00\x7f", 3)), "\u263a \u2302");
}

// A cursor position request is answered through the answer hook.
TEST(HarnessScreen, AnswersCursorPositionRequest) {
  TerminalScreen screen(true);
  std::string answer;
  screen.SetAnswer([&](const char* b, size_t n) { answer.append(b, n); });
  std::string bytes = "\x1b[3;7H\x1b[6n";
  screen.Feed(bytes.data(), bytes.size());
  EXPECT_EQ(answer, "\x1b[3;7R");
}

// A program on the pty: its output reaches the screen, keys reach it, its
// exit code comes back, and a program that runs on is reported as running.
TEST(HarnessSysop, RunsProgramOnPty) {
  DoorFolder folder;
  folder.Write("in.txt", "hello from the folder\n");
  SysopTerminal sysop;
  ASSERT_TRUE(sysop.Start({"/bin/sh", "-c", "cat in.txt; printf '\\033[24;1Hrow24'; read x; "
                                            "echo \"got $x\"; exit 3"},
                          {{"CASINO_HARNESS_PROBE", "1"}}, folder.path));
  ASSERT_TRUE(sysop.screen.WaitForText("hello from the folder", 5000)) << sysop.screen.Dump();
  ASSERT_TRUE(sysop.screen.WaitForText("row24", 5000, 24)) << sysop.screen.Dump();
  EXPECT_TRUE(sysop.Running());
  EXPECT_EQ(sysop.WaitExit(50), -1);
  sysop.Send("abc\r");
  EXPECT_EQ(sysop.WaitExit(5000), 3);
  EXPECT_TRUE(sysop.screen.Contains("got abc")) << sysop.screen.Dump();
  EXPECT_FALSE(sysop.Running());
}

// A program on one terminal holds nothing of another terminal that lives
// meanwhile: the descriptors it was started with are its own terminal's
// three and nothing of a pseudo-terminal besides.
TEST(HarnessSysop, ProgramHoldsNoOtherTerminal) {
  SysopTerminal first;
  ASSERT_TRUE(first.Start({"/bin/sh", "-c", "read x"}, {}, "/"));
  SysopTerminal second;
  ASSERT_TRUE(second.Start({"/bin/sh", "-c", "tty; ls -l /proc/self/fd; echo listed; read x"}, {}, "/"));
  ASSERT_TRUE(second.screen.WaitForText("listed", 5000)) << second.screen.Dump();
  std::string own = second.screen.RowTrimmed(1);
  ASSERT_EQ(own.rfind("/dev/pts/", 0), 0u) << second.screen.Dump();
  int terminals = 0;
  for (int row = 2; row <= 25; ++row) {
    std::string line = second.screen.RowTrimmed(row);
    EXPECT_EQ(line.find("ptmx"), std::string::npos) << second.screen.Dump();
    size_t at = line.find("-> /dev/pts/");
    if (at == std::string::npos) continue;
    EXPECT_EQ(line.substr(at + 3), own) << second.screen.Dump();
    ++terminals;
  }
  EXPECT_EQ(terminals, 3) << second.screen.Dump();
  first.Send("\r");
  second.Send("\r");
  EXPECT_EQ(first.WaitExit(5000), 0);
  EXPECT_EQ(second.WaitExit(5000), 0);
}

// A program killed by a signal gives 128 + the signal.
TEST(HarnessSysop, SignalExitCode) {
  SysopTerminal sysop;
  ASSERT_TRUE(sysop.Start({"/bin/sh", "-c", "kill -TERM $$"}, {}, "/"));
  EXPECT_EQ(sysop.WaitExit(5000), 128 + 15);
}

// The caller against a tiny telnet speaker: options are answered, data
// with a doubled IAC and code-page-437 bytes shows, keys arrive escaped,
// and the door's close is seen.
TEST(HarnessCaller, SpeaksTelnet) {
  int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);

  std::string door_got;
  std::thread door([&] {
    int fd = ::accept(listener, nullptr, nullptr);
    // IAC WILL ECHO, IAC WILL SGA, IAC DO NAWS, then text.
    const std::string offer = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x1f";
    const std::string text = "Hi \xff\xff\xc9\xcd\xbb\x1b[6n";
    ::send(fd, offer.data(), offer.size(), 0);
    ::send(fd, text.data(), text.size(), 0);
    char buffer[256];
    for (int turns = 0; turns < 200 && door_got.find("x\xff\xffy") == std::string::npos; ++turns) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      door_got.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
  });

  TelnetCaller caller;
  ASSERT_TRUE(caller.Connect(port, 5000));
  ASSERT_TRUE(caller.screen.WaitForText("Hi \u00a0\u2554\u2550\u2557", 5000))
      << caller.screen.Dump();
  caller.Send("x\xffy");
  EXPECT_TRUE(caller.WaitClosed(5000));
  door.join();
  ::close(listener);
  EXPECT_EQ(caller.screen.RowTrimmed(1), "Hi \u00a0\u2554\u2550\u2557");
  EXPECT_NE(door_got.find("\xff\xfd\x01"), std::string::npos);           // DO ECHO
  EXPECT_NE(door_got.find("\xff\xfd\x03"), std::string::npos);           // DO SGA
  EXPECT_NE(door_got.find("\xff\xfb\x1f"), std::string::npos);           // WILL NAWS
  EXPECT_NE(door_got.find("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"s), std::string::npos);
  EXPECT_NE(door_got.find("\x1b[1;8R"), std::string::npos);              // cursor report
  EXPECT_NE(door_got.find("x\xff\xffy"), std::string::npos);
}

}  // namespace
