// The visit's flow at the sysop's console: the ledger's creation and the
// caller's enrolment, the restake, the casino-full screen, the menu's keys
// and dispatch, bankruptcy, the farewell, and the caller's row kept on disk
// after every change of the balance.
#include "casino/flow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "casino/opening.h"
#include "console/ansi.h"
#include "console/keys.h"
#include "console/output.h"
#include "door/log.h"
#include "door/session.h"
#include "games/games.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/sysop_console.h"
#include "platform/uart.h"
#include "platform/video.h"
#include "tests/model_reset.h"
#include "tests/scratch_folder.h"

namespace {

// What the stand-in games saw and do.
struct StandInRecord {
  std::vector<char> ran;          // the slot of each game run, in order
  std::vector<int> menus_shown;   // the menu count at each run
  std::vector<std::string> file;  // GAMEDAT.MAP's bytes at each run
  int16_t amount = 0;             // what each run books
  bool end_visit = false;         // the run ends the visit after booking
};
StandInRecord StandIn;

// The menu file's line, counted on the local screen.
constexpr const char* kMenuMark = "MENU-SCREEN";

// GAMEDAT.MAP's bytes as the file holds them now.
std::string LedgerBytes() {
  std::ifstream in("GAMEDAT.MAP", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Times the menu file shows on the local screen.
int MenusOnScreen() {
  int count = 0;
  for (int row = 1; row <= 23; ++row) {
    std::string text;
    for (int column = 1; column <= 80; ++column)
      text += static_cast<char>(VideoMemory[(row - 1) * 160 + (column - 1) * 2]);
    if (text.find(kMenuMark) != std::string::npos) ++count;
  }
  return count;
}

// A stand-in game for slot key: notes what it saw, books the amount and,
// when asked, ends the visit the way a hang-up would.
template <char key>
void StandInGame(PlayerEntry& player) {
  StandIn.ran.push_back(key);
  StandIn.menus_shown.push_back(MenusOnScreen());
  StandIn.file.push_back(LedgerBytes());
  player.Balance += StandIn.amount;
  if (StandIn.end_visit) DosHalt(0);
}

// A stored row: name and balance.
struct StoredRow {
  std::string name;
  int32_t balance;
};

// Row r (1-100) of a GAMEDAT.MAP image.
StoredRow RowOf(const std::string& bytes, int r) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + (r - 1) * 25;
  StoredRow row;
  row.name.assign(reinterpret_cast<const char*>(p + 1), p[0] > 20 ? 20 : p[0]);
  row.balance = static_cast<int32_t>(p[21] | (p[22] << 8) | (p[23] << 16) |
                                     (static_cast<uint32_t>(p[24]) << 24));
  return row;
}

// A GAMEDAT.MAP image of row_count rows with the given rows named (others
// free).
std::string LedgerImage(const std::vector<StoredRow>& rows, int row_count = 100) {
  std::string bytes(static_cast<size_t>(row_count) * 25, '\0');
  for (int r = 1; r <= row_count; ++r) {
    StoredRow row = r <= static_cast<int>(rows.size()) ? rows[r - 1] : StoredRow{"none", 0};
    char* p = &bytes[(r - 1) * 25];
    p[0] = static_cast<char>(row.name.size());
    row.name.copy(p + 1, 20);
    uint32_t b = static_cast<uint32_t>(row.balance);
    for (int i = 0; i < 4; ++i) p[21 + i] = static_cast<char>(b >> (8 * i));
  }
  return bytes;
}

// A local visit (the sysop plays at the console) in a fresh folder, with a
// one-line menu file and stand-in games in every game slot.
class FlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Enter("casino-flow"));
    setenv("DOOR_CONSOLE", "none", 1);
    ResetAllModels();
    VideoSetWindow(1, 1, 80, 23);
    DosSetHaltThrows(true);
    ClockSetManual(true);
    ClockSetTimeOfDay(12, 0, 0);
    DoorSession.StartHour = 12;
    DoorSession.UserName = "Jane Doe";
    DoorSession.RipOn = false;
    DoorSession.AnsiOn = true;
    StandIn = StandInRecord();
    saved_choices_ = std::vector<MenuChoice>(MenuChoices, MenuChoices + kMenuChoiceCount);
    for (MenuChoice& choice : MenuChoices) {
      switch (choice.Key) {
        case 'B': choice.Run = StandInGame<'B'>; break;
        case 'C': choice.Run = StandInGame<'C'>; break;
        case 'H': choice.Run = StandInGame<'H'>; break;
        case 'I': choice.Run = StandInGame<'I'>; break;
        case 'S': choice.Run = StandInGame<'S'>; break;
        case 'R': choice.Run = StandInGame<'R'>; break;
        case 'T': choice.Run = StandInGame<'T'>; break;
        default: break;
      }
    }
    Write("DRUVO1.ANS", std::string(kMenuMark) + "\r\n");
  }

  void TearDown() override {
    // Every model back: the visit's record among them, so that no caller's
    // row is left for the test program's own end to write (its termination
    // chain still holds the visit's handler), and the menu's own games.
    ResetAllModels();
    ASSERT_TRUE(folder_.Leave());
  }

  void Write(const std::string& name, const std::string& contents) {
    std::ofstream out(name, std::ios::binary);
    out << contents;
  }

  // Runs the visit after the opening screen with the keys the sysop types;
  // false when it ended without reaching its own end.
  bool Visit(const char* keys) {
    KeyboardInjectText(keys);
    try {
      CasinoVisitBody();
      return true;
    } catch (const DosHaltException&) {
      return false;
    }
  }

  // The sysop's log in the folder, from now on.
  void StartLog() {
    unsetenv("DOOR_LOG");
    DoorLogReset();
    DoorLogBegin();
  }
  // The log once the program has ended (its end line written last).
  std::string LogAfterTheEnd() {
    try {
      DosHalt(0);
    } catch (const DosHaltException&) {
    }
    std::ifstream in("CASINO.LOG", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Row text of the local screen (1-25), trailing blanks cut.
  static std::string ScreenRow(int row) {
    std::string text;
    for (int column = 1; column <= 80; ++column)
      text += static_cast<char>(VideoMemory[(row - 1) * 160 + (column - 1) * 2]);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  static uint8_t Cell(int column, int row) { return VideoMemory[(row - 1) * 160 + (column - 1) * 2]; }

  ScratchFolder folder_;
  std::vector<MenuChoice> saved_choices_;
};

// A first visit creates the ledger with 100 free rows, enrols the caller in
// row 1 upper-cased with 1000 at once, shows one thousands chip and no
// hundreds chip at the menu, and says goodbye after "L".
TEST_F(FlowTest, FirstVisitEnrolsAndLeaves) {
  ASSERT_TRUE(Visit("C" "L" "x"));
  ASSERT_EQ(StandIn.ran.size(), 1u);
  const std::string at_game = StandIn.file[0];
  ASSERT_EQ(at_game.size(), 2500u);
  EXPECT_EQ(RowOf(at_game, 1).name, "JANE DOE");
  EXPECT_EQ(RowOf(at_game, 1).balance, 1000);
  for (int r = 2; r <= 100; ++r) EXPECT_EQ(RowOf(at_game, r).name, "none") << r;

  EXPECT_EQ(ScreenRow(4).substr(29), "Thank you for playing!");
  EXPECT_EQ(ScreenRow(5).substr(29), "Press any key...");
  EXPECT_EQ(Cell(75, 21), 'O');
  EXPECT_EQ(Cell(75, 20), ' ');
  EXPECT_EQ(Cell(76, 21), ' ');
  EXPECT_EQ(CasinoVisit.LastKey, 'x');
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(LedgerBytes(), at_game);
}

// The name from the drop file reaches the ledger without its control bytes
// (escape sequences lose their ESC, bells and backspaces go); blanks and
// the accented letters of code page 437 stay as given.
TEST_F(FlowTest, TheCallerIsEnrolledWithoutControlBytes) {
  struct Case {
    std::string given;
    std::string stored;
  };
  const Case cases[] = {
      {"Eve\x1b[31mRed\x07", "EVE[31MRED"},
      {std::string("Nul\x00" "Bs\x08\x7f", 8), "NULBS"},
      {"  Blank  ", "  BLANK  "},
      {"Zo\x89 \x8Fngstr\x94m", "ZO\x89 \x8FNGSTR\x94M"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::remove("GAMEDAT.MAP");
    LedgerForget();
    DoorSession.UserName = Text(c.given.data(), c.given.size());
    ASSERT_TRUE(Visit("L" "x"));
    EXPECT_EQ(RowOf(LedgerBytes(), 1).name, c.stored);
    // The next visit of the same caller finds that row again.
    ASSERT_TRUE(Visit("L" "x"));
    EXPECT_EQ(CasinoVisit.CurrentRow, 1);
    EXPECT_EQ(RowOf(LedgerBytes(), 2).name, "none");
  }
}

// DOOR_PLAYER_KEY chooses the name that keys the row: the real name by
// default, the drop file's alias with "alias" (where the file has one that
// is not blank); the alias loses its control bytes as the name does.
TEST_F(FlowTest, ThePlayerKeySettingChoosesRealNameOrAlias) {
  struct Case {
    const char* setting;  // nullptr: unset
    const char* alias;
    std::string stored;
    bool by_alias;
    const char* how;  // a part of the log's words
  };
  const Case cases[] = {
      {nullptr, "Kimmy", "KIM COLE", false, "keyed on the real name"},
      {"name", "Kimmy", "KIM COLE", false, "keyed on the real name"},
      {"alias", "Kimmy", "KIMMY", true, "keyed on the alias"},
      {"Alias", "Kimmy", "KIMMY", true, "keyed on the alias"},
      {"alias", "", "KIM COLE", false, "gives no alias"},
      {"alias", "   ", "KIM COLE", false, "gives no alias"},
      {"alias", "Kim Cole", "KIM COLE", false, "gives no alias of its own"},
      {"alias", "KIM COLE", "KIM COLE", false, "gives no alias of its own"},
      {"alias", "\x1b[5mKimmy\x07 ", "[5MKIMMY ", true, "keyed on the alias"},
      {"handle", "Kimmy", "KIM COLE", false, "neither name nor alias"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + " / " + c.alias);
    if (c.setting)
      setenv(kPlayerKeySetting, c.setting, 1);
    else
      unsetenv(kPlayerKeySetting);
    std::remove("GAMEDAT.MAP");
    LedgerForget();
    DoorSession.UserName = "Kim Cole";
    DoorSession.Alias = c.alias;
    CallerKey key = CallerLedgerKey();
    EXPECT_EQ(key.Alias, c.by_alias);
    EXPECT_NE(std::string(key.How).find(c.how), std::string::npos) << key.How;
    ASSERT_TRUE(Visit("L" "x"));
    EXPECT_EQ(RowOf(LedgerBytes(), 1).name, c.stored);
  }
  unsetenv(kPlayerKeySetting);
}

// The menu the caller sees at the game: the chips for 1000 at columns 75
// and 76 after the menu file.
TEST_F(FlowTest, MenuShowsTheChipsOfTheBalance) {
  struct Case {
    int32_t stored;
    bool thousands;  // a chip at column 75, row 21
    bool hundreds;   // a chip at column 76, row 21
  };
  for (Case c : {Case{1000, true, false}, Case{2350, true, true}, Case{950, false, true}}) {
    Write("GAMEDAT.MAP", LedgerImage({{"JANE DOE", c.stored}}));
    VideoReset();
    VideoSetWindow(1, 1, 80, 23);
    // The stand-in looks at the screen through MenusOnScreen only; check
    // the cells from a game that reads them.
    MenuChoices[1].Run = [](PlayerEntry&) {
      StandIn.ran.push_back(VideoMemory[(21 - 1) * 160 + (75 - 1) * 2] == 'O' ? 'T' : 'F');
      StandIn.ran.push_back(VideoMemory[(21 - 1) * 160 + (76 - 1) * 2] == 'O' ? 'T' : 'F');
    };
    StandIn = StandInRecord();
    ASSERT_TRUE(Visit("CLx"));
    ASSERT_EQ(StandIn.ran.size(), 2u);
    EXPECT_EQ(StandIn.ran[0], c.thousands ? 'T' : 'F') << c.stored;
    EXPECT_EQ(StandIn.ran[1], c.hundreds ? 'T' : 'F') << c.stored;
  }
}

// A returning player: a stored balance of 0 or below starts at 1000, and
// that restake is on disk at once; 2350 starts at 2350 and the file is not
// written before the farewell.
TEST_F(FlowTest, ReturningPlayersAndTheRestake) {
  struct Case {
    int32_t stored;
    int32_t starts;
  };
  for (Case c : {Case{0, 1000}, Case{-60, 1000}, Case{2350, 2350}, Case{1, 1}}) {
    std::string before = LedgerImage({{"ANN", 500}, {"JANE DOE", c.stored}});
    Write("GAMEDAT.MAP", before);
    StandIn = StandInRecord();
    ASSERT_TRUE(Visit("CLx"));
    ASSERT_EQ(StandIn.file.size(), 1u);
    EXPECT_EQ(CasinoVisit.CurrentRow, 2);
    EXPECT_EQ(PlayerLedger.Rows[2].Balance, c.starts) << c.stored;
    std::string at_game = StandIn.file[0];
    if (c.stored == c.starts)
      EXPECT_EQ(at_game, before) << c.stored;
    else
      EXPECT_EQ(RowOf(at_game, 2).balance, c.starts) << c.stored;
    EXPECT_EQ(RowOf(LedgerBytes(), 2).balance, c.starts) << c.stored;
    EXPECT_EQ(RowOf(LedgerBytes(), 1).balance, 500);
  }
}

// The menu takes its keys upper-cased: "c" starts Craps like "C"; "Z",
// digits and Enter are dropped without the menu being drawn again.
TEST_F(FlowTest, MenuKeys) {
  ASSERT_TRUE(Visit("Z19\r" "c" "\rz" "C" "L" "x"));
  ASSERT_EQ(StandIn.ran, (std::vector<char>{'C', 'C'}));
  EXPECT_EQ(StandIn.menus_shown, (std::vector<int>{1, 2}));
}

// Each key runs its own game or reader, and only "L" leaves.
TEST_F(FlowTest, MenuDispatch) {
  ASSERT_TRUE(Visit("BCHISRTbchisrt" "L" "x"));
  EXPECT_EQ(StandIn.ran, (std::vector<char>{'B', 'C', 'H', 'I', 'S', 'R', 'T', 'B', 'C', 'H', 'I',
                                            'S', 'R', 'T'}));
  // The table itself names the real games and the reader.
  for (int i = 0; i < kMenuChoiceCount; ++i) MenuChoices[i] = saved_choices_[i];
  struct Slot {
    char key;
    void (*run)(PlayerEntry&);
  };
  const Slot slots[] = {{'B', PlayBandit},   {'C', PlayCraps},    {'H', PlayHighroller},
                        {'S', PlayStudPoker}, {'R', PlayRoulette}, {'T', PlayTwentyOne}};
  for (const Slot& slot : slots) {
    bool found = false;
    for (const MenuChoice& choice : MenuChoices)
      if (choice.Key == slot.key) found = choice.Action == kMenuRun && choice.Run == slot.run;
    EXPECT_TRUE(found) << slot.key;
  }
  std::string keys;
  for (const MenuChoice& choice : MenuChoices) keys += static_cast<char>(choice.Key);
  EXPECT_EQ(keys, "BCHISLRT");
}

// A round that leaves exactly 0 leads to the bankruptcy screen and the
// farewell (no menu again); 0 is saved, and the next visit starts at 1000.
TEST_F(FlowTest, BankruptcyEndsTheVisit) {
  Write("GAMEDAT.MAP", LedgerImage({{"JANE DOE", 300}}));
  StandIn.amount = -300;
  ASSERT_TRUE(Visit("C" "k" "x" "C"));
  EXPECT_EQ(StandIn.ran.size(), 1u);
  EXPECT_EQ(CasinoVisit.LastKey, 'x');
  EXPECT_TRUE(KeyPressed());  // the last "C" was never read
  EXPECT_EQ(RowOf(LedgerBytes(), 1).balance, 0);

  KeyboardClear();
  StandIn = StandInRecord();
  ASSERT_TRUE(Visit("CLx"));
  EXPECT_EQ(RowOf(StandIn.file[0], 1).balance, 1000);
}

// The bankruptcy screen's ANSI words, before the farewell replaces them.
TEST_F(FlowTest, BankruptcyWords) {
  Write("GAMEDAT.MAP", LedgerImage({{"JANE DOE", 100}}));
  StandIn.amount = -100;
  KeyboardInjectText("C");
  CasinoFindCaller();
  MenuPerform(MenuTakeChoice());
  KeyboardInjectText("k");
  ShowBankruptcy();
  EXPECT_EQ(ScreenRow(4).substr(29), "You are bankrupt!");
  EXPECT_EQ(ScreenRow(5).substr(29), "Press any key...");
  EXPECT_EQ(Cell(9, 3), 'O');  // the grinning croupier's wide eyes
  EXPECT_EQ(Cell(11, 3), 'O');
  EXPECT_TRUE(CasinoVisit.Leave);
}

// Every change of the balance reaches the file before the next choice.
TEST_F(FlowTest, EachRoundIsWrittenAtOnce) {
  Write("GAMEDAT.MAP", LedgerImage({{"BOB", 10}, {"JANE DOE", 1000}}));
  StandIn.amount = 100;
  ASSERT_TRUE(Visit("CBLx"));
  ASSERT_EQ(StandIn.file.size(), 2u);
  EXPECT_EQ(RowOf(StandIn.file[1], 2).balance, 1100);
  EXPECT_EQ(RowOf(LedgerBytes(), 2).balance, 1200);
  EXPECT_EQ(RowOf(LedgerBytes(), 1).balance, 10);
}

// An ending inside a game after the round was booked (a hang-up, the time
// limit, the sysop's quit key) keeps the round in the file.
TEST_F(FlowTest, EndingInsideAGameKeepsTheBookedRound) {
  Write("GAMEDAT.MAP", LedgerImage({{"JANE DOE", 1000}}));
  StandIn.amount = -100;
  StandIn.end_visit = true;
  EXPECT_FALSE(Visit("C"));
  EXPECT_EQ(RowOf(LedgerBytes(), 1).balance, 900);
}

// The watch ending the visit at the menu after a round keeps the round.
TEST_F(FlowTest, EndingAtTheMenuKeepsTheRound) {
  Write("GAMEDAT.MAP", LedgerImage({{"JANE DOE", 1000}}));
  StandIn.amount = 250;
  EXPECT_FALSE(Visit("C"));  // then no key: the inactivity watch ends it
  EXPECT_EQ(RowOf(LedgerBytes(), 1).balance, 1250);
}

// With every row taken a new caller sees the casino-full screen; only the
// space bar goes on, to the farewell; the file is written back unchanged.
TEST_F(FlowTest, FullLedger) {
  std::vector<StoredRow> rows;
  for (int r = 1; r <= 100; ++r) rows.push_back({"P" + std::to_string(r), r * 10});
  std::string before = LedgerImage(rows);
  Write("GAMEDAT.MAP", before);
  Write("QX02.ANS", "FULL-SCREEN\r\n");
  StartLog();
  ASSERT_TRUE(Visit("q\rxL" " " "Z"));
  std::string log = LogAfterTheEnd();
  EXPECT_NE(log.find(" casino full: every row of the ledger is taken\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" end: casino full\n"), std::string::npos) << log;
  EXPECT_TRUE(StandIn.ran.empty());
  EXPECT_EQ(CasinoVisit.CurrentRow, 0);
  EXPECT_EQ(CasinoVisit.LastKey, 'Z');
  EXPECT_EQ(LedgerBytes(), before);
  EXPECT_EQ(Cell(75, 21), ' ');  // no row: no chips at the farewell
}

// A ledger the sysop grew to 1000 rows, its first 100 taken: the 101st to
// the 1000th new callers are each enrolled in the next free row, and the
// 1001st gets the casino-full screen, the ledger left as it was.
TEST_F(FlowTest, AThousandRowLedgerEnrolsToItsLastRowThenIsFull) {
  std::vector<StoredRow> rows;
  for (int r = 1; r <= 100; ++r) rows.push_back({"P" + std::to_string(r), r * 10});
  Write("GAMEDAT.MAP", LedgerImage(rows, 1000));
  Write("QX02.ANS", "FULL-SCREEN\r\n");
  for (int n = 101; n <= 1000; ++n) {
    DoorSession.UserName = ("Caller " + std::to_string(n)).c_str();
    ASSERT_TRUE(Visit("Lx")) << n;
    ASSERT_EQ(CasinoVisit.CurrentRow, n);
  }
  const std::string full = LedgerBytes();
  ASSERT_EQ(full.size(), 25000u);
  for (int r = 1; r <= 1000; ++r)
    EXPECT_EQ(RowOf(full, r).name, r <= 100 ? "P" + std::to_string(r) : "CALLER " + std::to_string(r)) << r;

  DoorSession.UserName = "Caller 1001";
  ASSERT_TRUE(Visit("q\rxL" " " "Z"));  // only the space bar leaves the full screen
  EXPECT_TRUE(StandIn.ran.empty());
  EXPECT_EQ(CasinoVisit.CurrentRow, 0);
  EXPECT_EQ(CasinoVisit.LastKey, 'Z');
  EXPECT_EQ(LedgerBytes(), full);
}

// Neither RIP nor ANSI: QX02.ANS, the space bar, the farewell, and the
// ledger is never touched.
TEST_F(FlowTest, PlainModeNeverTouchesTheLedger) {
  DoorSession.AnsiOn = false;
  Write("QX02.ANS", "FULL-SCREEN\r\n");
  Write("QX02.RIP", "RIP-FULL\r\n");
  StartLog();
  ASSERT_TRUE(Visit("C " "x"));
  std::string log = LogAfterTheEnd();
  EXPECT_NE(log.find(" casino full: the terminal shows neither RIPscrip nor ANSI\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" end: casino full\n"), std::string::npos) << log;
  EXPECT_TRUE(StandIn.ran.empty());
  struct stat st;
  EXPECT_NE(stat("GAMEDAT.MAP", &st), 0);
  EXPECT_TRUE(CasinoVisit.LedgerFileName.empty());
  std::string screen;
  for (int row = 1; row <= 23; ++row) screen += ScreenRow(row) + "\n";
  EXPECT_NE(screen.find("FULL-SCREEN"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Thank you for playing!"), std::string::npos) << screen;
}

// A caller named "none" matches a free row and plays on it unenrolled, as
// the ledger's lookup finds it; the row stays free in the file.
TEST_F(FlowTest, CallerNamedNonePlaysOnAFreeRow) {
  Write("GAMEDAT.MAP", LedgerImage({{"JANE DOE", 1000}}));
  DoorSession.UserName = "None";
  ASSERT_TRUE(Visit("Lx"));
  EXPECT_EQ(CasinoVisit.CurrentRow, 100);
  EXPECT_EQ(RowOf(LedgerBytes(), 100).name, "none");
}

// The whole flow after start-up sets the title and runs the opening screen
// first: in a local visit the sysop's lower-case "r" in the RIP wait is no
// RIP answer, and the local visit is ANSI.
TEST_F(FlowTest, RunSetsTheTitleAndOpensTheVisit) {
  KeyboardInjectText("r");  // not RIP: a lower-case answer
  try {
    CasinoRun();
  } catch (const DosHaltException&) {
  }
  EXPECT_EQ(DoorSession.ProgramName, "Druvo's Casino");
  EXPECT_FALSE(DoorSession.RipOn);
  EXPECT_TRUE(DoorSession.AnsiOn);
}

}  // namespace
