// The sysop's screen end to end, on terminals of the sizes sysops have: on
// 80 x 24 (the usual default) the status line is one row under the door's
// 23 and nothing is drawn over anything; below 80 x 24 a one-line note
// stands in for the screen while the caller plays on; back at 80 x 25 the
// two rows return. And while a listening line waits for its caller, the
// sysop's screen says where and how to stop, and F9 or Ctrl-C stops it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/visit_folder.h"

namespace {

// A door folder with the casino's screens and a DOOR.SYS for Jane Caller
// on COM1 at 38400 bit/s with 30 minutes left.
struct RemoteFolder {
  VisitFolder folder;
  int port = FreeLoopbackPort();
  RemoteFolder() { folder.Data({"DRUVO1.ANS", "DRUVO2.ANS", "QX02.ANS"}).Config().DoorSys(); }
  bool Start(SysopTerminal& sysop) const {
    return sysop.Start({CasinoBinary(), "DOOR.CFG"}, RemoteVisitEnv(port), folder.path);
  }
};

std::string Screens(const SysopTerminal& sysop, const TelnetCaller& caller) {
  return "sysop:\n" + sysop.screen.Dump() + "caller:\n" + caller.screen.Dump();
}

// Rows 1-23 of the sysop's screen show what the caller's show, glyph by
// glyph: the status line overprints none of the door's rows.
bool DoorRowsAgree(const SysopTerminal& sysop, const TelnetCaller& caller) {
  for (int row = 1; row <= 23; ++row)
    if (sysop.screen.Row(row) != caller.screen.Row(row)) return false;
  return true;
}

TEST(SysopScreenEndToEnd, EightyByTwentyFourAndSmallerAndBack) {
  RemoteFolder remote;
  SysopTerminal sysop(24, 80);
  ASSERT_TRUE(remote.Start(sysop));
  TelnetCaller caller;
  ASSERT_TRUE(caller.Connect(remote.port, 5000));
  ASSERT_TRUE(caller.screen.WaitForText("[B]andit", 10000)) << Screens(sysop, caller);
  ASSERT_TRUE(sysop.screen.WaitForText("[HOME] For Help", 5000, 24)) << Screens(sysop, caller);

  // One status row: the caller's name, the time left, the speed and the
  // key to the key list, each whole, and nothing of the door's rows lost.
  std::string status = sysop.screen.Row(24);
  EXPECT_EQ(status.substr(1, 12), "Jane Caller ") << status;
  EXPECT_EQ(status.substr(31, 13), "Time Left : 3") << status;  // 30 or 29 minutes
  EXPECT_EQ(status.substr(47, 7), "(38400)") << status;
  EXPECT_EQ(status.substr(64, 15), "[HOME] For Help") << status;
  EXPECT_EQ(status.find("Security"), std::string::npos) << status;
  ASSERT_TRUE(sysop.screen.WaitUntil([&] { return DoorRowsAgree(sysop, caller); }, 5000))
      << Screens(sysop, caller);

  // HOME: the keys in the same row.
  sysop.Send("\x1bOH");
  ASSERT_TRUE(sysop.screen.WaitForText("[ALT]+[D] Drop To DOS", 5000, 24)) << Screens(sysop, caller);
  for (const char* key : {"[F6] -5 Min", "[F7] +5 Min", "[F9] Quit Door", "[F10] Chat Mode"})
    EXPECT_NE(sysop.screen.Row(24).find(key), std::string::npos) << key << "\n" << Screens(sysop, caller);
  sysop.Send("\x1bOH");
  ASSERT_TRUE(sysop.screen.WaitForText("Jane Caller", 5000, 24)) << Screens(sysop, caller);

  // Too small: a note, and the caller plays on.
  sysop.Resize(20, 60);
  ASSERT_TRUE(sysop.screen.WaitForText("Sysop's screen: 60 x 20 is below 80 x 24; the visit goes on.", 5000, 1))
      << Screens(sysop, caller);
  caller.Send("C");
  ASSERT_TRUE(caller.screen.WaitForText("The Game is CRAPS", 5000)) << Screens(sysop, caller);
  EXPECT_EQ(sysop.screen.RowTrimmed(2), "") << Screens(sysop, caller);

  // 80 x 25 again: the whole screen with both status rows.
  sysop.Resize(25, 80);
  ASSERT_TRUE(sysop.screen.WaitForText("Security Level: 20", 5000, 25)) << Screens(sysop, caller);
  ASSERT_TRUE(sysop.screen.WaitForText("Time Left :", 5000, 25)) << Screens(sysop, caller);
  EXPECT_EQ(sysop.screen.Row(24).substr(1, 12), "Jane Caller ");
  ASSERT_TRUE(sysop.screen.WaitUntil([&] { return DoorRowsAgree(sysop, caller); }, 5000))
      << Screens(sysop, caller);
  caller.HangUp();
  EXPECT_EQ(sysop.WaitExit(10000), 0);
}

// `make play` (a local logon, /L) in an 80 x 24 terminal: the door's 23
// rows as an 80 x 25 terminal shows them, and the one status row under
// them with the sysop's name, the time left and the key list's key.
TEST(SysopScreenEndToEnd, LocalLogonOnTwentyFourRows) {
  std::vector<std::string> door_rows[2];
  for (int rows : {25, 24}) {
    SCOPED_TRACE(rows);
    RemoteFolder folder;  // its DOOR.SYS is not read at a local logon
    SysopTerminal sysop(rows, 80);
    ASSERT_TRUE(sysop.Start({CasinoBinary(), "DOOR.CFG", "/L"}, {{"DOOR_CONSOLE", ""}, {"DOOR_COM1", ""}},
                            folder.folder.path));
    ASSERT_TRUE(sysop.screen.WaitForText("Please enter your name:", 10000)) << sysop.screen.Dump();
    sysop.Send("Sam Sysop\r");
    ASSERT_TRUE(sysop.screen.WaitForText("[B]andit", 10000)) << sysop.screen.Dump();
    ASSERT_TRUE(sysop.screen.WaitForText("(LOCAL)", 5000, rows)) << sysop.screen.Dump();
    // The chips follow the menu file.
    ASSERT_TRUE(sysop.screen.WaitUntil([&] { return sysop.screen.Cell(75, 21).text == "O"; }, 5000))
        << sysop.screen.Dump();
    if (rows == 24) {
      std::string status = sysop.screen.Row(24);
      EXPECT_EQ(status.substr(1, 10), "Sam Sysop ") << status;
      EXPECT_EQ(status.substr(31, 11), "Time Left :") << status;
      EXPECT_EQ(status.substr(64, 15), "[HOME] For Help") << status;
    }
    for (int row = 1; row <= 23; ++row) door_rows[rows - 24].push_back(sysop.screen.Row(row));
    sysop.Send("L");
    ASSERT_TRUE(sysop.screen.WaitForText("Thank you for playing!", 5000)) << sysop.screen.Dump();
    sysop.Send("q");
    EXPECT_EQ(sysop.WaitExit(5000), 0);
  }
  EXPECT_EQ(door_rows[0], door_rows[1]);
}

// A listening line's wait: the sysop's screen names the line and how to
// reach and stop it; F9 or Ctrl-C ends the door (exit code 0, nothing
// listens any more) and the log says why.
TEST(SysopScreenEndToEnd, TheWaitForACallerShowsAndStops) {
  struct Case {
    const char* what;
    const char* keys;
    const char* ending;
  } cases[] = {
      {"F9", "\x1b[20~", "end: no caller: sysop F9"},
      {"Ctrl-C", "\x03", "end: no caller: sysop Ctrl-C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoteFolder remote;
    SysopTerminal sysop;
    ASSERT_TRUE(remote.Start(sysop));
    std::string port = std::to_string(remote.port);
    ASSERT_TRUE(sysop.screen.WaitForText("Waiting for the caller on COM1: telnet-listen:127.0.0.1:" + port, 10000))
        << sysop.screen.Dump();
    EXPECT_TRUE(sysop.screen.Contains("The caller connects with: telnet 127.0.0.1 " + port)) << sysop.screen.Dump();
    EXPECT_TRUE(sysop.screen.Contains("F9 or Ctrl-C stops waiting and ends the door.")) << sysop.screen.Dump();
    // Still waiting a while later: only the sysop's key ends it.
    EXPECT_EQ(sysop.WaitExit(300), -1);
    sysop.Send(c.keys);
    EXPECT_EQ(sysop.WaitExit(5000), 0) << sysop.screen.Dump();
    TelnetCaller late;
    EXPECT_FALSE(late.Connect(remote.port, 200)) << "the line still listens";
    std::string log = remote.folder.Read("CASINO.LOG");
    EXPECT_NE(log.find(c.ending), std::string::npos) << log;
  }
}

}  // namespace
