// Sysop chat and shell end to end: build/casino runs for a caller on a
// telnet-listen line with the sysop's terminal on a pseudo-terminal; the
// sysop presses F10 or ALT+D there, and both screens are read through
// libvterm.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <chrono>

#include "tests/harness.h"
#include "tests/visit_folder.h"

namespace {

// A remote visit of the casino on an ANSI terminal, at the main menu.
struct ChatVisit {
  VisitFolder folder;
  int port = FreeLoopbackPort();
  SysopTerminal sysop;
  TelnetCaller caller;

  ChatVisit() { folder.Screens().Config({.line3 = "Druvo's Casino"}).DoorSys(); }

  // Starts the door and connects the caller.
  bool Start(const std::map<std::string, std::string>& extra = {}) {
    if (!sysop.Start({CasinoBinary(), "DOOR.CFG"}, RemoteVisitEnv(port, extra), folder.path)) return false;
    return caller.Connect(port, 5000);
  }

  // Starts the door, connects the caller and waits for the menu at both ends.
  bool StartAtMenu(const std::map<std::string, std::string>& extra = {}) {
    if (!Start(extra)) return false;
    if (!caller.screen.WaitForText("[B]andit", 10000)) return false;
    return sysop.screen.WaitForText("[B]andit", 5000);
  }

