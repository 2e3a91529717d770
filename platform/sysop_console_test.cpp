// Tests of the choice of the sysop console (DOOR_CONSOLE), its raw mode on a
// real terminal (a pseudo-terminal here) and the rule that the caller's
// line is never the sysop's keyboard.
#include "platform/sysop_console.h"
#include "platform/sysop_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/model_reset.h"
#include "platform/uart.h"
#include "platform/video.h"

namespace {

// A pseudo-terminal in its ordinary cooked mode, and a clean environment.
class SysopConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    unsetenv("DOOR_CONSOLE");
    for (const char* name : {"DOOR_COM1", "DOOR_COM2", "DOOR_COM3", "DOOR_COM4"}) unsetenv(name);
    ResetPlatformModels();
    ClockSetManual(true);
    char name[128];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    path_ = name;
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    ResetPlatformModels();
    unsetenv("DOOR_CONSOLE");
    for (const char* name : {"DOOR_COM1", "DOOR_COM2", "DOOR_COM3", "DOOR_COM4"}) unsetenv(name);
    close(master_);
    close(slave_);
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
  EXPECT_EQ(SysopConsoleRefusal("/nonexistent/tty", false), "cannot be opened (No such file or directory)");
  EXPECT_EQ(SysopConsoleRefusal(file, false), "is not a terminal");
  for (const std::string& setting : settings) {
    SysopConsoleReset();
    setenv("DOOR_CONSOLE", setting.c_str(), 1);
    SysopConsoleOpen(false);
    EXPECT_FALSE(SysopConsolePresent()) << setting;
    EXPECT_EQ(SysopTerminalInputFd(), -1) << setting;
    EXPECT_EQ(SysopTerminalOutputFd(), -1) << setting;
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
  EXPECT_EQ(SysopConsoleRefusal(path_.c_str(), false), "") << "a terminal is taken";
  // ... unless it is the caller's line, attached or not yet.
  int line = open(path_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(line, 0);
  EXPECT_EQ(SysopConsoleRefusal(path_.c_str(), false, line), "is the caller's line");
  close(line);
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
  EXPECT_EQ(SysopTerminalInputFd(), -1);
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

// A pseudo-terminal pair.
struct PtyPair {
  int master = -1;
  int slave = -1;
  std::string path;
  PtyPair() {
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  ~PtyPair() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

// Runs body in a child process that leads a session of its own with the
// terminal as its controlling terminal, and, when stdio_on_terminal, that
// terminal on standard input and output too (as a board runs a stdio door).
// Returns what the body reported: one line per fault, empty when none.
std::string InSession(int terminal, bool stdio_on_terminal, const std::function<void(std::string&)>& body) {
  int report[2];
  if (pipe(report) != 0) return "pipe failed";
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    std::string faults;
    if (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) {
      faults = "no controlling terminal\n";
    } else {
      if (stdio_on_terminal) {
        dup2(terminal, 0);
        dup2(terminal, 1);
      }
      body(faults);
    }
    ssize_t ignored = write(report[1], faults.data(), faults.size());
    (void)ignored;
    _exit(0);
  }
  close(report[1]);
  std::string faults;
  char buf[4096];
  ssize_t n;
  while ((n = read(report[0], buf, sizeof buf)) > 0) faults.append(buf, static_cast<size_t>(n));
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) faults += "the child did not end normally\n";
  return faults;
}

// Symbolic links in a temporary folder, removed at the end.
struct LinkFolder {
  std::string path;
  LinkFolder() {
    char name[] = "/tmp/sysop_console_links_XXXXXX";
    if (mkdtemp(name)) path = name;
  }
  std::string Link(const std::string& name, const std::string& target) {
    std::string link = path + "/" + name;
    if (symlink(target.c_str(), link.c_str()) != 0) return "";
    links.push_back(link);
    return link;
  }
  ~LinkFolder() {
    for (const std::string& link : links) unlink(link.c_str());
    rmdir(path.c_str());
  }
  std::vector<std::string> links;
};

// The names one terminal goes by, for the process that has it on standard
// input/output and as its controlling terminal, as descriptor fd and at path.
std::vector<std::string> NamesOf(int fd, const std::string& path, LinkFolder& links) {
  std::string by_fd = std::to_string(fd);
  return {path,
          "/proc/self/fd/" + by_fd,
          "/dev/fd/" + by_fd,
          "/dev/stdin",
          "/dev/stdout",
          "/dev/tty",
          links.Link("pts-" + by_fd, path),
          links.Link("tty-" + by_fd, "/dev/tty"),
          links.Link("stdin-" + by_fd, "/dev/stdin")};
}

// How a caller's line can lie on a terminal.
struct CallerSetup {
  const char* name;
  bool stdio_is_caller_line;               // the door's port uses standard input/output
  std::function<void(const PtyPair&)> set;  // configures the line
};

// Back to no console, no lines, no DOOR_COMn.
void ClearLinesAndConsole() {
  SysopConsoleReset();
  UartReset();
  unsetenv("DOOR_CONSOLE");
  for (const char* name : {"DOOR_COM1", "DOOR_COM2", "DOOR_COM3", "DOOR_COM4"}) unsetenv(name);
}

// Checks that every name of the terminal is refused as the console, by the
// check itself and by the console's open, for one caller set-up.
void ExpectRefusedUnderEveryName(const CallerSetup& setup, const PtyPair& pty,
                                 const std::vector<std::string>& names, std::string& faults) {
  for (const std::string& name : names) {
    ClearLinesAndConsole();
    setup.set(pty);
    std::string where = std::string(setup.name) + ", DOOR_CONSOLE=" + name + ": ";
    if (name.empty()) {
      faults += where + "no such name\n";
      continue;
    }
    if (!SysopConsolePathIsCallerTerminal(name.c_str(), setup.stdio_is_caller_line))
      faults += where + "not seen as the caller's terminal\n";
    setenv("DOOR_CONSOLE", name.c_str(), 1);
    SysopConsoleOpen(setup.stdio_is_caller_line);
    if (SysopConsolePresent()) faults += where + "the console opened on the caller's line\n";
  }
  ClearLinesAndConsole();
}

// The caller's terminal is refused as the sysop's console under every name
// it has (its pty path, /proc/self/fd/N, /dev/fd/N, /dev/stdin, /dev/stdout,
// /dev/tty, links to them), whichever way the caller's line lies on it: a
// stdio slot, an inherited descriptor of either side of the pty, a device
// path, or a line the UART has already opened on standard input/output.
TEST(SysopConsoleCallerTerminal, EveryNameOfTheCallersTerminalIsRefused) {
  PtyPair pty;
  ASSERT_GE(pty.master, 0);
  LinkFolder links;
  const std::vector<std::string> names = NamesOf(pty.slave, pty.path, links);
  const CallerSetup setups[] = {
      {"stdio slot", true, [](const PtyPair&) {}},
      {"inherited descriptor", false,
       [](const PtyPair& p) { setenv("DOOR_COM1", ("fd:" + std::to_string(p.slave)).c_str(), 1); }},
      {"inherited telnet descriptor", false,
       [](const PtyPair& p) { setenv("DOOR_COM2", ("telnet-fd:" + std::to_string(p.slave)).c_str(), 1); }},
      {"the pty's other side", false,
       [](const PtyPair& p) { setenv("DOOR_COM3", ("fd:" + std::to_string(p.master)).c_str(), 1); }},
      {"device path", false, [](const PtyPair& p) { setenv("DOOR_COM4", p.path.c_str(), 1); }},
      {"open stdio line", false,
       [](const PtyPair&) {
         std::string error;
         UartAttachLine(2, "stdio", &error);
         PortIn(0x2FE);  // the first access opens it
       }},
  };
  std::string faults = InSession(pty.slave, true, [&](std::string& out) {
    for (const CallerSetup& setup : setups) ExpectRefusedUnderEveryName(setup, pty, names, out);
  });
  EXPECT_EQ(faults, "");
  termios mode{};
  tcgetattr(pty.slave, &mode);
  EXPECT_TRUE(mode.c_lflag & ICANON) << "the terminal's mode is untouched";
}

// A stdio slot on pipes whose controlling terminal is the caller's: the
// controlling terminal is the caller's too, under either name.
TEST(SysopConsoleCallerTerminal, StdioSlotsControllingTerminalIsTheCallers) {
  PtyPair pty;
  ASSERT_GE(pty.master, 0);
  std::string faults = InSession(pty.slave, false, [&](std::string& out) {
    int in[2], outp[2];
    if (pipe(in) != 0 || pipe(outp) != 0) {
      out += "pipe failed\n";
      return;
    }
    dup2(in[0], 0);
    dup2(outp[1], 1);
    CallerSetup stdio = {"stdio slot on pipes", true, [](const PtyPair&) {}};
    ExpectRefusedUnderEveryName(stdio, pty, {"/dev/tty", pty.path}, out);
  });
  EXPECT_EQ(faults, "");
}

// The check refuses what is the caller's and nothing else: with the caller
// on another terminal, the sysop's own terminal (the controlling one, on
// standard input/output) is the console under any of its names.
TEST(SysopConsoleCallerTerminal, TheSysopsOwnTerminalStaysTheConsole) {
  PtyPair sysop, caller;
  ASSERT_GE(sysop.master, 0);
  ASSERT_GE(caller.master, 0);
  LinkFolder links;
  const std::vector<std::string> names = NamesOf(sysop.slave, sysop.path, links);
  std::string faults = InSession(sysop.slave, true, [&](std::string& out) {
    for (const std::string& name : names) {
      ClearLinesAndConsole();
      setenv("DOOR_COM1", ("fd:" + std::to_string(caller.slave)).c_str(), 1);
      setenv("DOOR_COM2", caller.path.c_str(), 1);
      std::string where = "DOOR_CONSOLE=" + name + ": ";
      if (SysopConsolePathIsCallerTerminal(name.c_str(), false)) out += where + "taken for the caller's\n";
      setenv("DOOR_CONSOLE", name.c_str(), 1);
      SysopConsoleOpen(false);
      if (!SysopConsolePresent()) out += where + "no console\n";
    }
    ClearLinesAndConsole();
  });
  EXPECT_EQ(faults, "");
}

// A console that is the caller's terminal by mistake (opened before the
// line was known) is given up when the line opens on it: its mode goes back
// before the line takes it, and no byte from it is read as a sysop key.
TEST(SysopConsoleCallerTerminal, ConsoleIsGivenUpWhenTheCallersLineOpensOnIt) {
  PtyPair pty;
  ASSERT_GE(pty.master, 0);
  ClearLinesAndConsole();
  setenv("DOOR_CONSOLE", pty.path.c_str(), 1);
  SysopConsoleOpen(false);
  ASSERT_TRUE(SysopConsolePresent());
  std::string error;
  ASSERT_TRUE(UartAttachLine(1, ("fd:" + std::to_string(pty.slave)).c_str(), &error)) << error;
  PortIn(0x3FE);  // the line opens
  EXPECT_FALSE(SysopConsolePresent());
  EXPECT_EQ(SysopTerminalInputFd(), -1);
  EXPECT_EQ(SysopTerminalOutputFd(), -1);
  ASSERT_EQ(write(pty.master, "\x1b" "d\x1b[20~", 7), 7);  // ALT+D, F9
  usleep(20 * 1000);
  EXPECT_FALSE(KeyPressed());
  ClearLinesAndConsole();
  termios mode{};
  tcgetattr(pty.slave, &mode);
  EXPECT_TRUE(mode.c_lflag & ICANON) << "the board gets its cooked mode back";
}

// Bells as fast as the door can send them for ten seconds ring the
// sysop's terminal a few times a second: three at once, then four a second.
TEST_F(SysopConsoleTest, FloodOfBellsRingsAFewTimesASecond) {
  int screen[2];
  ASSERT_EQ(pipe(screen), 0);
  fcntl(screen[0], F_SETFL, O_NONBLOCK);
  SysopConsoleAttach(-1, screen[1]);
  std::string rung;
  char buf[4096];
  for (int step = 0; step < 1000; ++step) {  // 10 ms steps
    for (int i = 0; i < 10; ++i) ClockBeep();
    VideoFlush();
    ClockAdvance(10);
    ssize_t n;
    while ((n = read(screen[0], buf, sizeof buf)) > 0) rung.append(buf, static_cast<size_t>(n));
  }
  long bells = std::count(rung.begin(), rung.end(), '\a');
  EXPECT_GE(bells, 40);
  EXPECT_LE(bells, 3 + 40);
  SysopConsoleReset();
  close(screen[0]);
  close(screen[1]);
}

}  // namespace
