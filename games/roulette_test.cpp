// Roulette: the amount rule and whole rounds over the caller's line.
#include "games/game_fixture.h"
#include "games/games.h"

namespace {

TEST(RouletteRules, HitPaysFiveHundredMissLosesTheStake) {
  EXPECT_EQ(RouletteAmount(4, 4), 500);
  EXPECT_EQ(RouletteAmount(1, 1), 500);
  EXPECT_EQ(RouletteAmount(4, 5), -100);
  EXPECT_EQ(RouletteAmount(6, 1), -100);
}

using RouletteRound = GameLineTest;

// The question differs between the two forms.
TEST_F(RouletteRound, QuestionTextByMode) {
  struct Case {
    Terminal terminal;
    const char* shown;
    const char* not_shown;
  } cases[] = {
      {Terminal::kRip, "Which roll do you wish to bet on?", "Which roll do you bet on?"},
      {Terminal::kAnsi, "Which roll do you bet on?", "Which roll do you wish to bet on?"},
  };
  for (const Case& c : cases) {
    Use(c.terminal);
    Dice({1, 1, 1, 2, 2, 2});
    Keys("1.");
    ASSERT_TRUE(Run(PlayRoulette));
    std::string sent = Take();
    EXPECT_EQ(Count(sent, c.shown), 1);
    EXPECT_EQ(Count(sent, c.not_shown), 0);
  }
}

// Spins, the choice, keys that are ignored, and the balance afterwards.
TEST_F(RouletteRound, Outcomes) {
  struct Case {
    const char* name;
    std::vector<int32_t> dice;  // three ten-sided throws, then one face per spin
    std::string keys;
    int32_t balance_after;
  } cases[] = {
      {"a hit adds 500, not 600", {1, 1, 1, 3, 5, 3}, "3.", 1500},
      {"only the last spin counts", {1, 1, 1, 3, 3, 5}, "3.", 900},
      {"thirty spins, the last a hit", {10, 10, 10}, "6.", 1500},
      {"0, 7, letters and Enter are ignored", {1, 1, 1, 2, 2, 2}, "07a\r\x1B" "2.", 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player_.Balance = 1000;
    RandomClearForced();
    std::vector<int32_t> values;
    for (int32_t f : c.dice) values.push_back(f - 1);
    if (c.dice.size() == 3)  // thirty spins: 29 misses of a one, then a six
      for (int i = 0; i < 30; ++i) values.push_back(i < 29 ? 0 : 5);
    DiceValues(values);
    Keys(c.keys);
    ASSERT_TRUE(Run(PlayRoulette));
    std::string sent = Take();
    EXPECT_EQ(player_.Balance, c.balance_after);
    EXPECT_FALSE(ComCharWaiting()) << "every key was taken";
    if (c.dice.size() == 3) {
      EXPECT_EQ(Count(sent, "\x1B[12;35H"), 30) << "thirty faces drawn";
    }
  }
}

// A miss can take the balance below zero; it is never checked first.
TEST_F(RouletteRound, MissBelowZero) {
  player_.Balance = 50;
  Dice({1, 1, 1, 1, 1, 2});
  Keys("1.");
  ASSERT_TRUE(Run(PlayRoulette));
  EXPECT_EQ(player_.Balance, -50);
}

TEST_F(RouletteRound, GoldenRip) { CheckGolden("roulette.rip.golden", PlayRoulette); }
TEST_F(RouletteRound, GoldenAnsi) { CheckGolden("roulette.ansi.golden", PlayRoulette); }

}  // namespace
