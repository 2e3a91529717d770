// The casino end to end: build/casino runs in a door folder with its
// screens, on a pseudo-terminal (the sysop's), with the caller on a
// telnet-listen line or, for a local visit, at the sysop's keyboard. Both
// screens are read through libvterm; the ledger is read from the folder
// afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/harness.h"
#include "tests/visit_folder.h"

namespace {

// A ledger row as GAMEDAT.MAP stores it.
struct LedgerRow {
  std::string name;
  int32_t balance = 0;
};

LedgerRow ReadRow(const std::string& bytes, int row) {
  LedgerRow r;
  if (bytes.size() < static_cast<size_t>(25 * row)) return r;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 25 * (row - 1);
  r.name.assign(reinterpret_cast<const char*>(p + 1), p[0] > 20 ? 20 : p[0]);
  r.balance = static_cast<int32_t>(p[21] | (p[22] << 8) | (p[23] << 16) |
                                   (static_cast<uint32_t>(p[24]) << 24));
  return r;
}

// A cell that shows nothing.
bool Blank(const ScreenCell& cell) { return cell.text.empty() || cell.text == " "; }

// A door folder as a board leaves it: the casino's screens and pages, a
// configuration of the DOOR.SYS kind and a drop file for a caller on COM1
// at 38400 bit/s.
struct CasinoVisit {
  VisitFolder folder;
  int port = FreeLoopbackPort();
  SysopTerminal sysop;
  TelnetCaller caller;

  CasinoVisit() { folder.Screens().Config({.line3 = "Druvo's Casino"}).DoorSys(); }

  // Starts the door for the caller of DOOR.SYS and connects the caller.
  bool StartRemote() {
    if (!sysop.Start({CasinoBinary(), "DOOR.CFG"}, RemoteVisitEnv(port), folder.path)) return false;
    return caller.Connect(port, 5000);
  }

  // Starts a local visit: the sysop plays at the console.
  bool StartLocal() {
    return sysop.Start({CasinoBinary(), "DOOR.CFG", "/L"}, {{"DOOR_CONSOLE", ""}}, folder.path);
  }

  std::string Ledger() const { return folder.Read("GAMEDAT.MAP"); }

  std::string Screens() const {
    return "sysop:\n" + sysop.screen.Dump() + "\ncaller:\n" + caller.screen.Dump();
  }