  std::string Screens() const {
    return "sysop:\n" + sysop.screen.Dump() + "\ncaller:\n" + caller.screen.Dump();
  }
};

// Rows 1-22 of a screen, glyph by glyph (blank cells as blanks).
std::vector<std::string> DoorRows(const TerminalScreen& screen) {
  std::vector<std::string> rows;
  for (int row = 1; row <= 22; ++row) rows.push_back(screen.Row(row));
  return rows;
}

// The chat divider as both screens show it: 80 double bars with the title
// in columns 33-45, yellow with the words in light green.
void ExpectDivider(const TerminalScreen& screen, const std::string& who) {
  std::string bar;
  for (int i = 0; i < 32; ++i) bar += "\u2550";
  std::string want = bar + "[ Chat Mode ]";
  for (int i = 0; i < 35; ++i) want += "\u2550";
  EXPECT_EQ(screen.Row(11), want) << who;
  EXPECT_EQ(screen.Cell(1, 11).Attribute(), 14) << who;
  EXPECT_EQ(screen.Cell(33, 11).Attribute(), 14) << who;
  EXPECT_EQ(screen.Cell(35, 11).Attribute(), 10) << who;
  EXPECT_EQ(screen.Cell(45, 11).Attribute(), 14) << who;
}

TEST(ChatEndToEnd, SysopsF10OpensTheSplitChatOnBothScreensAndEscPutsTheMenuBack) {
  ChatVisit visit;
  ASSERT_TRUE(visit.StartAtMenu()) << visit.Screens();
  // Let the menu settle (the chips follow the menu file).
  ASSERT_TRUE(visit.caller.screen.WaitUntil([&] { return visit.caller.screen.Cell(75, 21).text == "O"; },
                                            5000))
      << visit.Screens();
  std::vector<std::string> menu_caller = DoorRows(visit.caller.screen);
  std::vector<std::string> menu_sysop = DoorRows(visit.sysop.screen);

  visit.sysop.Send("\x1b[21~");  // F10
  for (const TerminalScreen* screen : {&visit.caller.screen, &visit.sysop.screen})
    ASSERT_TRUE(screen->WaitForText("[ Chat Mode ]", 5000, 11)) << visit.Screens();
  ExpectDivider(visit.caller.screen, "caller");
  ExpectDivider(visit.sysop.screen, "sysop");
  EXPECT_EQ(visit.caller.screen.RowTrimmed(1), "");
  EXPECT_EQ(visit.sysop.screen.RowTrimmed(1), "");

  visit.sysop.Send("Hello from the sysop");
  visit.caller.Send("hi there");
  for (const TerminalScreen* screen : {&visit.caller.screen, &visit.sysop.screen}) {
    ASSERT_TRUE(screen->WaitForText("Hello from the sysop", 5000, 1)) << visit.Screens();
    ASSERT_TRUE(screen->WaitForText("hi there", 5000, 12)) << visit.Screens();
    EXPECT_EQ(screen->Cell(1, 1).Attribute(), 15);
    EXPECT_EQ(screen->Cell(1, 12).Attribute(), 11);
  }
  // The caller's keys do not end the chat, and the status line stays the
  // sysop's.
  // The caller's ESC goes to both screens like any character; the "x"
  // after it closes it as a two-byte sequence, so that it cannot swallow
  // the sysop's next characters on a terminal that receives them after it.
  visit.caller.Send("\x1b" "x");
  visit.sysop.Send(" again");
  ASSERT_TRUE(visit.caller.screen.WaitForText("Hello from the sysop again", 5000, 1)) << visit.Screens();
  EXPECT_TRUE(visit.sysop.screen.Contains("Jane Caller")) << visit.Screens();
  EXPECT_EQ(visit.caller.screen.Received().find("Time Left"), std::string::npos);

  visit.sysop.Send("\x1b");  // ESC: the chat ends
  ASSERT_TRUE(visit.caller.screen.WaitUntil([&] { return DoorRows(visit.caller.screen) == menu_caller; }, 5000))
      << visit.Screens();
  ASSERT_TRUE(visit.sysop.screen.WaitUntil([&] { return DoorRows(visit.sysop.screen) == menu_sysop; }, 5000))
      << visit.Screens();

  // The menu reads keys again.
  visit.caller.Send("L");
  ASSERT_TRUE(visit.caller.screen.WaitForText("Thank you for playing!", 5000)) << visit.Screens();
  visit.caller.Send("q");
  EXPECT_EQ(visit.sysop.WaitExit(5000), 0);
}

// A caller who chose plain text but whose terminal answers the chat's probe
// gets the split layout; the visit goes on in plain text afterwards.
TEST(ChatEndToEnd, PlainModeCallerWhoseTerminalAnswersTheProbeGetsTheSplitChat) {
  ChatVisit visit;
  ASSERT_TRUE(visit.Start());
  visit.caller.screen.SetAnswer([](const char*, size_t) {});  // silent at the opening
  ASSERT_TRUE(visit.caller.screen.WaitForText("Do you want to force RIP sequences? [Y/N]", 10000))
      << visit.Screens();
  visit.caller.Send("n");
  ASSERT_TRUE(visit.caller.screen.WaitForText("Do you want to force ANSI sequences? [Y/N]", 5000))
      << visit.Screens();
  visit.caller.Send("N");
  ASSERT_TRUE(visit.caller.screen.WaitForText("SPACE BAR", 5000)) << visit.Screens();
  ASSERT_TRUE(visit.sysop.screen.WaitForText("SPACE BAR", 5000)) << visit.Screens();
  TelnetCaller* caller = &visit.caller;
  visit.caller.screen.SetAnswer([caller](const char* bytes, size_t n) { caller->Send(std::string(bytes, n)); });

  visit.sysop.Send("\x1b[21~");  // F10
  for (const TerminalScreen* screen : {&visit.caller.screen, &visit.sysop.screen})
    ASSERT_TRUE(screen->WaitForText("[ Chat Mode ]", 5000, 11)) << visit.Screens();
  ExpectDivider(visit.caller.screen, "caller");
  visit.sysop.Send("hello");
  ASSERT_TRUE(visit.caller.screen.WaitForText("hello", 5000, 1)) << visit.Screens();
  EXPECT_EQ(visit.caller.screen.Cell(1, 1).Attribute(), 15);
  visit.sysop.Send("\x1b");
  ASSERT_TRUE(visit.caller.screen.WaitUntil([&] { return !visit.caller.screen.Contains("Chat Mode"); }, 5000))
      << visit.Screens();
  ASSERT_TRUE(visit.caller.screen.WaitForText("SPACE BAR", 5000)) << visit.Screens();

  visit.caller.Send(" ");
  ASSERT_TRUE(visit.caller.screen.WaitForText("Thank you for playing!", 5000)) << visit.Screens();
  size_t farewell = visit.caller.screen.Received().rfind("Thank you for playing!");
  EXPECT_EQ(visit.caller.screen.Received().find("\x1b[0;", farewell), std::string::npos)
      << "colour sent in plain mode after the chat";
  visit.caller.Send("k");
  EXPECT_EQ(visit.sysop.WaitExit(5000), 0) << visit.Screens();
}

// A terminal that stays silent gets the line layout: both parties' text in
// one running text, then the screen as it was.
TEST(ChatEndToEnd, SilentTerminalGetsTheLineChat) {
  ChatVisit visit;
  ASSERT_TRUE(visit.Start());
  visit.caller.screen.SetAnswer([](const char*, size_t) {});
  ASSERT_TRUE(visit.caller.screen.WaitForText("Do you want to force RIP sequences? [Y/N]", 10000))
      << visit.Screens();
  visit.caller.Send("n");
  ASSERT_TRUE(visit.caller.screen.WaitForText("Do you want to force ANSI sequences? [Y/N]", 5000))
      << visit.Screens();
  visit.caller.Send("N");
  ASSERT_TRUE(visit.caller.screen.WaitForText("SPACE BAR", 5000)) << visit.Screens();

  visit.sysop.Send("\x1b[21~");  // F10; the probe waits three seconds for nothing
  for (const TerminalScreen* screen : {&visit.caller.screen, &visit.sysop.screen})
    ASSERT_TRUE(screen->WaitForText("Chat mode entered..........", 8000)) << visit.Screens();
  visit.sysop.Send("Sysop here\r");
  ASSERT_TRUE(visit.caller.screen.WaitForText("Sysop here", 5000)) << visit.Screens();
  visit.caller.Send("caller here");
  ASSERT_TRUE(visit.sysop.screen.WaitForText("caller here", 5000)) << visit.Screens();
  visit.sysop.Send("\x1b");
  for (const TerminalScreen* screen : {&visit.caller.screen, &visit.sysop.screen})
    ASSERT_TRUE(screen->WaitForText("Chat mode ended..........", 5000)) << visit.Screens();
  ASSERT_TRUE(visit.sysop.screen.WaitUntil([&] { return !visit.sysop.screen.Contains("Chat mode"); }, 5000))
      << visit.Screens();
  EXPECT_TRUE(visit.sysop.screen.Contains("SPACE BAR")) << visit.Screens();
  visit.caller.Send(" ");
  ASSERT_TRUE(visit.caller.screen.WaitForText("Thank you for playing!", 5000)) << visit.Screens();
  visit.caller.Send("k");
  EXPECT_EQ(visit.sysop.WaitExit(5000), 0) << visit.Screens();
}

TEST(ChatEndToEnd, SysopsAltDRunsAnInteractiveShellOnTheSysopsTerminalWhileTheCallerWaits) {
  ChatVisit visit;
  // The shell's own prompt says when it reads the terminal: what is typed
  // before that goes to the door's keyboard or is flushed by the switch to
  // line mode, as on any terminal.
  ASSERT_TRUE(visit.StartAtMenu({{"COMSPEC", "/bin/sh"}, {"PS1", "shell-ready> "}, {"DOOR_SHELL", "on"}}))
      << visit.Screens();
  ASSERT_TRUE(visit.caller.screen.WaitUntil([&] { return visit.caller.screen.Cell(75, 21).text == "O"; },
                                            5000))
      << visit.Screens();
  std::vector<std::string> menu_caller = DoorRows(visit.caller.screen);
  std::vector<std::string> menu_sysop = DoorRows(visit.sysop.screen);

  visit.sysop.Send("\x1b" "d");  // ALT+D
  ASSERT_TRUE(visit.caller.screen.WaitForText("Your sysop has dropped to DOS.....", 5000)) << visit.Screens();
  ASSERT_TRUE(visit.sysop.screen.WaitForText("Type EXIT to return to the door.....", 5000)) << visit.Screens();
  ASSERT_TRUE(visit.sysop.screen.WaitForText("shell-ready> ", 10000)) << visit.Screens();
  // The sysop's typing goes to the shell, in the terminal's line mode.
  visit.sysop.Send("echo made > marker.txt; echo shell-was-here\r");
  ASSERT_TRUE(visit.sysop.screen.WaitForText("shell-was-here", 5000)) << visit.Screens();
  // Ctrl-C stops the sysop's command, not the door.
  visit.sysop.Send("sleep 30\r");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  visit.sysop.Send("\x03");
  visit.sysop.Send("echo after-interrupt\r");
  ASSERT_TRUE(visit.sysop.screen.WaitForText("after-interrupt", 5000)) << visit.Screens();
  EXPECT_TRUE(visit.sysop.Running());
  visit.sysop.Send("cd /; exit\r");

  // The caller's screen is cleared and repainted: the message is gone and
  // the menu is back where it was.
  ASSERT_TRUE(visit.caller.screen.WaitUntil(
      [&] {
        return !visit.caller.screen.Contains("Your sysop has dropped to DOS") &&
               DoorRows(visit.caller.screen) == menu_caller;
      },
      5000))
      << visit.Screens();
  ASSERT_TRUE(visit.sysop.screen.WaitUntil([&] { return DoorRows(visit.sysop.screen) == menu_sysop; }, 5000))
      << visit.Screens();
  ASSERT_TRUE(visit.sysop.screen.WaitForText("Jane Caller", 5000, 24)) << visit.Screens();
  EXPECT_FALSE(visit.sysop.screen.Contains("shell-was-here")) << visit.Screens();
  EXPECT_EQ(visit.folder.Read("marker.txt"), "made\n");
  EXPECT_EQ(visit.caller.screen.Received().find("shell-was-here"), std::string::npos);

  // The door's directory is its own again: the ledger lands in the folder.
  visit.caller.Send("L");
  ASSERT_TRUE(visit.caller.screen.WaitForText("Thank you for playing!", 5000)) << visit.Screens();
  visit.caller.Send("q");
  EXPECT_EQ(visit.sysop.WaitExit(5000), 0);
  struct stat st;
  EXPECT_EQ(stat((visit.folder.path + "/GAMEDAT.MAP").c_str(), &st), 0);
}

// Ctrl-C on the sysop's terminal while a program without job control runs
// (a plain script here) stops that program; the door goes on. The key is
// held down, so it keeps coming while the program ends and the door takes
// its terminal back. The script execs its last command: a /bin/sh that forks
// it would drop a Ctrl-C landing between its fork and the exec.
TEST(ChatEndToEnd, CtrlCInTheShellDoesNotEndTheDoor) {
  ChatVisit visit;
  std::string script = visit.folder.Write("wait.sh", "#!/bin/sh\necho waiting-here\nexec sleep 30\n");
  chmod(script.c_str(), 0755);
  ASSERT_TRUE(visit.StartAtMenu({{"COMSPEC", script}, {"DOOR_SHELL", "on"}})) << visit.Screens();
  visit.sysop.Send("\x1b" "d");  // ALT+D
  ASSERT_TRUE(visit.sysop.screen.WaitForText("waiting-here", 5000)) << visit.Screens();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!visit.sysop.screen.Contains("[B]andit") && visit.sysop.Running() &&
         std::chrono::steady_clock::now() < deadline) {
    visit.sysop.Send("\x03");
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  for (int i = 0; i < 50; ++i) {
    visit.sysop.Send("\x03");
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  ASSERT_TRUE(visit.caller.screen.WaitUntil([&] { return !visit.caller.screen.Contains("dropped to DOS"); }, 5000))
      << visit.Screens();
  ASSERT_TRUE(visit.caller.screen.WaitForText("[B]andit", 5000)) << visit.Screens();
  EXPECT_EQ(visit.sysop.WaitExit(500), -1) << "the door ended on the sysop's Ctrl-C";
  visit.caller.Send("L");
  ASSERT_TRUE(visit.caller.screen.WaitForText("Thank you for playing!", 5000)) << visit.Screens();
  visit.caller.Send("q");
  EXPECT_EQ(visit.sysop.WaitExit(5000), 0);
}

}  // namespace
