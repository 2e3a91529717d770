// The sysop's shell against the screen model, the in-memory caller line and
// a pipe standing in for the sysop's terminal: the interpreter named by
// COMSPEC runs there, the caller sees only the message and the repaint, and
// screens, cursor, colours and directory are as before; caller bytes never
// reach it.
#include "console/shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/ansi.h"
#include "console/console_test_fixture.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/serial.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/sysop_console.h"
#include "platform/uart.h"
#include "platform/video.h"
#include "tests/scratch_folder.h"

namespace {


bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A remote visit with ANSI on COM1 over the in-memory line, the manual
// clock, the door's ending as an exception, a temporary folder as the
// current directory and two pipes as the sysop's terminal.
class ShellTest : public RemoteVisitTest {
 protected:
  ShellTest() : RemoteVisitTest(38400) {}

  void SetUp() override {
    ASSERT_TRUE(scratch_.Enter("shell-test"));
    folder_ = scratch_.path();
    saved_comspec_ = std::getenv("COMSPEC") ? std::getenv("COMSPEC") : "";
    saved_shell_ = std::getenv("SHELL") ? std::getenv("SHELL") : "";

    RemoteVisitTest::SetUp();
    VideoSetWindow(1, 1, 80, 23);
    ASSERT_EQ(pipe(keys_), 0);
    ASSERT_EQ(pipe(screen_), 0);
    fcntl(keys_[0], F_SETFL, O_NONBLOCK);
    fcntl(screen_[0], F_SETFL, O_NONBLOCK);
    SysopConsoleAttach(keys_[0], screen_[1]);
    Take();
  }

  void TearDown() override {
    if (world_.joinable()) world_.join();
    RemoteVisitTest::TearDown();
    for (int* pair : {keys_, screen_}) {
      for (int i = 0; i < 2; ++i) {
        if (pair[i] >= 0) close(pair[i]);
        pair[i] = -1;
      }
    }
    Restore("COMSPEC", saved_comspec_);
    Restore("SHELL", saved_shell_);
    scratch_.Leave();
  }

  static void Restore(const char* name, const std::string& value) {
    if (value.empty()) unsetenv(name);
    else setenv(name, value.c_str(), 1);
  }

  // An executable script in the folder; returns its path.
  std::string Script(const std::string& name, const std::string& body) {
    std::string path = folder_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
    return path;
  }

