// The door console end to end: the console driver runs on a pseudo-terminal
// (the sysop's) with its caller on a telnet-listen line, and both screens
// are read through libvterm. The sysop sees what the caller's terminal
// shows, plus the status line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/harness.h"
#include "tests/visit_folder.h"

namespace {

// A door folder as a board leaves it for a remote caller on COM1 at 2400
// bit/s with ANSI and 30 minutes left.
struct DriverVisit {
  VisitFolder folder;
  int port = FreeLoopbackPort();
  SysopTerminal sysop;
  TelnetCaller caller;
  std::map<std::string, std::string> extra_env;

  void WriteFiles(const std::string& show) {
    folder.Config({.line3 = "", .line4 = ""}).DoorSys({.speed = "2400", .locked = "19200"});
    folder.Write("SHOW.ANS", show);
  }

  // Starts the driver and connects the caller; false when either fails.
  bool Start(const std::string& show = "", bool pause = false) {
    WriteFiles(show);
    std::map<std::string, std::string> env = RemoteVisitEnv(
        port, {{"DRIVER_SHOW", show.empty() ? "" : "SHOW.ANS"}, {"DRIVER_PAUSE", pause ? "1" : ""}});
    for (const auto& [name, value] : extra_env) env[name] = value;
    if (!sysop.Start({BuiltProgram("console_driver"), folder.path + "/DOOR.CFG"}, env, folder.path))
      return false;
    return caller.Connect(port, 5000);
  }

  std::string Screens() const {
    return "sysop:\n" + sysop.screen.Dump() + "caller:\n" + caller.screen.Dump();
  }
};

// Rows 1-23 of the two screens agree in every cell's glyph and colour.
void ExpectSameDoorWindow(const DriverVisit& visit) {
  for (int row = 1; row <= 23; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ScreenCell local = visit.sysop.screen.Cell(column, row);
      ScreenCell remote = visit.caller.screen.Cell(column, row);
      std::string local_text = local.text.empty() ? " " : local.text;
      std::string remote_text = remote.text.empty() ? " " : remote.text;
      ASSERT_EQ(local_text, remote_text) << "column " << column << " row " << row << "\n"
                                         << visit.Screens();
      if (local_text != " ") {
        ASSERT_EQ(local.Attribute(), remote.Attribute())
            << "column " << column << " row " << row << "\n"
            << visit.Screens();
      }
    }
  }
}

TEST(ConsoleEndToEnd, SysopSeesWhatTheCallerSeesPlusStatusLine) {
  DriverVisit visit;
  ASSERT_TRUE(visit.Start("\x1b[0;1;36;44mFrom the file \xB2\xB2\r\n\x1b[0;33msecond line\x1b[K"));
  ASSERT_TRUE(visit.caller.screen.WaitForText("Press keys", 5000)) << visit.Screens();
  ASSERT_TRUE(visit.sysop.screen.WaitForText("Press keys", 5000)) << visit.Screens();
  EXPECT_EQ(visit.caller.screen.RowTrimmed(2), std::string(29, ' ') + "Console driver");
  EXPECT_EQ(visit.caller.screen.Cell(30, 2).Attribute(), 0x1E);
  EXPECT_EQ(visit.caller.screen.Cell(5, 4).Attribute(), 0x8C);
  EXPECT_EQ(visit.caller.screen.RowTrimmed(6), Cp437ToUtf8("From the file \xB2\xB2"));
  ExpectSameDoorWindow(visit);

  // The status line is the sysop's alone.
  const TerminalScreen& local = visit.sysop.screen;
  ASSERT_TRUE(local.WaitForText("Console Driver", 5000, 24)) << visit.Screens();
  EXPECT_EQ(local.Row(24).substr(1, 12), "Jane Caller ");
  EXPECT_EQ(local.Row(24).substr(32, 14), "Console Driver");
  EXPECT_EQ(local.Row(25).substr(51, 6), "(2400)");
  EXPECT_EQ(local.Row(25).substr(65, 14), "Time Left : 30");
  EXPECT_EQ(local.Cell(2, 24).Attribute(), 0x70);
  EXPECT_EQ(visit.caller.screen.RowTrimmed(24), "");
  EXPECT_EQ(visit.caller.screen.RowTrimmed(25), "");

  // A caller key and a sysop key are read alike and shown at both ends.
  visit.caller.Send("a");
  ASSERT_TRUE(visit.caller.screen.WaitForText("Key 97", 5000)) << visit.Screens();
  visit.sysop.Send("b");
  ASSERT_TRUE(visit.caller.screen.WaitForText("Key 98", 5000)) << visit.Screens();
  ASSERT_TRUE(local.WaitForText("Key 98", 5000)) << visit.Screens();
  ExpectSameDoorWindow(visit);

  // F7 gives five minutes; HOME shows the key list; the caller sees none of it.
  visit.sysop.Send("\x1b[18~");
  EXPECT_TRUE(local.WaitForText("Time Left : 35", 5000, 25)) << visit.Screens();
  visit.sysop.Send("\x1bOH");
  EXPECT_TRUE(local.WaitForText("[F10] Chat Mode", 5000, 25)) << visit.Screens();
  visit.caller.Send("q");
  EXPECT_EQ(visit.sysop.WaitExit(5000), 0);
  EXPECT_TRUE(visit.caller.WaitClosed(5000));
  EXPECT_TRUE(visit.caller.screen.Contains("Bye")) << visit.Screens();
  EXPECT_EQ(visit.caller.screen.Received().find("Time Left"), std::string::npos);
  EXPECT_EQ(visit.caller.screen.Received().find("[F10]"), std::string::npos);
}

