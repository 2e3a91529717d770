// A ledger larger than a new one's 100 rows, end to end: the door enrols a
// caller past the 100th row of a grown ledger and shows the casino-full
// screen once every one of its rows is taken; a GAMEDAT.MAP of no ledger's
// size ends the visit with the disk read error and is never cut; and
// casino-admin grows the ledger, and lists, changes, resets, checks and
// writes bulletins on a large one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/admin_support.h"
#include "tests/harness.h"
#include "tests/scripted_caller.h"

namespace {

// A ledger image of row_count rows, the given rows named P1, P2, ... with
// a balance of ten times their row.
std::string NamedRows(int named, int row_count) {
  std::vector<StoredPlayer> rows;
  for (int r = 1; r <= named; ++r) rows.push_back({"P" + std::to_string(r), r * 10});
  return LedgerImageOf(rows, row_count);
}

// The 25 bytes of a row.
std::string RowBytes(const std::string& ledger, int row) {
  return ledger.substr(static_cast<size_t>(row - 1) * 25, 25);
}

TEST(LargeLedgerEndToEnd, ACallerIsEnrolledPastRow100AndTheLastRowTakenMeansFull) {
  // 1000 rows, the first 100 taken: the new caller gets row 101.
  {
    CasinoFolder casino;
    const std::string before = NamedRows(100, 1000);
    casino.folder.Write("GAMEDAT.MAP", before);
    DoorNode door;
    ASSERT_TRUE(door.Start(casino, casino.WriteNode(1, "Newcomer")));
    PromptReader reader(*door.caller);
    ASSERT_EQ(reader.Next(20000), Prompt::kMenu) << door.caller->screen.Dump();
    std::string ledger = casino.Ledger();
    ASSERT_EQ(ledger.size(), 25000u);
    EXPECT_EQ(LedgerRowOf(ledger, 101).name, "NEWCOMER");
    EXPECT_EQ(LedgerRowOf(ledger, 101).balance, 1000);
    for (int r : {1, 100, 102, 1000}) EXPECT_EQ(RowBytes(ledger, r), RowBytes(before, r)) << r;
    reader.Send("L");
    ASSERT_EQ(reader.Next(10000), Prompt::kFarewell) << door.caller->screen.Dump();
    reader.Send(" ");
    EXPECT_EQ(door.sysop->WaitExit(10000), 0);
  }
  // Every one of the 1000 rows taken: the 1001st player waits at the
  // casino-full screen for the space bar, and the file stays as it was.
  {
    CasinoFolder casino;
    const std::string before = NamedRows(1000, 1000);
    casino.folder.Write("GAMEDAT.MAP", before);
    DoorNode door;
    ASSERT_TRUE(door.Start(casino, casino.WriteNode(1, "Late Comer")));
    PromptReader reader(*door.caller);
    ASSERT_EQ(reader.Next(20000), Prompt::kCasinoFull) << door.caller->screen.Dump();
    reader.Send(" ");
    ASSERT_EQ(reader.Next(10000), Prompt::kFarewell) << door.caller->screen.Dump();
    reader.Send(" ");
    EXPECT_EQ(door.sysop->WaitExit(10000), 0);
    EXPECT_EQ(casino.Ledger(), before);
  }
}

// A file larger than 2500 bytes that holds no whole number of rows (or
// more rows than a ledger takes) is no ledger: the door ends the visit with
// the run-time error of a wrong size, and the file keeps every byte.
TEST(LargeLedgerEndToEnd, AFileOfNoLedgersSizeEndsTheVisitAndIsNeverCut) {
  const std::string cases[] = {
      NamedRows(100, 100) + "tail",
      NamedRows(5, 1000) + std::string(24, 'x'),
  };
  for (const std::string& before : cases) {
    SCOPED_TRACE(std::to_string(before.size()) + " bytes");
    CasinoFolder casino;
    casino.folder.Write("GAMEDAT.MAP", before);
    DoorNode door;
    ASSERT_TRUE(door.Start(casino, casino.WriteNode(1, "P3"), true, true));
    EXPECT_TRUE(door.sysop->screen.WaitForText("Runtime error 100", 20000)) << door.sysop->screen.Dump();
    EXPECT_TRUE(door.sysop->screen.Contains("GAMEDAT.MAP is " + std::to_string(before.size()) + " bytes"))
        << door.sysop->screen.Dump();
    EXPECT_EQ(door.sysop->WaitExit(10000), 100);
    EXPECT_EQ(casino.Ledger(), before);
  }
}

// casino-admin grow: larger only, the new rows free, every old row byte for
// byte; bad numbers change nothing.
TEST(LargeLedgerTool, GrowMakesTheLedgerLargerAndNeverSmaller) {
  struct Case {
    std::string start;  // the ledger before ("" for none)
    std::string rows;   // the argument
    int code;
    size_t size;        // the file's size after
    std::string says;   // part of what it prints (out or err)
  };
  const std::string hundred = NamedRows(7, 100), thousand = NamedRows(7, 1000);
  const Case cases[] = {
      {hundred, "1000", 0, 25000, "holds 1000 rows, 900 more than before"},
      {hundred, "32767", 0, 819175, "holds 32767 rows"},
      {hundred, "100", 0, 2500, "holds 100 rows already"},
      {thousand, "999", 1, 25000, "holds 1000 rows: grow makes it larger, never smaller"},
      {"", "500", 0, 12500, "holds 500 rows"},
      {hundred, "32768", 2, 2500, "is no number of rows"},
      {hundred, "0", 2, 2500, "is no number of rows"},
      {hundred, "1e3", 2, 2500, "is no number of rows"},
      {hundred, "-5", 2, 2500, "is no number of rows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("grow " + c.rows);
    DoorFolder folder;
    if (!c.start.empty()) folder.Write("GAMEDAT.MAP", c.start);
    AdminRun run = RunAdmin({"-d", folder.path, "grow", c.rows});
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
    std::string after = folder.Read("GAMEDAT.MAP");
    ASSERT_EQ(after.size(), c.size);
    size_t kept = std::min(after.size(), c.start.size());
    EXPECT_EQ(after.substr(0, kept), c.start.substr(0, kept));
    const std::string free_row = LedgerImageOf({}).substr(0, 25);
    for (size_t r = c.start.size() / 25 + 1; r <= after.size() / 25; ++r)
      ASSERT_EQ(RowBytes(after, static_cast<int>(r)), free_row) << r;
  }
}

// The tool's other commands on a 1000-row ledger: players past row 100 are
// listed, shown, changed (the file keeps its size and every other row), in
// the bulletins; reset keeps the size; list --json is never cut; check
// counts the rows.
TEST(LargeLedgerTool, EveryCommandWorksOnALargeLedger) {
  CasinoFolder casino;
  DoorFolder& folder = casino.folder;
  const std::string config = casino.WriteNode(1, "P7");
  std::vector<StoredPlayer> players;
  for (int r = 1; r <= 1000; ++r) players.push_back({"P" + std::to_string(r), r * 10});
  players[999] = {"RICHEST", 2000000000};
  players[499] = {"none", 0};
  const std::string before = LedgerImageOf(players, 1000);
  folder.Write("GAMEDAT.MAP", before);

  AdminRun run = RunAdmin({"-d", folder.path, "list"});
  ASSERT_EQ(run.code, 0) << run.err;
  std::vector<std::string> lines = SplitLines(run.out);
  ASSERT_EQ(lines.size(), 1001u);
  EXPECT_EQ(Squeezed(lines[1]), "1 RICHEST $2,000,000,000 1000");
  EXPECT_EQ(lines.back(), "999 players, 1 free row");

  run = RunAdmin({"-d", folder.path, "list", "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  JsonValue doc;
  ASSERT_TRUE(ParseJson(run.out, &doc)) << run.out.substr(run.out.size() > 200 ? run.out.size() - 200 : 0);
  ASSERT_EQ(doc["players"].items.size(), 999u);
  EXPECT_EQ(doc["players"].items[998]["name"].text, "P1");
  EXPECT_EQ(doc["free_rows"].number, 1);

  run = RunAdmin({"-d", folder.path, "show", "p999"});
  EXPECT_EQ(run.out, "Player   P999\nBalance  $9,990\nRow      999\nRank     2 of 999\n");

  run = RunAdmin({"-d", folder.path, "add", "p999", "10"});
  ASSERT_EQ(run.code, 0) << run.err;
  std::string after = folder.Read("GAMEDAT.MAP");
  ASSERT_EQ(after.size(), 25000u);
  EXPECT_EQ(LedgerRowOf(after, 999).balance, 10000);
  EXPECT_EQ(after.substr(0, 998 * 25), before.substr(0, 998 * 25));
  EXPECT_EQ(after.substr(999 * 25), before.substr(999 * 25));

  run = RunAdmin({"-d", folder.path, "bulletin"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "CASINO10.ANS, CASINO10.ASC, CASINO10.JSON and CASINO10.HTML hold the top 10 of 999 players\n");
  std::vector<std::string> top = SplitLines(folder.Read("CASINO10.ASC"));
  ASSERT_GE(top.size(), 6u);
  EXPECT_EQ(Squeezed(top[4]), "1. RICHEST $2,000,000,000");
  EXPECT_EQ(Squeezed(top[5]), "2. P999 $10,000");

  run = RunAdmin({"-d", folder.path, "check", config});
  EXPECT_NE(run.out.find("GAMEDAT.MAP: 999 players, 1 free rows"), std::string::npos) << run.out;
  folder.Write("GAMEDAT.MAP.OLD", folder.Read("GAMEDAT.MAP"));
  folder.Write("GAMEDAT.MAP", folder.Read("GAMEDAT.MAP.OLD") + "x");
  run = RunAdmin({"-d", folder.path, "check", config});
  EXPECT_NE(run.out.find("GAMEDAT.MAP is 25001 bytes, not a ledger's size"), std::string::npos) << run.out;
  EXPECT_NE(run.code, 0);
  folder.Write("GAMEDAT.MAP", folder.Read("GAMEDAT.MAP.OLD"));

  run = RunAdmin({"-d", folder.path, "reset", "--yes"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "GAMEDAT.MAP is a fresh ledger of 1000 free rows; the old one is kept as GAMEDAT.MAP.BAK\n");
  EXPECT_EQ(folder.Read("GAMEDAT.MAP"), LedgerImageOf({}, 1000));
  EXPECT_EQ(folder.Read("GAMEDAT.MAP.BAK").size(), 25000u);
}

}  // namespace
