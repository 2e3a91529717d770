// Highroller: the showdown and whole rounds over the caller's line.
#include "games/game_fixture.h"
#include "games/games.h"

namespace {

TEST(HighrollerRules, HigherTotalWinsEqualPushes) {
  EXPECT_EQ(HighrollerOutcome(20, 18), kOutcomePlayerWins);
  EXPECT_EQ(HighrollerOutcome(5, 6), kOutcomeHouseWins);
  EXPECT_EQ(HighrollerOutcome(7, 7), kOutcomePush);
}

using HighrollerRound = GameLineTest;

TEST_F(HighrollerRound, Outcomes) {
  struct Case {
    const char* name;
    std::vector<int32_t> dice;  // player's die, dealer's die, for each k
    std::string keys;
    int32_t balance_after;
    const char* banner;
  } cases[] = {
      {"one die, higher wins $100", {6, 1}, "1.", 1100, "You win."},
      {"three dice, lower loses $300", {1, 6, 1, 6, 1, 6}, "3.", 700, "I win!"},
      {"five dice, 20 against 18 wins $500", {4, 4, 4, 4, 4, 4, 4, 3, 4, 3}, "5.", 1500, "You win."},
      {"equal totals push", {2, 3, 5, 4}, "2.", 1000, "We Push!"},
      {"0, 6 and Enter are ignored", {6, 1, 6, 1}, "06\r\x1B" "2.", 1200, "You win."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player_.Balance = 1000;
    RandomClearForced();
    std::vector<int32_t> values;
    for (int32_t f : c.dice) values.push_back(f - 1);
    DiceValues(values);
    Keys(c.keys);
    ASSERT_TRUE(Run(PlayHighroller));
    std::string sent = Take();
    EXPECT_EQ(player_.Balance, c.balance_after);
    EXPECT_EQ(Count(sent, c.banner), 1);
    EXPECT_FALSE(ComCharWaiting()) << "every key was taken";
  }
}

// "C" (or "c") clears the message area, shows the title and the labels and
// returns at once: no dice, no closing prompt, the balance as it was.
TEST_F(HighrollerRound, CancelReturnsAtOnce) {
  for (const char* key : {"C", "c"}) {
    SCOPED_TRACE(key);
    Keys(key);
    ASSERT_TRUE(Run(PlayHighroller)) << "no closing key is needed";
    std::string sent = Take();
    size_t clear = sent.rfind("\x1B[4;30H");
    ASSERT_NE(clear, std::string::npos);
    EXPECT_NE(sent.find("The Game is HIGHROLLER", clear), std::string::npos);
    EXPECT_NE(sent.find("DEALER", clear), std::string::npos);
    EXPECT_NE(sent.find("PLAYER", clear), std::string::npos);
    EXPECT_EQ(Count(sent, "Press any key..."), 0);
    EXPECT_EQ(Count(sent, "\x1B[0;30;47m"), 0) << "no die drawn";
    EXPECT_EQ(player_.Balance, 1000);
  }
}

// The question differs between the two forms.
TEST_F(HighrollerRound, QuestionTextByMode) {
  Use(Terminal::kRip);
  Keys("C");
  ASSERT_TRUE(Run(PlayHighroller));
  std::string rip = Take();
  EXPECT_EQ(Count(rip, "How many die do you wish to bet on?"), 1);
  EXPECT_EQ(Count(rip, "How many dice you want to try?"), 0);
  Use(Terminal::kAnsi);
  Keys("C");
  ASSERT_TRUE(Run(PlayHighroller));
  std::string ansi = Take();
  EXPECT_EQ(Count(ansi, "How many dice you want to try?"), 1);
  EXPECT_EQ(Count(ansi, "How many die do you wish to bet on?"), 0);
}

TEST_F(HighrollerRound, GoldenRip) { CheckGolden("highroller.rip.golden", PlayHighroller); }
TEST_F(HighrollerRound, GoldenAnsi) { CheckGolden("highroller.ansi.golden", PlayHighroller); }

}  // namespace