// A caller who hangs up while the door waits for a key is gone at once (the
// watch notices within a second; the limit here leaves room for a loaded
// machine and is still far below the inactivity and time limits that a
// missed hang-up would wait for): the carrier message, exit code 0.
TEST(ConsoleEndToEnd, HangUpAtAKeyWait) {
  DriverVisit visit;
  ASSERT_TRUE(visit.Start());
  ASSERT_TRUE(visit.sysop.screen.WaitForText("Press keys", 5000)) << visit.Screens();
  auto hung_up = std::chrono::steady_clock::now();
  visit.caller.HangUp();
  int code = visit.sysop.WaitExit(3000);
  auto took = std::chrono::steady_clock::now() - hung_up;
  EXPECT_EQ(code, 0);
  EXPECT_LT(took, std::chrono::milliseconds(10000));
  EXPECT_TRUE(visit.sysop.screen.Contains("Loss of Carrier Detected!  Returning to BBS!"))
      << visit.Screens();
}

// F9 at the sysop's keyboard ends the visit at once, exit code 0.
TEST(ConsoleEndToEnd, SysopQuitsWithF9) {
  DriverVisit visit;
  ASSERT_TRUE(visit.Start());
  ASSERT_TRUE(visit.sysop.screen.WaitForText("Press keys", 5000)) << visit.Screens();
  visit.sysop.Send("\x1b[20~");
  EXPECT_EQ(visit.sysop.WaitExit(5000), 0);
  EXPECT_TRUE(visit.caller.WaitClosed(5000));
}

// ALT+D runs the sysop's command interpreter on the sysop's terminal while
// the caller waits; afterwards the visit goes on.
TEST(ConsoleEndToEnd, AltDRunsTheSysopShell) {
  DriverVisit visit;
  std::string shell = visit.folder.Write("shell.sh", "#!/bin/sh\necho SHELL-RAN-HERE\n");
  ASSERT_EQ(::chmod(shell.c_str(), 0755), 0);
  visit.extra_env["COMSPEC"] = shell;
  // The console is the door's standard input/output, which the sysop
  // started it on: the shell there needs the sysop's word.
  visit.extra_env["DOOR_SHELL"] = "on";
  ASSERT_TRUE(visit.Start());
  ASSERT_TRUE(visit.sysop.screen.WaitForText("Press keys", 5000)) << visit.Screens();
  visit.sysop.Send("\x1b" "d");
  ASSERT_TRUE(visit.sysop.screen.WaitUntil(
      [&] { return visit.sysop.screen.Received().find("SHELL-RAN-HERE") != std::string::npos; }, 5000))
      << visit.Screens();
  EXPECT_EQ(visit.caller.screen.Received().find("SHELL-RAN-HERE"), std::string::npos);
  ASSERT_TRUE(visit.sysop.screen.WaitForText("Press keys", 5000)) << visit.Screens();
  visit.caller.Send("z");
  ASSERT_TRUE(visit.caller.screen.WaitForText("Key 122", 5000)) << visit.Screens();
  ASSERT_TRUE(visit.sysop.screen.WaitForText("Key 122", 5000)) << visit.Screens();
  visit.caller.Send("q");
  EXPECT_EQ(visit.sysop.WaitExit(5000), 0);
}