  // Plays one round of Craps from the menu to its closing prompt.
  bool PlayCrapsRound() {
    caller.Send("c");
    if (!caller.screen.WaitForText("The Game is CRAPS", 5000)) return false;
    for (int roll = 0; roll < 200; ++roll) {
      if (caller.screen.WaitForText("Press any key...", 150)) return true;
      caller.Send("r");
    }
    return false;
  }
};

// A first remote visit on an ANSI terminal: "!|*" first, ANSI without a
// question, the menu with one thousands chip, a round of Craps, "L", the
// farewell, and exit code 0 after a key; the round is in the ledger.
TEST(CasinoEndToEnd, AnsiVisitFromOpeningToFarewell) {
  CasinoVisit visit;
  ASSERT_TRUE(visit.StartRemote());
  ASSERT_TRUE(visit.caller.screen.WaitForText("[B]andit", 10000)) << visit.Screens();
  EXPECT_EQ(visit.caller.screen.Received().rfind("!|*\x1B[0;37;40m\r\n", 0), 0u)
      << visit.caller.screen.Received().substr(0, 40);
  EXPECT_EQ(visit.caller.screen.Received().find("force"), std::string::npos);
  ASSERT_TRUE(visit.caller.screen.WaitUntil([&] { return visit.caller.screen.Cell(75, 21).text == "O"; },
                                            3000))
      << visit.Screens();
  EXPECT_EQ(visit.caller.screen.Cell(75, 21).Attribute(), 0x4C);
  EXPECT_TRUE(Blank(visit.caller.screen.Cell(76, 21)));
  // The sysop watches the same menu, with the status line below it.
  ASSERT_TRUE(visit.sysop.screen.WaitForText("[B]andit", 3000)) << visit.Screens();
  EXPECT_NE(visit.sysop.screen.Row(24).find("Druvo's Casino"), std::string::npos) << visit.Screens();
  EXPECT_NE(visit.sysop.screen.Row(24).find("Jane Caller"), std::string::npos) << visit.Screens();

  ASSERT_TRUE(visit.PlayCrapsRound()) << visit.Screens();
  bool won = visit.caller.screen.Contains("You win.");
  visit.caller.Send("x");
  ASSERT_TRUE(visit.caller.screen.WaitForText("[B]andit", 5000)) << visit.Screens();
  visit.caller.Send("L");
  ASSERT_TRUE(visit.caller.screen.WaitForText("Thank you for playing!", 5000)) << visit.Screens();
  EXPECT_EQ(visit.sysop.WaitExit(300), -1);  // waits for a last key
  visit.caller.Send("q");
  EXPECT_EQ(visit.sysop.WaitExit(5000), 0) << visit.Screens();
  LedgerRow row = ReadRow(visit.Ledger(), 1);
  EXPECT_EQ(row.name, "JANE CALLER");
  EXPECT_EQ(row.balance, won ? 1100 : 900);
  EXPECT_EQ(visit.Ledger().size(), 2500u);
}

// A terminal that answers neither query is asked; "N" twice gives the plain
// mode: the casino-full screen, the space bar, the farewell, and the ledger
// never touched.
TEST(CasinoEndToEnd, SilentTerminalIsAskedAndPlainModeSkipsTheLedger) {
  CasinoVisit visit;
  ASSERT_TRUE(visit.StartRemote());
  visit.caller.screen.SetAnswer([](const char*, size_t) {});  // no position reports
  ASSERT_TRUE(visit.caller.screen.WaitForText("Do you want to force RIP sequences? [Y/N]", 10000))
      << visit.Screens();
  EXPECT_TRUE(visit.caller.screen.Contains("or RIPTERM capatibles."));
  visit.caller.Send("x1\rn");
  ASSERT_TRUE(visit.caller.screen.WaitForText("Do you want to force ANSI sequences? [Y/N]", 5000))
      << visit.Screens();
  visit.caller.Send("N");
  ASSERT_TRUE(visit.caller.screen.WaitForText("SPACE BAR", 5000)) << visit.Screens();
  visit.caller.Send("q\r");
  EXPECT_EQ(visit.sysop.WaitExit(500), -1);
  visit.caller.Send(" ");
  ASSERT_TRUE(visit.caller.screen.WaitForText("Thank you for playing!", 5000)) << visit.Screens();
  visit.caller.Send("k");
  EXPECT_EQ(visit.sysop.WaitExit(5000), 0) << visit.Screens();
  struct stat st;
  EXPECT_NE(stat((visit.folder.path + "/GAMEDAT.MAP").c_str(), &st), 0);
}

// A RIP terminal answers the RIP query with its version text: the RIP mode,
// the menu's buttons, none of the answer taken for keys, and "!|*" after
// the farewell's last key.
TEST(CasinoEndToEnd, RipTerminal) {
  CasinoVisit visit;
  ASSERT_TRUE(visit.StartRemote());
  ASSERT_TRUE(visit.caller.screen.WaitUntil(
      [&] { return visit.caller.screen.Received().find("\x1B[!") != std::string::npos; }, 5000));
  visit.caller.Send("RIPSCRIP015410");
  ASSERT_TRUE(visit.caller.screen.WaitUntil(
      [&] { return visit.caller.screen.Received().find("<>Leave<>L|#") != std::string::npos; },
      10000))
      << visit.Screens();
  visit.caller.Send("L");
  ASSERT_TRUE(visit.caller.screen.WaitUntil(
      [&] {
        return visit.caller.screen.Received().find("!|1UCI1Y00001A00<>Bye\\!<>.|#") !=
               std::string::npos;
      },
      5000));
  std::string before_key = visit.caller.screen.Received();
  visit.caller.Send(".");
  EXPECT_EQ(visit.sysop.WaitExit(5000), 0) << visit.Screens();
  std::string all = visit.caller.screen.Received();
  EXPECT_NE(all.find("!|*", before_key.size()), std::string::npos);
  EXPECT_EQ(all.find("!|*", before_key.rfind("Bye\\!")), all.rfind("!|*"));
  // The answer's letters (R, I, P, S, C) started nothing at the menu.
  EXPECT_EQ(all.find("!|@4V0P"), std::string::npos);  // no game title was drawn
  EXPECT_EQ(ReadRow(visit.Ledger(), 1).balance, 1000);
}

// A caller who hangs up after a round finds the round in the ledger; the
// door ends with exit code 0.
TEST(CasinoEndToEnd, HangUpAfterARoundKeepsIt) {
  CasinoVisit visit;
  ASSERT_TRUE(visit.StartRemote());
  ASSERT_TRUE(visit.caller.screen.WaitForText("[B]andit", 10000)) << visit.Screens();
  ASSERT_TRUE(visit.PlayCrapsRound()) << visit.Screens();
  bool won = visit.caller.screen.Contains("You win.");
  visit.caller.HangUp();
  EXPECT_EQ(visit.sysop.WaitExit(10000), 0) << visit.Screens();
  EXPECT_EQ(ReadRow(visit.Ledger(), 1).balance, won ? 1100 : 900);
}

// A first local visit: the sysop gives a name, is enrolled upper-cased with
// 1000 in a new ledger of 100 rows, leaves with "L" and a key, exit code 0.
TEST(CasinoEndToEnd, LocalVisit) {
  CasinoVisit visit;
  ASSERT_TRUE(visit.StartLocal());
  ASSERT_TRUE(visit.sysop.screen.WaitForText("Please enter your name:", 5000)) << visit.Screens();
  visit.sysop.Send("Sam Sysop\r");
  ASSERT_TRUE(visit.sysop.screen.WaitForText("[B]andit", 10000)) << visit.Screens();
  ASSERT_TRUE(visit.sysop.screen.WaitUntil([&] { return visit.sysop.screen.Cell(75, 21).text == "O"; },
                                           3000));
  EXPECT_TRUE(Blank(visit.sysop.screen.Cell(76, 21)));
  visit.sysop.Send("Z9\rL");
  ASSERT_TRUE(visit.sysop.screen.WaitForText("Thank you for playing!", 5000)) << visit.Screens();
  visit.sysop.Send("x");
  EXPECT_EQ(visit.sysop.WaitExit(5000), 0) << visit.Screens();
  std::string ledger = visit.Ledger();
  ASSERT_EQ(ledger.size(), 2500u);
  EXPECT_EQ(ReadRow(ledger, 1).name, "SAM SYSOP");
  EXPECT_EQ(ReadRow(ledger, 1).balance, 1000);
  for (int r = 2; r <= 100; ++r) EXPECT_EQ(ReadRow(ledger, r).name, "none") << r;
}

}  // namespace
