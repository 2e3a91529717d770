// Tests of the choice of the sysop console (DOOR_CONSOLE), its raw mode on a
// real terminal (a pseudo-terminal here) and the rule that the caller's
// line is never the sysop's keyboard.
#include "platform/sysop_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace {

// A pseudo-terminal in its ordinary cooked mode, and a clean environment.
class SysopConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    unsetenv("DOOR_CONSOLE");
    for (const char* name : {"DOOR_COM1", "DOOR_COM2", "DOOR_COM3", "DOOR_COM4"}) unsetenv(name);
    SysopConsoleReset();
    KeyboardClear();
    VideoReset();
    ClockSetManual(true);
    char name[128];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    path_ = name;
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    SysopConsoleReset();
    KeyboardClear();
    unsetenv("DOOR_CONSOLE");
    for (const char* name : {"DOOR_COM1", "DOOR_COM2", "DOOR_COM3", "DOOR_COM4"}) unsetenv(name);
    close(master_);
    close(slave_);
    ClockSetManual(false);
  }
  // The local modes of the terminal now.
  tcflag_t LocalModes() {
    termios t{};
    tcgetattr(slave_, &t);
    return t.c_lflag;
  }
  // What the terminal has received (the master side reads it).
  std::string Received() {
    std::string out;
    char buf[4096];
    for (int tries = 0; tries < 50; ++tries) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) break;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

// "none", a path that is not there and a file that is not a terminal give
// no console; the screen model still works.
TEST_F(SysopConsoleTest, NoConsoleSettings) {
  char file[] = "/tmp/sysop_console_test_XXXXXX";
  int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string settings[] = {"none", "/nonexistent/tty", file};
  for (const std::string& setting : settings) {
    SysopConsoleReset();
    setenv("DOOR_CONSOLE", setting.c_str(), 1);
    SysopConsoleOpen(false);
    EXPECT_FALSE(SysopConsolePresent()) << setting;
    EXPECT_EQ(SysopConsoleInputFd(), -1) << setting;
    EXPECT_EQ(SysopConsoleOutputFd(), -1) << setting;
    VideoWriteText("still a screen");
    VideoFlush();
    EXPECT_FALSE(KeyPressed());
  }
  unlink(file);
}

// A tty path is the console: raw mode while the door runs, the screen
// shown there, its keys read, and the terminal's mode given back at close
// with the last screen left on it.
TEST_F(SysopConsoleTest, TtyPathInRawModeAndBack) {
  ASSERT_TRUE(LocalModes() & ICANON);
  setenv("DOOR_CONSOLE", path_.c_str(), 1);
  SysopConsoleOpen(false);
  ASSERT_TRUE(SysopConsolePresent());
  tcflag_t raw = LocalModes();
  EXPECT_FALSE(raw & ICANON);
  EXPECT_FALSE(raw & ECHO);
  EXPECT_FALSE(raw & ISIG);

  VideoWriteText("Local Logon");
  VideoFlush();
  std::string shown = Received();
  EXPECT_NE(shown.find("Local Logon"), std::string::npos);

  ASSERT_EQ(write(master_, "\x1b[21~\x03", 6), 6);  // F10, then Ctrl+C as a key
  uint8_t keys[3] = {KeyRead(), KeyRead(), KeyRead()};
  EXPECT_EQ(keys[0], 0);
  EXPECT_EQ(keys[1], 68);
  EXPECT_EQ(keys[2], 3);

  SysopConsoleOpen(false);  // a second open changes nothing
  EXPECT_TRUE(SysopConsolePresent());

  SysopConsoleClose();
  EXPECT_FALSE(SysopConsolePresent());
  EXPECT_TRUE(LocalModes() & ICANON);
  EXPECT_TRUE(LocalModes() & ECHO);
  std::string last = Received();
  EXPECT_EQ(last.find("\x1b[2J"), std::string::npos);  // the screen stays
  EXPECT_NE(last.find("\x1b[?25h"), std::string::npos);
}

// The shell gets the terminal back in its own mode and no keys are taken
// from it meanwhile; afterwards the door has raw mode and a full repaint.
TEST_F(SysopConsoleTest, SuspendAndResumeForTheShell) {
  setenv("DOOR_CONSOLE", path_.c_str(), 1);
  SysopConsoleOpen(false);
  ASSERT_TRUE(SysopConsolePresent());
  VideoWriteText("before the shell");
  VideoFlush();
  Received();

  SysopConsoleSuspend();
  EXPECT_TRUE(LocalModes() & ICANON);
  EXPECT_EQ(SysopConsoleInputFd(), -1);
  ASSERT_EQ(write(master_, "dir\r", 4), 4);  // typed for the shell
  EXPECT_FALSE(KeyPressed());
  VideoWriteText(" changed");
  VideoFlush();
  EXPECT_EQ(Received().find("changed"), std::string::npos);  // the shell owns it

  tcflush(slave_, TCIFLUSH);  // the shell read its line
  SysopConsoleResume();
  EXPECT_FALSE(LocalModes() & ICANON);
  VideoFlush();
  std::string repaint = Received();
  EXPECT_NE(repaint.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(repaint.find("before the shell changed"), std::string::npos);
  EXPECT_FALSE(KeyPressed());
}

// The caller's line is never taken as the sysop's console, under any name.
TEST_F(SysopConsoleTest, CallerLineIsNeverTheConsole) {
  struct Case {
    const char* name;
    const char* variable;
    std::string value;
  };
  const Case cases[] = {
      {"inherited descriptor", "DOOR_COM1", "fd:" + std::to_string(slave_)},
      {"inherited telnet descriptor", "DOOR_COM2", "telnet-fd:" + std::to_string(slave_)},
      {"serial device path", "DOOR_COM4", path_},
  };
  for (const Case& c : cases) {
    SysopConsoleReset();
    setenv(c.variable, c.value.c_str(), 1);
    setenv("DOOR_CONSOLE", path_.c_str(), 1);
    SysopConsoleOpen(false);
    EXPECT_FALSE(SysopConsolePresent()) << c.name;
    EXPECT_TRUE(LocalModes() & ICANON) << c.name;  // mode untouched
    unsetenv(c.variable);
  }

  // Standard input/output carry the caller: neither the default console
  // nor a path naming the same terminal may use them.
  int saved_in = dup(0), saved_out = dup(1);
  ASSERT_GE(saved_in, 0);
  ASSERT_GE(saved_out, 0);
  fflush(stdout);
  dup2(slave_, 0);
  dup2(slave_, 1);
  SysopConsoleReset();
  unsetenv("DOOR_CONSOLE");
  SysopConsoleOpen(true);
  bool default_present = SysopConsolePresent();
  SysopConsoleReset();
  setenv("DOOR_CONSOLE", path_.c_str(), 1);
  SysopConsoleOpen(true);
  bool path_present = SysopConsolePresent();
  SysopConsoleReset();
  // The same terminal on standard input/output, with no caller on them, is
  // the default console.
  unsetenv("DOOR_CONSOLE");
  SysopConsoleOpen(false);
  bool free_present = SysopConsolePresent();
  bool free_raw = !(LocalModes() & ICANON);
  SysopConsoleClose();
  dup2(saved_in, 0);
  dup2(saved_out, 1);
  close(saved_in);
  close(saved_out);
  EXPECT_FALSE(default_present);
  EXPECT_FALSE(path_present);
  EXPECT_TRUE(free_present);
  EXPECT_TRUE(free_raw);
  EXPECT_TRUE(LocalModes() & ICANON);
}

}  // namespace