// A stdio slot whose console setting names the caller's own terminal:
// /dev/tty is the caller's pty, which the board made the door's controlling
// terminal. The door refuses it as the console, so the sysop's screen is
// never drawn for the caller, and a flood of ALT+D from the caller (enough
// to fill the line's input, so that a second reader of that terminal would
// get the rest) is read as the caller's keys and runs no shell.
TEST(ConsoleEndToEnd, CallersTerminalNamedAsTheConsoleNeverGivesTheShell) {
  DriverVisit visit;
  visit.WriteFiles("");
  std::string marker = visit.folder.path + "/shell-ran";
  std::string shell = visit.folder.Write("shell.sh", "#!/bin/sh\ntouch " + marker + "\n");
  ASSERT_EQ(::chmod(shell.c_str(), 0755), 0);
  SysopTerminal& caller = visit.sysop;  // here the pty is the caller's line
  ASSERT_TRUE(caller.Start({BuiltProgram("console_driver"), visit.folder.path + "/DOOR.CFG"},
                           {{"DOOR_COM1", "stdio"},
                            {"DOOR_CONSOLE", "/dev/tty"},
                            {"COMSPEC", shell},
                            {"SHELL", shell},
                            {"DRIVER_SHOW", ""}},
                           visit.folder.path));
  ASSERT_TRUE(caller.screen.WaitForText("Press keys", 10000)) << caller.screen.Dump();
  std::string flood;
  for (int i = 0; i < 4000; ++i) flood += "\x1b" "d";
  caller.Send(flood);
  // The door has taken the flood (the driver's ring drops what overflows)
  // once a key typed after it is echoed.
  bool echoed = false;
  for (int tries = 0; tries < 60 && !echoed; ++tries) {
    caller.Send("z");
    echoed = caller.screen.WaitForText("Key 122", 1000);
  }
  ASSERT_TRUE(echoed) << caller.screen.Dump();
  EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "the caller ran the sysop's shell";
  std::string shown = caller.screen.Received();
  EXPECT_NE(shown.find("/dev/tty is the caller's line; no sysop console"), std::string::npos);
  EXPECT_NE(visit.folder.Read("CASINO.LOG").find("DOOR_CONSOLE: /dev/tty is the caller's line; no sysop console"),
            std::string::npos)
      << "the sysop's log holds the notice";
  EXPECT_EQ(shown.find("Time Left"), std::string::npos) << "the status line reached the caller";
  EXPECT_EQ(shown.find("Jane Caller"), std::string::npos) << "the status line reached the caller";
  caller.Send("q");
  EXPECT_EQ(caller.WaitExit(10000), 0);
  EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "the caller ran the sysop's shell";
}

// A local logon at the sysop's terminal: the status line says (LOCAL) at
// column 52 and the sysop's keys are read as the player's.
TEST(ConsoleEndToEnd, LocalLogon) {
  DriverVisit visit;
  visit.WriteFiles("");
  ASSERT_TRUE(visit.sysop.Start({BuiltProgram("console_driver"), visit.folder.path + "/DOOR.CFG", "/l"},
                                {{"DOOR_COM1", ""}, {"DOOR_CONSOLE", ""}, {"DRIVER_SHOW", ""}},
                                visit.folder.path));
  const TerminalScreen& local = visit.sysop.screen;
  ASSERT_TRUE(local.WaitForText("Please enter your name:", 5000)) << local.Dump();
  visit.sysop.Send("Sam Sysop\r");
  ASSERT_TRUE(local.WaitForText("Press keys", 5000)) << local.Dump();
  ASSERT_TRUE(local.WaitForText("(LOCAL)", 5000, 25)) << local.Dump();
  EXPECT_EQ(local.Row(25).substr(51, 7), "(LOCAL)");
  EXPECT_EQ(local.Row(24).substr(1, 10), "Sam Sysop ");
  visit.sysop.Send("x");
  ASSERT_TRUE(local.WaitForText("Key 120", 5000)) << local.Dump();
  visit.sysop.Send("q");
  EXPECT_EQ(visit.sysop.WaitExit(5000), 0);
}

// A paused display file waits at its prompt at both ends and goes on after
// the caller's carriage return.
TEST(ConsoleEndToEnd, PausedDisplayFile) {
  std::string file;
  for (int i = 1; i <= 30; ++i) file += "Line " + std::to_string(i) + "\r\n";
  DriverVisit visit;
  ASSERT_TRUE(visit.Start(file, true));
  ASSERT_TRUE(visit.caller.screen.WaitForText("<S>top, <N>onstop, <ENTER> to continue", 5000))
      << visit.Screens();
  ASSERT_TRUE(visit.sysop.screen.WaitForText("<S>top, <N>onstop, <ENTER> to continue", 5000))
      << visit.Screens();
  EXPECT_FALSE(visit.caller.screen.Contains("Line 25"));
  visit.caller.Send("\r");
  ASSERT_TRUE(visit.caller.screen.WaitForText("Press keys", 5000)) << visit.Screens();
  EXPECT_TRUE(visit.caller.screen.Contains("Line 30"));
  EXPECT_FALSE(visit.caller.screen.Contains("<S>top"));
  visit.caller.Send("q");
  EXPECT_EQ(visit.sysop.WaitExit(5000), 0);
}

}  // namespace
