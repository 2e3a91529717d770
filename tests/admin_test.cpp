// The sysop's tool, build/casino-admin, run as a sysop runs it, on real
// ledger files in a temporary door folder: the list's order and ties, each
// change leaving every other row byte for byte, bad input changing nothing,
// a ledger of the wrong size refused untouched, reset keeping a backup, a
// folder that cannot be written, and the bulletins (the JSON parsed, the
// ANSI one drawn by a terminal emulator).
#include <gtest/gtest.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/admin_support.h"
#include "tests/harness.h"
#include "tests/scripted_caller.h"

namespace {

// A ledger whose rows carry stale bytes after their names (as the door
// leaves them when a shorter name replaces a longer one), so that a write
// of other rows that re-encoded them would show.
std::string StaleLedger() {
  std::string bytes = LedgerImageOf({{"JANE DOE", 5000},
                                     {"BOB", 1000},
                                     {"none", 0},
                                     {"RICH", 99999},
                                     {"AL", 1000},
                                     {"BROKE", -60}});
  for (int r = 1; r <= 100; ++r) {
    char* p = &bytes[(r - 1) * 25];
    for (int i = static_cast<unsigned char>(p[0]); i < 20; ++i) p[1 + i] = static_cast<char>('a' + (r + i) % 26);
  }
  return bytes;
}

// The 25 bytes of a row.
std::string RowBytes(const std::string& ledger, int row) { return ledger.substr(static_cast<size_t>(row - 1) * 25, 25); }

// A row as a fresh ledger has it.
std::string FreeRowBytes() { return LedgerImageOf({}).substr(0, 25); }

// Names of the files in a folder.
std::vector<std::string> FolderFiles(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AdminTool, ListIsRichestFirstWithTiesInRowOrderAndCountsFreeRows) {
  DoorFolder folder;
  folder.Write("GAMEDAT.MAP", LedgerImageOf({{"LOW", 10},
                                             {"none", 0},
                                             {"TIE B", 500},
                                             {"TOP", 9000},
                                             {"TIE A", 500},
                                             {"DEBT", -60}}));
  AdminRun run = RunAdmin({"-d", folder.path, "list"});
  ASSERT_EQ(run.code, 0) << run.err;
  std::vector<std::string> lines = SplitLines(run.out);
  ASSERT_EQ(lines.size(), 7u) << run.out;
  // Rank, name, balance, row; equal balances share a rank, in row order.
  EXPECT_EQ(Squeezed(lines[1]), "1 TOP $9,000 4");
  EXPECT_EQ(Squeezed(lines[2]), "2 TIE B $500 3");
  EXPECT_EQ(Squeezed(lines[3]), "2 TIE A $500 5");
  EXPECT_EQ(Squeezed(lines[4]), "4 LOW $10 1");
  EXPECT_EQ(Squeezed(lines[5]), "5 DEBT -$60 6");
  EXPECT_EQ(lines[6], "5 players, 95 free rows");

  AdminRun json = RunAdmin({"-d", folder.path, "list", "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  JsonValue doc;
  ASSERT_TRUE(ParseJson(json.out, &doc)) << json.out;
  const JsonValue& players = doc["players"];
  ASSERT_EQ(players.items.size(), 5u);
  const char* names[] = {"TOP", "TIE B", "TIE A", "LOW", "DEBT"};
  const double balances[] = {9000, 500, 500, 10, -60};
  const double rows[] = {4, 3, 5, 1, 6};
  const double ranks[] = {1, 2, 2, 4, 5};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(players.items[i]["name"].text, names[i]);
    EXPECT_EQ(players.items[i]["balance"].number, balances[i]);
    EXPECT_EQ(players.items[i]["row"].number, rows[i]);
    EXPECT_EQ(players.items[i]["rank"].number, ranks[i]);
  }
  EXPECT_EQ(doc["free_rows"].number, 95);
  EXPECT_EQ(doc["player_count"].number, 5);
}

// Each change touches its own row only; every other row stays byte for
// byte, stale bytes included, and no temporary file stays behind.
TEST(AdminTool, EachChangeLeavesEveryOtherRowByteForByte) {
  struct Case {
    std::vector<std::string> args;
    int row;               // the row the change is in
    std::string name;      // what the row is named after it
    int32_t balance;       // and its balance
  };
  const Case cases[] = {
      {{"set", "jane doe", "123456"}, 1, "JANE DOE", 123456},
      {{"set", "Bob", "-2147483648"}, 2, "BOB", INT32_MIN},
      {{"add", "rich", "1"}, 4, "RICH", 100000},
      {{"add", "BROKE", "-40"}, 6, "BROKE", -100},
      {{"rename", "jane doe", "jo"}, 1, "JO", 5000},
      {{"rename", "al", "a name longer than twenty"}, 5, "A NAME LONGER THAN T", 1000},
      {{"remove", "rich"}, 4, "none", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    DoorFolder folder;
    const std::string before = StaleLedger();
    folder.Write("GAMEDAT.MAP", before);
    std::vector<std::string> args = {"-d", folder.path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    AdminRun run = RunAdmin(args);
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string after = folder.Read("GAMEDAT.MAP");
    ASSERT_EQ(after.size(), 2500u);
    for (int r = 1; r <= 100; ++r) {
      if (r != c.row) {
        EXPECT_EQ(RowBytes(after, r), RowBytes(before, r)) << "row " << r;
      }
    }
    StoredPlayer changed = LedgerRowOf(after, c.row);
    EXPECT_EQ(changed.name, c.name);
    EXPECT_EQ(changed.balance, c.balance);
    if (c.args[0] == "remove") {
      // Free exactly as a fresh ledger's rows are.
      EXPECT_EQ(RowBytes(after, c.row), FreeRowBytes());
    } else if (c.args[0] == "rename") {
      // The bytes past the new name keep what the row held, as when the
      // door enrols a name into a row.
      const std::string was = RowBytes(before, c.row), now = RowBytes(after, c.row);
      size_t n = c.name.size();
      EXPECT_EQ(now.substr(1 + n, 20 - n), was.substr(1 + n, 20 - n));
    } else {
      EXPECT_EQ(RowBytes(after, c.row).substr(0, 21), RowBytes(before, c.row).substr(0, 21));
    }
    EXPECT_EQ(FolderFiles(folder.path), (std::vector<std::string>{"GAMEDAT.MAP", "GAMEDAT.MAP.LCK"}));
  }
}

TEST(AdminTool, ShowGivesBalanceRowAndRankByTheDoorsLookup) {
  DoorFolder folder;
  // Two rows of one name: the door plays the higher one, and so does the tool.
  folder.Write("GAMEDAT.MAP", LedgerImageOf({{"BOB", 1}, {"CARL", 700}, {"BOB", 300}}));
  AdminRun run = RunAdmin({"-d", folder.path, "show", "bob"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "Player   BOB\nBalance  $300\nRow      3\nRank     2 of 3\n");
}

// Bad input: a one-line message, a non-zero exit, the file as it was.
TEST(AdminTool, BadInputChangesNothing) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;  // a part of the one line on standard error
  };
  const Case cases[] = {
      {{"frob"}, 2, "unknown command 'frob'"},
      {{"list", "--frob"}, 2, "unknown option '--frob'"},
      {{}, 2, "no command given"},
      {{"set", "bob"}, 2, "set takes 2 arguments"},
      {{"set", "nobody", "5"}, 1, "no player named 'nobody'"},
      {{"remove", "nobody"}, 1, "no player named 'nobody'"},
      {{"show", "nobody"}, 1, "no player named 'nobody'"},
      {{"set", "bob", "12x"}, 2, "'12x' is not a whole number of dollars"},
      {{"set", "bob", ""}, 2, "is not a whole number"},
      {{"add", "bob", "1.5"}, 2, "'1.5' is not a whole number"},
      {{"set", "bob", "2147483648"}, 2, "'2147483648' is out of range"},
      {{"add", "bob", "-2147483649"}, 2, "'-2147483649' is out of range"},
      {{"add", "bob", "99999999999999999999999"}, 2, "is out of range"},
      {{"add", "rich", "2147483647"}, 1, "out of range"},
      {{"rename", "bob", "Jane Doe"}, 1, "'JANE DOE' is on row 1 already"},
      {{"rename", "bob", "none"}, 2, "\"none\" marks a free row"},
      {{"remove", "NONE"}, 2, "\"none\" marks a free row"},
      {{"rename", "bob", ""}, 2, "a name cannot be empty"},
      {{"list", "--yes"}, 2, "--yes goes with reset"},
      {{"rename", "bob", "   "}, 2, "a name cannot be blank"},
      {{"enrol", "Bob"}, 1, "'BOB' is on row 2 already"},
      {{"enrol", "none"}, 2, "\"none\" marks a free row"},
      {{"enrol", "carl", "lots"}, 2, "'lots' is not a whole number"},
      {{"enrol", "carl", "5", "6"}, 2, "enrol takes 1 or 2 arguments"},
      {{"restore", "5"}, 2, "'5' is no backup's number (0 to 4)"},
      {{"restore", "--yes"}, 1, "no GAMEDAT.MAP.BAK here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
    DoorFolder folder;
    const std::string before = StaleLedger();
    folder.Write("GAMEDAT.MAP", before);
    std::vector<std::string> args = {"-d", folder.path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    AdminRun run = RunAdmin(args);
    EXPECT_EQ(run.code, c.code);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(folder.Read("GAMEDAT.MAP"), before);
    for (const std::string& name : FolderFiles(folder.path))
      EXPECT_TRUE(name == "GAMEDAT.MAP" || name == "GAMEDAT.MAP.LCK") << name;
  }
  AdminRun run = RunAdmin({"-d", "/nonexistent/folder", "list"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("cannot enter the folder"), std::string::npos);
}

TEST(AdminTool, LedgerOfTheWrongSizeIsRefusedUntouched) {
  const size_t sizes[] = {0, 2499, 2501, 5001};
  const std::vector<std::vector<std::string>> commands = {
      {"list"}, {"show", "bob"}, {"set", "bob", "5"}, {"add", "bob", "5"}, {"remove", "bob"},
      {"rename", "bob", "carl"}, {"reset", "--yes"}, {"bulletin"}};
  for (size_t size : sizes) {
    std::string bytes = StaleLedger() + StaleLedger();
    bytes.resize(size);
    for (const auto& command : commands) {
      SCOPED_TRACE(std::to_string(size) + " bytes, " + command[0]);
      DoorFolder folder;
      folder.Write("GAMEDAT.MAP", bytes);
      std::vector<std::string> args = {"-d", folder.path};
      args.insert(args.end(), command.begin(), command.end());
      AdminRun run = RunAdmin(args);
      EXPECT_EQ(run.code, 1);
      EXPECT_NE(run.err.find("GAMEDAT.MAP is " + std::to_string(size) + " bytes, not a whole number of 25-byte rows"),
                std::string::npos)
          << run.err;
      EXPECT_EQ(folder.Read("GAMEDAT.MAP"), bytes);
      for (const std::string& name : FolderFiles(folder.path))
        EXPECT_TRUE(name == "GAMEDAT.MAP" || name == "GAMEDAT.MAP.LCK") << name;
    }
  }
}

TEST(AdminTool, ResetKeepsTheOldLedgerAsBackupAndAsksFirst) {
  DoorFolder folder;
  const std::string before = StaleLedger();
  folder.Write("GAMEDAT.MAP", before);

  // Asked, and not confirmed (an answer other than yes, or no answer at all).
  for (const char* answer : {"no\n", ""}) {
    AdminRun run = RunAdmin({"-d", folder.path, "reset"}, answer);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.out.find("its 5 players go"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("not confirmed"), std::string::npos) << run.err;
    EXPECT_EQ(folder.Read("GAMEDAT.MAP"), before);
    EXPECT_FALSE(std::filesystem::exists(folder.path + "/GAMEDAT.MAP.BAK"));
  }

  AdminRun run = RunAdmin({"-d", folder.path, "reset"}, "yes\n");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(folder.Read("GAMEDAT.MAP.BAK"), before);
  EXPECT_EQ(folder.Read("GAMEDAT.MAP"), LedgerImageOf({}));

  // --yes asks nothing; a missing ledger is simply made.
  std::filesystem::remove(folder.path + "/GAMEDAT.MAP");
  std::filesystem::remove(folder.path + "/GAMEDAT.MAP.BAK");
  run = RunAdmin({"-d", folder.path, "reset", "--yes"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(folder.Read("GAMEDAT.MAP"), LedgerImageOf({}));
  EXPECT_FALSE(std::filesystem::exists(folder.path + "/GAMEDAT.MAP.BAK"));
}

// A folder the tool may not write: every change is refused, nothing moves.
// As the superuser, who may write anywhere, the tool runs as nobody.
TEST(AdminTool, FolderNotWritableIsRefused) {
  if (::geteuid() == 0 && ProgramForAnyAccount("casino-admin").empty())
    GTEST_SKIP() << "no copy of casino-admin that nobody can run could be made under /tmp";
  DoorFolder folder;
  const std::string before = StaleLedger();
  folder.Write("GAMEDAT.MAP", before);
  ::chmod((folder.path + "/GAMEDAT.MAP").c_str(), 0644);
  ::chmod(folder.path.c_str(), 0555);
  for (const auto& command : std::vector<std::vector<std::string>>{
           {"set", "bob", "5"}, {"remove", "bob"}, {"reset", "--yes"}, {"bulletin"}}) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> args = {"-d", folder.path};
    args.insert(args.end(), command.begin(), command.end());
    AdminRun run = RunAdmin(args, "", /*as_nobody=*/::geteuid() == 0);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("not writable"), std::string::npos) << run.err;
    EXPECT_EQ(folder.Read("GAMEDAT.MAP"), before);
    EXPECT_EQ(FolderFiles(folder.path), std::vector<std::string>{"GAMEDAT.MAP"});
  }
  // Looking needs no writing.
  AdminRun run = RunAdmin({"-d", folder.path, "show", "bob"}, "", ::geteuid() == 0);
  EXPECT_EQ(run.code, 0) << run.err;
  ::chmod(folder.path.c_str(), 0755);
}

// Twelve players: the bulletins hold the ten richest. The ANSI one, drawn by
// the harness's terminal emulator, shows every name and balance within 80
// columns and 24 rows, with nothing scrolled off.
TEST(AdminTool, BulletinsShowTheTopTen) {
  DoorFolder folder;
  std::vector<StoredPlayer> players;
  for (int i = 1; i <= 12; ++i) players.push_back({"PLAYER " + std::to_string(i), 1000 * i * i});
  players.push_back({"none", 0});
  players.push_back({"TWENTY CHARACTERS XY", 2000000000});
  folder.Write("GAMEDAT.MAP", LedgerImageOf(players));
  AdminRun run = RunAdmin({"-d", folder.path, "bulletin"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "CASINO10.ANS, CASINO10.ASC, CASINO10.JSON and CASINO10.HTML hold the top 10 of 13 players\n");

  // The ten: the long name first, then PLAYER 12 down to PLAYER 4.
  std::vector<std::pair<std::string, std::string>> expected = {{"TWENTY CHARACTERS XY", "$2,000,000,000"}};
  for (int i = 12; i >= 4; --i) {
    std::string money = std::to_string(1000 * i * i);
    for (int k = static_cast<int>(money.size()) - 3; k > 0; k -= 3) money.insert(static_cast<size_t>(k), ",");
    expected.push_back({"PLAYER " + std::to_string(i), "$" + money});
  }

  TerminalScreen screen(true);
  std::string ans = folder.Read("CASINO10.ANS");
  screen.Feed(ans.data(), ans.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    bool found = false;
    for (int row = 1; row <= 24 && !found; ++row) {
      std::string text = screen.Row(row);
      found = text.find(expected[i].first + " ") != std::string::npos &&
              text.find(expected[i].second) != std::string::npos;
    }
    EXPECT_TRUE(found) << expected[i].first << " " << expected[i].second << "\n" << screen.Dump();
  }
  EXPECT_FALSE(screen.Contains("PLAYER 3 ")) << screen.Dump();
  EXPECT_EQ(screen.RowTrimmed(25), "");
  EXPECT_LE(screen.CursorRow(), 24);
  // Never the 80th column (a terminal that wraps there would add rows), and
  // the casino's frame in yellow on red.
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(screen.Cell(80, row).text, "") << row;
  EXPECT_EQ(screen.Cell(3, 2).text, "\u2554");
  EXPECT_EQ(screen.Cell(3, 2).foreground, 14);
  EXPECT_EQ(screen.Cell(3, 2).background, 4);
  // The column heads stand out from the red ground: light cyan, not black.
  bool heading = false;
  for (int row = 1; row <= 24 && !heading; ++row) {
    size_t at = screen.Row(row).find("Rank   Player");
    if (at == std::string::npos) continue;
    heading = true;
    EXPECT_EQ(screen.Cell(static_cast<int>(at) + 1, row).foreground, 11);
    EXPECT_EQ(screen.Cell(static_cast<int>(at) + 1, row).background, 4);
  }
  EXPECT_TRUE(heading) << screen.Dump();

  JsonValue doc;
  std::string json = folder.Read("CASINO10.JSON");
  ASSERT_TRUE(ParseJson(json, &doc)) << json;
  ASSERT_EQ(doc["players"].items.size(), 10u);
  EXPECT_EQ(doc["players"].items[0]["name"].text, "TWENTY CHARACTERS XY");
  EXPECT_EQ(doc["players"].items[0]["balance"].number, 2000000000);
  EXPECT_EQ(doc["players"].items[9]["name"].text, "PLAYER 4");
  EXPECT_EQ(doc["player_count"].number, 13);

  std::string asc = folder.Read("CASINO10.ASC");
  std::vector<std::string> lines = SplitLines(asc);
  ASSERT_EQ(lines.size(), 14u) << asc;
  EXPECT_EQ(Squeezed(lines[4]), "1. TWENTY CHARACTERS XY $2,000,000,000");
  EXPECT_EQ(Squeezed(lines[13]), "10. PLAYER 4 $16,000");
  EXPECT_EQ(asc.find('\n'), asc.find("\r\n") + 1);
  EXPECT_EQ(asc.find("PLAYER 3 "), std::string::npos);
  EXPECT_EQ(asc.find('\x1b'), std::string::npos);
}

// One bulletin that cannot be written (a folder of its name) keeps none of
// the other two from being written; the tool names the one and says why.
TEST(AdminTool, ABulletinThatIsAFolderStopsNotTheOthers) {
  const char* names[] = {"CASINO10.ANS", "CASINO10.ASC", "CASINO10.JSON"};
  for (const char* blocked : names) {
    SCOPED_TRACE(blocked);
    DoorFolder folder;
    folder.Write("GAMEDAT.MAP", LedgerImageOf({{"BOB", 700}}));
    std::filesystem::create_directory(folder.path + "/" + blocked);
    AdminRun run = RunAdmin({"-d", folder.path, "bulletin"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(std::string("cannot write ") + blocked + ": it is a directory"), std::string::npos)
        << run.err;
    for (const char* name : names) {
      if (name == blocked) {
        EXPECT_TRUE(std::filesystem::is_directory(folder.path + "/" + name));
      } else {
        EXPECT_NE(folder.Read(name).find("BOB"), std::string::npos) << name;
        EXPECT_NE(run.err.find(name), std::string::npos) << run.err;  // named as written
      }
    }
  }
}

// The bulletins carry the ledger's names and balances: none is made more
// readable than the ledger, whatever the umask would allow.
TEST(AdminTool, BulletinsAreNoMoreReadableThanTheLedger) {
  for (mode_t mode : {0600, 0640, 0644}) {
    SCOPED_TRACE(mode);
    DoorFolder folder;
    folder.Write("GAMEDAT.MAP", LedgerImageOf({{"BOB", 700}}));
    ASSERT_EQ(::chmod((folder.path + "/GAMEDAT.MAP").c_str(), mode), 0);
    AdminRun run = RunAdmin({"-d", folder.path, "bulletin"});
    ASSERT_EQ(run.code, 0) << run.err;
    for (const char* name : {"CASINO10.ANS", "CASINO10.ASC", "CASINO10.JSON"}) {
      struct stat st;
      ASSERT_EQ(::stat((folder.path + "/" + name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0077 & ~mode, 0u) << name << " is " << std::oct << (st.st_mode & 0777);
    }
  }
}

// Names outside ASCII: typed in UTF-8, stored and matched in code page 437,
// shown in UTF-8 again and in the JSON.
TEST(AdminTool, NamesAreCodePage437InTheLedgerAndUtf8ForTheSysop) {
  DoorFolder folder;
  folder.Write("GAMEDAT.MAP", LedgerImageOf({{"JOS\x90", 700}}));  // 0x90: capital E acute
  AdminRun run = RunAdmin({"-d", folder.path, "add", "Jos\u00c9", "5"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "JOS\u00c9: $700 -> $705 (row 1)\n");
  // The door's upper-casing leaves accented letters alone, but the tool
  // finds the row by a small e acute as well (see the looser match below).
  run = RunAdmin({"-d", folder.path, "show", "jos\u00e9"});
  EXPECT_EQ(run.code, 0) << run.err;
  run = RunAdmin({"-d", folder.path, "rename", "JOS\u00c9", "\u00c5SA"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(LedgerRowOf(folder.Read("GAMEDAT.MAP"), 1).name, "\x8F" "SA");
  run = RunAdmin({"-d", folder.path, "rename", "\u00c5SA", "\u4e00"});
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("code page 437"), std::string::npos);
  run = RunAdmin({"-d", folder.path, "list", "--json"});
  JsonValue doc;
  ASSERT_TRUE(ParseJson(run.out, &doc)) << run.out;
  EXPECT_EQ(doc["players"].items[0]["name"].text, "\u00c5SA");
}

// The door keeps names as boards give them: padded with blanks at the end,
// accented letters in either case. The tool tries the door's own match
// first, then a row that differs only by trailing blanks or by the case of
// a letter (accented ones included); two such rows are named, neither
// taken. Names with blanks at an end are shown quoted.
TEST(AdminTool, FindsARowByTrailingBlanksAndAccentedCaseAndQuotesBlanks) {
  DoorFolder folder;
  const std::string before = LedgerImageOf({{"JOHN PARKER   ", 100},
                                            {"ZO\x89 \x8FNGSTR\x94M", 200},  // ZOë ÅNGSTRöM
                                            {" LEAD", 300},
                                            {"ANN ", 400},
                                            {"ANN  ", 500},
                                            {"ZED", 600},
                                            {"ZED ", 700},
                                            {"\x80" "A\x87", 800}});  // ÇAç
  struct Case {
    const char* typed;
    int code;
    std::string out;  // the first line of standard output, or a part of the error
  };
  const Case cases[] = {
      {"john parker", 0, "Player   \"JOHN PARKER   \""},
      {"John Parker ", 0, "Player   \"JOHN PARKER   \""},
      {"zo\u00eb \u00e5ngstr\u00f6m", 0, "Player   ZO\u00eb \u00c5NGSTR\u00f6M"},
      {"zo\u00eb \u00c5ngstr\u00f6m", 0, "Player   ZO\u00eb \u00c5NGSTR\u00f6M"},
      {"ZO\u00eb \u00c5NGSTR\u00d6M", 0, "Player   ZO\u00eb \u00c5NGSTR\u00f6M"},
      {"\u00e7a\u00c7", 0, "Player   \u00c7A\u00e7"},
      {" lead", 0, "Player   \" LEAD\""},
      {"lead", 1, "no player named 'lead'"},
      {"zed", 0, "Player   ZED\n"},  // the door's own match wins
      {"ann", 1, "'ann' matches 2 players: \"ANN \" (row 4), \"ANN  \" (row 5)"},
  };
  folder.Write("GAMEDAT.MAP", before);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    AdminRun run = RunAdmin({"-d", folder.path, "show", c.typed});
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_NE((c.code == 0 ? run.out : run.err).find(c.out), std::string::npos) << run.out << run.err;
  }
  // A change goes to that row, and its name stays as the door stored it.
  AdminRun run = RunAdmin({"-d", folder.path, "add", "john parker", "5"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "\"JOHN PARKER   \": $100 -> $105 (row 1)\n");
  EXPECT_EQ(LedgerRowOf(folder.Read("GAMEDAT.MAP"), 1).name, "JOHN PARKER   ");
  run = RunAdmin({"-d", folder.path, "set", "ann", "5"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(LedgerRowOf(folder.Read("GAMEDAT.MAP"), 4).balance, 400);
  EXPECT_EQ(LedgerRowOf(folder.Read("GAMEDAT.MAP"), 5).balance, 500);
  // The list quotes them too, its columns kept.
  run = RunAdmin({"-d", folder.path, "list"});
  ASSERT_EQ(run.code, 0) << run.err;
  std::vector<std::string> lines = SplitLines(run.out);
  bool quoted = false;
  for (const std::string& line : lines) {
    if (line.find("\" LEAD\"") == std::string::npos) continue;
    quoted = true;
    EXPECT_EQ(line.size(), lines[0].size()) << line;
  }
  EXPECT_TRUE(quoted) << run.out;
  EXPECT_NE(run.out.find("\"JOHN PARKER   \""), std::string::npos) << run.out;
}

// In a folder with no ledger, a change that needs one is refused before it
// makes anything: no lock file is left behind.
TEST(AdminTool, ARefusalWithoutALedgerLeavesTheFolderEmpty) {
  const std::vector<std::vector<std::string>> commands = {
      {"set", "bob", "5"}, {"add", "bob", "5"}, {"remove", "bob"}, {"rename", "bob", "carl"},
      {"show", "bob"},     {"list"},           {"bulletin"},       {"restore", "--yes"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    DoorFolder folder;
    std::vector<std::string> args = {"-d", folder.path};
    args.insert(args.end(), command.begin(), command.end());
    AdminRun run = RunAdmin(args);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("no GAMEDAT.MAP"), std::string::npos) << run.err;
    EXPECT_EQ(FolderFiles(folder.path), std::vector<std::string>{});
  }
}

// A ledger, or its lock, that is no plain file: the message says what it is
// (never a bare "access denied"), a FIFO does not stall the tool, and
// nothing is changed.
TEST(AdminTool, ALedgerThatIsNoFileIsNamedForWhatItIs) {
  struct Case {
    const char* what;
    const char* name;  // made as the kind below
    int kind;          // 0 directory, 1 FIFO, 2 symbolic link to a ledger
    const char* said;
  };
  const Case cases[] = {
      {"ledger a directory", "GAMEDAT.MAP", 0, "GAMEDAT.MAP is a directory"},
      {"ledger a FIFO", "GAMEDAT.MAP", 1, "GAMEDAT.MAP is a FIFO (named pipe)"},
      {"ledger a link", "GAMEDAT.MAP", 2, "GAMEDAT.MAP is a symbolic link"},
      {"lock a directory", "GAMEDAT.MAP.LCK", 0, "GAMEDAT.MAP.LCK is a directory"},
      {"lock a link", "GAMEDAT.MAP.LCK", 2, "GAMEDAT.MAP.LCK is a symbolic link"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"list"}, {"show", "bob"}, {"set", "bob", "5"}, {"enrol", "carl"}, {"reset", "--yes"}, {"bulletin"}};
  for (const Case& c : cases) {
    const bool lock_only = std::string(c.name) != "GAMEDAT.MAP";
    for (const auto& command : commands) {
      // Looking needs no lock.
      if (lock_only && (command[0] == "list" || command[0] == "show")) continue;
      SCOPED_TRACE(std::string(c.what) + ", " + command[0]);
      DoorFolder folder;
      if (lock_only) folder.Write("GAMEDAT.MAP", LedgerImageOf({{"BOB", 100}}));
      folder.Write("ELSEWHERE", LedgerImageOf({{"BOB", 100}}));
      const std::string path = folder.path + "/" + c.name;
      if (c.kind == 0) std::filesystem::create_directory(path);
      if (c.kind == 1) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      }
      if (c.kind == 2) {
        ASSERT_EQ(::symlink("ELSEWHERE", path.c_str()), 0);
      }
      std::vector<std::string> args = {"-d", folder.path};
      args.insert(args.end(), command.begin(), command.end());
      AdminRun run = RunAdmin(args);
      EXPECT_EQ(run.code, 1);
      EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("access denied"), std::string::npos) << run.err;
      EXPECT_EQ(folder.Read("ELSEWHERE"), LedgerImageOf({{"BOB", 100}}));
      for (const std::string& name : FolderFiles(folder.path))
        EXPECT_TRUE(name == "GAMEDAT.MAP" || name == "GAMEDAT.MAP.LCK" || name == "ELSEWHERE") << name;
    }
  }
}

// enrol puts a new player in the first free row as the door enrols a
// caller: upper-cased, $1,000 unless told, a name past 20 characters cut
// with a note (rename says the same); a missing ledger is made first.
TEST(AdminTool, EnrolAddsAPlayerAsTheDoorWould) {
  DoorFolder folder;
  AdminRun run = RunAdmin({"-d", folder.path, "enrol", "Jane Doe"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "JANE DOE enrolled in row 1 with $1,000\n");
  EXPECT_EQ(run.err, "");
  run = RunAdmin({"-d", folder.path, "enrol", "bob", "-60"});
  ASSERT_EQ(run.code, 0) << run.err;
  run = RunAdmin({"-d", folder.path, "enrol", "A name of twenty-six chars", "5"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "casino-admin: note: 'A name of twenty-six chars' is cut to 20 characters, as the door cuts "
                     "names: A NAME OF TWENTY-SIX\n");
  std::string ledger = folder.Read("GAMEDAT.MAP");
  EXPECT_EQ(LedgerRowOf(ledger, 1).name, "JANE DOE");
  EXPECT_EQ(LedgerRowOf(ledger, 2).name, "BOB");
  EXPECT_EQ(LedgerRowOf(ledger, 2).balance, -60);
  EXPECT_EQ(LedgerRowOf(ledger, 3).name, "A NAME OF TWENTY-SIX");
  EXPECT_EQ(LedgerRowOf(ledger, 4).name, "none");
  // The door's match: the cut name finds the row, so enrolling it again is
  // refused.
  run = RunAdmin({"-d", folder.path, "enrol", "a name of twenty-six characters"});
  EXPECT_EQ(run.code, 1);
  run = RunAdmin({"-d", folder.path, "rename", "bob", "Robert the twenty-first"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("note: 'Robert the twenty-first' is cut to 20 characters"), std::string::npos) << run.err;

  std::vector<StoredPlayer> full;
  for (int i = 1; i <= 100; ++i) full.push_back({"P" + std::to_string(i), i});
  folder.Write("GAMEDAT.MAP", LedgerImageOf(full));
  run = RunAdmin({"-d", folder.path, "enrol", "carl"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("no free row"), std::string::npos) << run.err;
  EXPECT_EQ(folder.Read("GAMEDAT.MAP"), LedgerImageOf(full));
}

// Each reset keeps the ledger it replaces as GAMEDAT.MAP.BAK and moves the
// older backups along (.BAK.1 to .BAK.4, the oldest dropped); restore N
// brings backup N back byte for byte and keeps the ledger it replaces as
// the newest backup. Backups are never more readable than the ledger.
TEST(AdminTool, ResetKeepsFiveBackupsAndRestoreBringsOneBack) {
  DoorFolder folder;
  auto ledger_of = [](int i) {
    std::string bytes = LedgerImageOf({{"GENERATION " + std::to_string(i), 1000 * i}});
    bytes[30] = static_cast<char>('a' + i);  // a stale byte after row 2's name
    return bytes;
  };
  for (int i = 1; i <= 6; ++i) {
    folder.Write("GAMEDAT.MAP", ledger_of(i));
    ::chmod((folder.path + "/GAMEDAT.MAP").c_str(), 0600);
    AdminRun run = RunAdmin({"-d", folder.path, "reset", "--yes"});
    ASSERT_EQ(run.code, 0) << run.err;
  }
  const char* backups[] = {"GAMEDAT.MAP.BAK", "GAMEDAT.MAP.BAK.1", "GAMEDAT.MAP.BAK.2", "GAMEDAT.MAP.BAK.3",
                           "GAMEDAT.MAP.BAK.4"};
  for (int n = 0; n < 5; ++n) {
    SCOPED_TRACE(backups[n]);
    EXPECT_EQ(folder.Read(backups[n]), ledger_of(6 - n));
    struct stat st;
    ASSERT_EQ(::stat((folder.path + "/" + backups[n]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
  }
  EXPECT_FALSE(std::filesystem::exists(folder.path + "/GAMEDAT.MAP.BAK.5"));
  const std::string fresh = LedgerImageOf({});
  EXPECT_EQ(folder.Read("GAMEDAT.MAP"), fresh);

  // Not confirmed: nothing moves.
  AdminRun run = RunAdmin({"-d", folder.path, "restore", "2"}, "no\n");
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("Restore GAMEDAT.MAP from GAMEDAT.MAP.BAK.2"), std::string::npos) << run.out;
  EXPECT_EQ(folder.Read("GAMEDAT.MAP"), fresh);

  run = RunAdmin({"-d", folder.path, "restore", "2"}, "yes\n");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(folder.Read("GAMEDAT.MAP"), ledger_of(4));
  EXPECT_EQ(folder.Read("GAMEDAT.MAP.BAK"), fresh);
  EXPECT_EQ(folder.Read("GAMEDAT.MAP.BAK.1"), ledger_of(6));
  EXPECT_EQ(folder.Read("GAMEDAT.MAP.BAK.3"), ledger_of(4));
  // Undone with the newest backup.
  run = RunAdmin({"-d", folder.path, "restore", "--yes"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(folder.Read("GAMEDAT.MAP"), fresh);
  EXPECT_EQ(folder.Read("GAMEDAT.MAP.BAK"), ledger_of(4));
  // A ledger grown since keeps its rows: the backup's, then free ones.
  run = RunAdmin({"-d", folder.path, "grow", "150"});
  ASSERT_EQ(run.code, 0) << run.err;
  run = RunAdmin({"-d", folder.path, "restore", "--yes"});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string grown = folder.Read("GAMEDAT.MAP");
  ASSERT_EQ(grown.size(), 150u * 25);
  EXPECT_EQ(grown.substr(0, 2500), ledger_of(4));
  EXPECT_EQ(grown.substr(2500), fresh.substr(0, 50 * 25));
}

// While another process holds the ledger's lock, the tool says it waits,
// and on whom: the process id and program the host's lock table gives.
TEST(AdminTool, AHeldLockIsSaidWithItsHolder) {
  DoorFolder folder;
  folder.Write("GAMEDAT.MAP", LedgerImageOf({{"BOB", 100}}));
  int held = ::open((folder.path + "/GAMEDAT.MAP.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  std::string program = BuiltProgram("casino-admin");
  std::vector<const char*> argv = {program.c_str(), "-d", folder.path.c_str(), "set", "bob", "777", nullptr};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], 2);
    int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::execv(program.c_str(), const_cast<char**>(argv.data()));
    ::_exit(127);
  }
  ::close(err[1]);
  // Read standard error until the tool says it waits; only then let go.
  std::string said;
  char buf[512];
  while (said.find("waiting") == std::string::npos) {
    pollfd p{err[0], POLLIN, 0};
    if (::poll(&p, 1, 20000) != 1) break;
    ssize_t n = ::read(err[0], buf, sizeof buf);
    if (n <= 0) break;
    said.append(buf, static_cast<size_t>(n));
  }
  ::close(held);
  ssize_t n;
  while ((n = ::read(err[0], buf, sizeof buf)) > 0) said.append(buf, static_cast<size_t>(n));
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << said;
  EXPECT_EQ(said, "casino-admin: GAMEDAT.MAP.LCK is held by process " + std::to_string(::getpid()) +
                      " (e2e_tests); waiting for it, 30 seconds at most\n");
  EXPECT_EQ(LedgerRowOf(folder.Read("GAMEDAT.MAP"), 1).balance, 777);
}

TEST(AdminTool, HelpNamesEveryCommand) {
  AdminRun run = RunAdmin({"--help"});
  EXPECT_EQ(run.code, 0);
  for (const char* command :
       {"list", "show", "set", "add", "remove", "rename", "enrol", "reset", "restore", "grow", "check", "bulletin",
        "-d"})
    EXPECT_NE(run.out.find(std::string("  ") + command), std::string::npos) << command;
}

}  // namespace