  void Caller(const std::string& bytes) { CallerTypes(bytes); }
  std::string Take() { return Sent(); }
  // What the sysop's terminal has received so far.
  std::string SysopScreenBytes() {
    VideoFlush();
    std::string out;
    char buf[4096];
    for (;;) {
      ssize_t n = read(screen_[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  ScratchFolder scratch_;
  std::string folder_, saved_comspec_, saved_shell_;
  int keys_[2] = {-1, -1};
  int screen_[2] = {-1, -1};
  std::thread world_;
};

// The screen before the shell: a yellow greeting, the cursor at column 10
// of row 3 in light red on blue.
void ScreenBeforeShell() {
  DoorSetColor(14, 0);
  DoorWrite("Hello");
  DoorSetColor(12, 1);
  DoorGotoXY(10, 3);
}

// What the caller receives for the shell from that screen: the message in
// yellow, then the cleared screen repainted and the cursor put back.
std::string CallerBytesForShell() {
  std::string s = Colour(14) + Colour(7) + "\r\n" + Colour(14);
  s += "Your sysop has dropped to DOS....." + Colour(7) + "\r\n" + Colour(14);
  s += Colour(0x1C) + "\x1B[2J\x1B[1;1H";
  s += Colour(14) + "Hello" + Colour(7) + std::string(75 + 21 * 80 + 78, ' ');
  s += Colour(0x1C) + " \b\x1B[3;10H";
  return s;
}

TEST_F(ShellTest, RunsComspecOnTheSysopsTerminalAndPutsEverythingBack) {
  std::string marker = folder_ + "/ran";
  setenv("COMSPEC", Script("shell.sh", "echo shell says hi\ncd /\necho ran > '" + marker + "'\n").c_str(), 1);
  ScreenBeforeShell();
  Take();
  std::vector<uint8_t> before(VideoMemory, VideoMemory + kVideoBytes);
  KeyboardInjectExtended(kScanAltD);
  KeyboardInjectText("z");
  EXPECT_EQ(DoorReadKey(), 'z');

  EXPECT_TRUE(Exists(marker));
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(std::string(here), folder_);

  std::string sent = Take();
  EXPECT_EQ(Printable(sent), Printable(CallerBytesForShell()));
  // The interpreter ran on the sysop's terminal, after the local notice.
  std::string sysop = SysopScreenBytes();
  size_t notice = sysop.find("Type EXIT to return to the door.....");
  size_t said = sysop.find("shell says hi");
  EXPECT_NE(notice, std::string::npos);
  EXPECT_NE(said, std::string::npos);
  EXPECT_LT(notice, said);

  for (int row = 1; row <= 23; ++row) {
    int columns = row == 23 ? 78 : 80;
    EXPECT_EQ(std::memcmp(&VideoMemory[(row - 1) * 160], &before[(row - 1) * 160], columns * 2), 0)
        << "row " << row << ": " << Row(row);
  }
  EXPECT_EQ(VideoWhereX(), 10);
  EXPECT_EQ(VideoWhereY(), 3);
  EXPECT_EQ(LocalAttribute(), 0x1C);
}

TEST_F(ShellTest, TheInterpreterHasTheSysopsTerminalAsItsStandardHandles) {
  // A sysop watching from a terminal of its own (not the door's standard
  // input and output, which may be the caller's line).
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  char name[256];
  ASSERT_EQ(ttyname_r(slave, name, sizeof name), 0);
  SysopConsoleAttach(slave, slave);
  setenv("COMSPEC", Script("shell.sh", "exec ls -l /proc/self/fd/\n").c_str(), 1);
  SysopShell();
  SysopConsoleReset();
  close(slave);
  // What the terminal received: the door's screen and the listing of the
  // program's descriptors.
  std::string shown;
  char buf[4096];
  fcntl(master, F_SETFL, O_NONBLOCK);
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, static_cast<size_t>(n));
  }
  close(master);
  // 0-2 are the sysop's terminal; the only other one is the directory ls
  // reads: nothing of the door's (the caller's line among them) is passed on.
  std::istringstream lines(shown);
  std::string line;
  int standard = 0;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    size_t start = line.rfind(' ', arrow - 1) + 1;
    int fd = std::stoi(line.substr(start, arrow - start));
    std::string target = line.substr(arrow + 4);
    if (fd <= 2) {
      EXPECT_EQ(target, name) << line;
      ++standard;
    } else {
      EXPECT_EQ(target.rfind("/proc/", 0), 0u) << line;
    }
  }
  EXPECT_EQ(standard, 3) << shown;
}

TEST_F(ShellTest, WithoutAnInterpreterTheDoorGoesStraightOn) {
  struct Case {
    const char* name;
    const char* comspec;  // nullptr: unset
    const char* shell;
  };
  const Case cases[] = {
      {"COMSPEC and SHELL unset", nullptr, nullptr},
      {"COMSPEC names no program", "/nonexistent/command.com", nullptr},
  };
  for (const Case& c : cases) {
    SetUp();
    Restore("COMSPEC", c.comspec ? c.comspec : "");
    Restore("SHELL", c.shell ? c.shell : "");
    ScreenBeforeShell();
    Take();
    SysopShell();
    EXPECT_EQ(Printable(Take()), Printable(CallerBytesForShell())) << c.name;
    EXPECT_EQ(Row(1), "Hello") << c.name;
    EXPECT_EQ(VideoWhereX(), 10) << c.name;
    TearDown();
  }
}

TEST_F(ShellTest, CallersKeysTypedDuringTheShellAreReadAfterwardsInOrder) {
  std::string started = folder_ + "/started", go = folder_ + "/go";
  setenv("COMSPEC",
         Script("shell.sh", "touch '" + started + "'\ni=0\nwhile [ ! -e '" + go +
                                "' ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done\n")
             .c_str(),
         1);
  Caller("ab");
  KeyboardInjectExtended(kScanAltD);
  world_ = std::thread([&] {
    for (int i = 0; i < 1000 && !Exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Caller("cd");
    std::ofstream(go) << "";
  });
  std::string keys;
  for (int i = 0; i < 4; ++i) keys += static_cast<char>(DoorReadKey());
  world_.join();
  EXPECT_EQ(keys, "abcd");
}

TEST_F(ShellTest, NothingFromTheCallersLineReachesTheShellOrTheChat) {
  std::string marker = folder_ + "/ran";
  setenv("COMSPEC", Script("shell.sh", "echo ran > '" + marker + "'\n").c_str(), 1);
  // ALT+D and F10 as a terminal sends them and as the PC keyboard delivers
  // them, ALT+D with the eighth bit, and other sequences.
  const std::string bytes = std::string("\x1B" "d" "\x1B" "D") + '\0' + " " + '\0' + "D" +
                            "\xE4\x1B[21~\x1BOH\x1B[20~" + '\0' + "C";
  Caller(bytes);
  std::string got;
  for (size_t i = 0; i < bytes.size(); ++i) got += static_cast<char>(DoorReadKey());
  EXPECT_EQ(Printable(got), Printable(bytes));  // every byte handed on as it came
  EXPECT_FALSE(Exists(marker));
  EXPECT_FALSE(InChat);
  EXPECT_EQ(Take(), "");
}

TEST_F(ShellTest, WithoutASysopConsoleThereIsNoShell) {
  std::string marker = folder_ + "/ran";
  setenv("COMSPEC", Script("shell.sh", "echo ran > '" + marker + "'\n").c_str(), 1);
  SysopConsoleReset();
  ScreenBeforeShell();
  Take();
  std::vector<uint8_t> before(VideoMemory, VideoMemory + kVideoBytes);
  SysopShell();
  EXPECT_FALSE(Exists(marker));
  EXPECT_EQ(Take(), "");
  EXPECT_EQ(std::memcmp(VideoMemory, before.data(), kVideoBytes), 0);
}

TEST_F(ShellTest, ADirectoryThatCannotBeMadeCurrentAgainEndsTheDoorWithTheErrorReport) {
  std::string sub = folder_ + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  ASSERT_EQ(chdir(sub.c_str()), 0);
  setenv("COMSPEC", Script("shell.sh", "rmdir '" + sub + "'\n").c_str(), 1);
  try {
    SysopShell();
    ADD_FAILURE() << "the door went on without its directory";
  } catch (const DosHaltException& halt) {
    EXPECT_EQ(halt.code, kDosPathNotFound);
  }
}

TEST_F(ShellTest, AltDInAChatSavesAndRepaintsTheChatScreen) {
  std::string marker = folder_ + "/ran";
  setenv("COMSPEC", Script("shell.sh", "echo ran > '" + marker + "'\n").c_str(), 1);
  KeyboardInjectExtended(kScanF10);
  KeyboardInjectText("a");
  KeyboardInjectExtended(kScanAltD);
  KeyboardInjectExtended(kScanF9);
  try {
    DoorReadKey();
    ADD_FAILURE() << "F9 did not end the door";
  } catch (const DosHaltException&) {
  }
  EXPECT_TRUE(Exists(marker));
  // The copy taken for the shell is the chat's screen, and so is what the
  // shell put back.
  EXPECT_EQ(ShellScreen[0], 'a');
  EXPECT_EQ(ShellScreen[10 * 160 + 32 * 2], '[');
  EXPECT_EQ(Row(1), "a");
  EXPECT_EQ(Row(11).substr(32, 13), "[ Chat Mode ]");
  std::string sent = Take();
  size_t message = sent.find("Your sysop has dropped to DOS.....");
  ASSERT_NE(message, std::string::npos);
  EXPECT_NE(sent.find("[" + Colour(10) + " Chat Mode " + Colour(14) + "]", message), std::string::npos);
}

}  // namespace
