// Craps: the rule functions and whole rounds over the caller's line, and a
// round booked into the casino's visit.
#include "casino/flow.h"
#include "casino/ledger.h"
#include "games/game_fixture.h"
#include "games/games.h"

namespace {

TEST(CrapsRules, ComeOutAndLaterRolls) {
  struct Case {
    int16_t total;
    CrapsVerdict come_out;
  } cases[] = {
      {2, kCrapsLose},      {3, kCrapsRollAgain}, {4, kCrapsRollAgain}, {5, kCrapsRollAgain},
      {6, kCrapsRollAgain}, {7, kCrapsWin},       {8, kCrapsRollAgain}, {9, kCrapsRollAgain},
      {10, kCrapsRollAgain}, {11, kCrapsWin},     {12, kCrapsRollAgain},
  };
  for (const Case& c : cases) EXPECT_EQ(CrapsComeOut(c.total), c.come_out) << c.total;
  // With a point standing: the point wins, 7 and 11 lose, 2 and 12 roll on.
  EXPECT_EQ(CrapsAfterPoint(6, 6), kCrapsWin);
  EXPECT_EQ(CrapsAfterPoint(12, 12), kCrapsWin);
  EXPECT_EQ(CrapsAfterPoint(3, 3), kCrapsWin);
  EXPECT_EQ(CrapsAfterPoint(7, 6), kCrapsLose);
  EXPECT_EQ(CrapsAfterPoint(11, 4), kCrapsLose);
  EXPECT_EQ(CrapsAfterPoint(2, 4), kCrapsRollAgain);
  EXPECT_EQ(CrapsAfterPoint(12, 4), kCrapsRollAgain);
}

using CrapsRound = GameLineTest;

// Whole rounds in ANSI: the dice, the keys, how often the point prompt
// shows, and the balance afterwards.
TEST_F(CrapsRound, Outcomes) {
  struct Case {
    const char* name;
    std::vector<int32_t> dice;  // faces, two per roll
    std::string keys;           // the last one answers the closing prompt
    int prompts;                // "You Need a " prompts shown
    int32_t balance_after;
  } cases[] = {
      {"2 loses at once", {1, 1}, ".", 0, 900},
      {"7 wins at once", {3, 4}, ".", 0, 1100},
      {"11 wins at once", {5, 6}, ".", 0, 1100},
      {"3 is a point, made", {1, 2, 2, 1}, "R.", 1, 1100},
      {"12 is a point, made", {6, 6, 6, 6}, "R.", 1, 1100},
      {"11 after the point loses", {2, 2, 5, 6}, "R.", 1, 900},
      {"7 after the point loses", {2, 2, 3, 4}, "R.", 1, 900},
      {"2 and 12 after the point roll on", {2, 2, 1, 1, 6, 6, 1, 3}, "RRR.", 3, 1100},
      {"point 6 with 8, 5, 6", {3, 3, 4, 4, 2, 3, 1, 5}, "RRR.", 3, 1100},
      {"r rolls like R", {3, 3, 3, 3}, "r.", 1, 1100},
      {"other keys do nothing at the prompt", {3, 3, 3, 3}, "x1\r \x1B" "R.", 1, 1100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player_.Balance = 1000;
    RandomClearForced();
    std::vector<int32_t> values;
    for (int32_t f : c.dice) values.push_back(f - 1);
    DiceValues(values);
    Keys(c.keys);
    ASSERT_TRUE(Run(PlayCraps));
    std::string sent = Take();
    EXPECT_EQ(Count(sent, "You Need a "), c.prompts);
    EXPECT_EQ(player_.Balance, c.balance_after);
    EXPECT_FALSE(ComCharWaiting()) << "every key was taken";
  }
}

// The point 6 prompt reads "You Need a 6 " with its trailing blank, once
// before each of the three rolls.
TEST_F(CrapsRound, PointPromptText) {
  Dice({3, 3, 4, 4, 2, 3, 1, 5});
  Keys("RRR.");
  ASSERT_TRUE(Run(PlayCraps));
  EXPECT_EQ(Count(Take(), "You Need a 6 "), 3);
}

// A come-out 2 asks nothing: the round waits only for the closing key.
TEST_F(CrapsRound, TwoOnTheComeOutNeedsNoReroll) {
  Dice({1, 1});
  Keys("");
  EXPECT_FALSE(Run(PlayCraps)) << "waits at the closing prompt";
  EXPECT_EQ(Count(Take(), "You Need a "), 0);
  EXPECT_EQ(player_.Balance, 900) << "booked before the closing prompt";
}

// A round cut off while it waits for "R" (here the watch over the caller's
// inactivity ends the visit) changes no balance.
TEST_F(CrapsRound, CutOffAtTheRerollPromptChangesNothing) {
  Dice({2, 2});
  Keys("x");
  EXPECT_FALSE(Run(PlayCraps));
  EXPECT_EQ(Count(Take(), "You Need a 4 "), 1);
  EXPECT_EQ(player_.Balance, 1000);
}

// The stake is never checked against the balance.
TEST_F(CrapsRound, SmallBalanceCanLoseBelowZero) {
  player_.Balance = 40;
  Dice({1, 1});
  Keys(".");
  ASSERT_TRUE(Run(PlayCraps));
  EXPECT_EQ(player_.Balance, -60);
}

// The caller's ledger row reaches the file as soon as the round is booked,
// before the closing key.
TEST_F(CrapsRound, BookedRowIsWrittenAtOnce) {
  ClearLedger();
  SaveLedger("GAMEDAT.MAP");
  PlayerLedger.Rows[3].SetName("JANE DOE");
  PlayerLedger.Rows[3].Balance = 1000;
  SaveLedgerRow("GAMEDAT.MAP", 3);
  CasinoVisit.CurrentRow = 3;
  CasinoVisit.LedgerFileName = "GAMEDAT.MAP";
  CasinoVisit.SavedBalance = 1000;
  Dice({3, 4});
  Keys("");
  try {
    PlayCraps(PlayerLedger.Rows[3]);
  } catch (const DosHaltException&) {
  }
  PlayerLedger.Rows[3].Balance = 0;
  LoadLedger("GAMEDAT.MAP");
  EXPECT_EQ(PlayerLedger.Rows[3].Balance, 1100);
}

// One full round, byte for byte, in both forms.
TEST_F(CrapsRound, GoldenRip) { CheckGolden("craps.rip.golden", PlayCraps); }
TEST_F(CrapsRound, GoldenAnsi) { CheckGolden("craps.ansi.golden", PlayCraps); }

}  // namespace
