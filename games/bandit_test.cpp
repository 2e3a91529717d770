// Bandit: the payout table and whole pulls over the caller's line.
#include "games/game_fixture.h"
#include "games/games.h"

namespace {

TEST(BanditRules, PayoutTable) {
  struct Case {
    int16_t left, middle, right, multiplier;
  } cases[] = {
      {1, 2, 1, 1},  {3, 6, 1, 1},  {1, 1, 2, -1}, {1, 3, 4, -1}, {4, 1, 5, -1},
      {2, 1, 1, 3},  {6, 1, 1, 3},  {1, 1, 1, 5},  {2, 2, 2, 8},  {3, 3, 3, 10},
      {4, 4, 4, 15}, {5, 5, 5, 20}, {6, 6, 6, -2}, {2, 2, 3, -1}, {6, 6, 5, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BanditPayout(c.left, c.middle, c.right), c.multiplier)
        << c.left << " " << c.middle << " " << c.right;
}

using BanditRound = GameLineTest;

// A one-spin pull: two ten-sided throws of 1 make two spins, so the reels
// are given twice; the first spin is only for show.
std::vector<int32_t> TwoSpins(int a, int b, int c) { return {1, 1, 6, 6, 6, a, b, c}; }

TEST_F(BanditRound, Outcomes) {
  struct Case {
    const char* name;
    std::vector<int32_t> dice;
    std::string keys;
    int32_t balance_before;
    int32_t balance_after;
    const char* banner;
  } cases[] = {
      {"1 2 1 pays the stake", TwoSpins(1, 2, 1), "R.", 1000, 1100, "You win."},
      {"1 1 2 loses the stake", TwoSpins(1, 1, 2), "R.", 1000, 900, "I win!"},
      {"2 1 1 pays three times", TwoSpins(2, 1, 1), "R.", 1000, 1300, "You win."},
      {"1 1 1 pays five times", TwoSpins(1, 1, 1), "R.", 1000, 1500, "You win."},
      {"6 6 6 at $1000 takes $2000", TwoSpins(6, 6, 6), "BBBBBBBBBR.", 1000, -1000, "I win!"},
      {"5 5 5 at $1000 adds $20000", TwoSpins(5, 5, 5), "BBBBBBBBBR.", 1000, 21000, "You win."},
      {"$150 may stake $1000", TwoSpins(6, 6, 6), "bbbbbbbbbbbbr.", 150, -1850, "I win!"},
      {"other keys are ignored before the roll", TwoSpins(1, 2, 1), "xC1\r b?R.", 1000, 1200,
       "You win."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player_.Balance = c.balance_before;
    RandomClearForced();
    std::vector<int32_t> values;
    for (int32_t f : c.dice) values.push_back(f - 1);
    DiceValues(values);
    Keys(c.keys);
    ASSERT_TRUE(Run(PlayBandit));
    std::string sent = Take();
    EXPECT_EQ(player_.Balance, c.balance_after);
    EXPECT_EQ(Count(sent, c.banner), 1);
    EXPECT_FALSE(ComCharWaiting()) << "every key was taken";
  }
}

// Nine "B" reach $1000; a tenth shows $1000 once more.
TEST_F(BanditRound, StakeStopsAtOneThousand) {
  Dice({1, 1, 6, 6, 6, 1, 1, 1});
  Keys("BBBBBBBBBBR.");
  ASSERT_TRUE(Run(PlayBandit));
  std::string sent = Take();
  for (int stake = 100; stake <= 900; stake += 100)
    EXPECT_EQ(Count(sent, "The Current Bet is $" + std::to_string(stake) + "\x1B"), 1) << stake;
  EXPECT_EQ(Count(sent, "The Current Bet is $1000"), 2);
  EXPECT_EQ(Count(sent, "The Current Bet is $1100"), 0);
  EXPECT_EQ(player_.Balance, 1000 + 5 * 1000);
}

// The number of spins is 2d10 and every spin draws all three reels; only
// the last spin decides.
TEST_F(BanditRound, OnlyTheLastSpinCounts) {
  // 3 spins: 1 1 1, 5 5 5, then 3 4 2 (a loss).
  Dice({1, 2, 1, 1, 1, 5, 5, 5, 3, 4, 2});
  Keys("R.");
  ASSERT_TRUE(Run(PlayBandit));
  EXPECT_EQ(Count(Take(), "\x1B[12;25H"), 3);
  EXPECT_EQ(player_.Balance, 900);
}

TEST_F(BanditRound, GoldenRip) { CheckGolden("bandit.rip.golden", PlayBandit); }
TEST_F(BanditRound, GoldenAnsi) { CheckGolden("bandit.ansi.golden", PlayBandit); }

}  // namespace
