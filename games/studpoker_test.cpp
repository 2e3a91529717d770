// Stud Poker: the hand scores and whole rounds over the caller's line.
#include "games/game_fixture.h"
#include "games/games.h"

namespace {

int16_t Score(std::initializer_list<int16_t> dice) {
  int16_t hand[5];
  int i = 0;
  for (int16_t d : dice) hand[i++] = d;
  return ScoreDiceHand(hand);
}

TEST(StudPokerRules, ScoreTable) {
  struct Case {
    std::initializer_list<int16_t> dice;
    int16_t score;
  } cases[] = {
      // the examples of the score table
      {{3, 3, 5, 1, 2}, 13},
      {{4, 2, 4, 4, 6}, 24},
      {{6, 1, 6, 1, 3}, 37},
      {{2, 5, 2, 5, 2}, 42},
      {{5, 4, 3, 6, 2}, 66},
      {{1, 3, 4, 5, 6}, 6},
      {{6, 6, 6, 6, 6}, 76},
      // each line at its ends
      {{1, 1, 1, 1, 1}, 71},
      {{3, 1, 5, 2, 4}, 65},
      {{1, 1, 1, 1, 6}, 51},
      {{6, 2, 6, 6, 6}, 56},
      {{1, 1, 1, 2, 2}, 41},
      {{6, 6, 5, 6, 5}, 46},
      {{1, 2, 1, 2, 6}, 33},
      {{5, 6, 5, 6, 1}, 41},
      {{6, 6, 6, 1, 2}, 26},
      {{1, 1, 2, 3, 4}, 11},
      {{6, 5, 4, 3, 6}, 16},
      {{1, 2, 4, 5, 6}, 6},
      // the same hand whichever dice hold it
      {{2, 3, 4, 2, 2}, 22},
      {{4, 2, 3, 2, 2}, 22},
      {{2, 4, 4, 2, 4}, 44},
      {{4, 2, 2, 4, 4}, 44},
      {{5, 1, 2, 3, 4}, 65},
      {{1, 2, 3, 4, 5}, 65},
      {{2, 3, 5, 6, 4}, 66},
  };
  for (const Case& c : cases) {
    std::string dice;
    for (int16_t d : c.dice) dice += std::to_string(d) + " ";
    EXPECT_EQ(Score(c.dice), c.score) << dice;
  }
}

TEST(StudPokerRules, ShowdownOrder) {
  EXPECT_EQ(StudPokerOutcome(6, 6), kOutcomePlayerWins) << "ties go to the player";
  EXPECT_EQ(StudPokerOutcome(41, 41), kOutcomePlayerWins);
  EXPECT_EQ(StudPokerOutcome(Score({1, 2, 1, 2, 6}), Score({6, 6, 6, 1, 2})), kOutcomePlayerWins);
  EXPECT_EQ(StudPokerOutcome(Score({1, 2, 3, 4, 5}), Score({6, 6, 6, 6, 1})), kOutcomePlayerWins);
  EXPECT_EQ(StudPokerOutcome(Score({2, 3, 4, 5, 6}), Score({6, 6, 6, 6, 1})), kOutcomePlayerWins);
  EXPECT_EQ(StudPokerOutcome(Score({2, 3, 4, 5, 6}), Score({1, 1, 1, 1, 1})), kOutcomeHouseWins);
  EXPECT_EQ(StudPokerOutcome(Score({1, 2, 3, 4, 5}), Score({2, 3, 4, 5, 6})), kOutcomeHouseWins);
}

using StudPokerRound = GameLineTest;

// Dice in the order the round takes them: the deal crosswise (player 1,
// dealer 1, player 2, dealer 2), then each further die player first.
std::vector<int32_t> Deal(const std::vector<int32_t>& player, const std::vector<int32_t>& dealer) {
  std::vector<int32_t> order;
  for (int i = 0; i < 5; ++i) {
    order.push_back(player[i] - 1);
    order.push_back(dealer[i] - 1);
  }
  return order;
}

TEST_F(StudPokerRound, Outcomes) {
  struct Case {
    const char* name;
    std::vector<int32_t> player, dealer;
    std::string keys;
    int32_t balance_after;
  } cases[] = {
      {"a call still plays for $400", {1, 1, 4, 4, 6}, {2, 3, 5, 5, 6}, "C.", 1400},
      {"three bets, then the showdown", {6, 6, 6, 6, 5}, {6, 6, 6, 6, 6}, "BBB.", 600},
      {"equal no-straight hands go to the player", {1, 3, 4, 5, 6}, {6, 5, 4, 2, 1}, "c.", 1400},
      {"41 two pairs meet a 41 full house", {5, 6, 5, 6, 2}, {1, 1, 1, 4, 4}, "bC.", 1400},
      {"41 full house meets 41 two pairs", {1, 1, 1, 4, 4}, {5, 6, 5, 6, 2}, "BBb.", 1400},
      {"two pairs beat three sixes", {1, 2, 1, 2, 5}, {6, 6, 6, 1, 3}, "C.", 1400},
      {"a straight beats four sixes", {2, 3, 4, 5, 6}, {6, 6, 6, 6, 1}, "C.", 1400},
      {"five ones beat the large straight", {2, 3, 4, 5, 6}, {1, 1, 1, 1, 1}, "C.", 600},
      {"other keys are ignored at the question", {2, 3, 4, 5, 6}, {1, 1, 1, 1, 1}, "x\r1 C.", 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player_.Balance = 1000;
    RandomClearForced();
    DiceValues(Deal(c.player, c.dealer));
    Keys(c.keys);
    ASSERT_TRUE(Run(PlayStudPoker));
    Take();
    EXPECT_EQ(player_.Balance, c.balance_after);
    EXPECT_FALSE(ComCharWaiting()) << "every key was taken";
  }
}

// A call at once: dice 3 to 5 come without a question, the table still
// reads $100, and $400 changes hands.
TEST_F(StudPokerRound, CallAtOnceShowsTheFirstStakeOnly) {
  DiceValues(Deal({1, 1, 4, 4, 6}, {2, 3, 5, 5, 6}));
  Keys("C.");
  ASSERT_TRUE(Run(PlayStudPoker));
  std::string sent = Take();
  EXPECT_EQ(Count(sent, "The Current Bet is $100"), 1);
  EXPECT_EQ(Count(sent, "The Current Bet is $"), 1);
  EXPECT_EQ(Count(sent, "[C]"), 1) << "one question";
  EXPECT_EQ(player_.Balance, 1400);
}

// Three bets show $200, $300 and $400, and no question follows the third.
TEST_F(StudPokerRound, ThreeBetsShowEachStake) {
  DiceValues(Deal({6, 6, 6, 6, 5}, {6, 6, 6, 6, 6}));
  Keys("BBB.");
  ASSERT_TRUE(Run(PlayStudPoker));
  std::string sent = Take();
  size_t s200 = sent.find("The Current Bet is $200");
  size_t s300 = sent.find("The Current Bet is $300");
  size_t s400 = sent.find("The Current Bet is $400");
  ASSERT_NE(s200, std::string::npos);
  ASSERT_NE(s300, std::string::npos);
  ASSERT_NE(s400, std::string::npos);
  EXPECT_LT(s200, s300);
  EXPECT_LT(s300, s400);
  EXPECT_EQ(Count(sent, "[B]"), 3);
  EXPECT_EQ(sent.find("[B]", s400), std::string::npos) << "no question after the third bet";
}

// In RIP a bet wipes the message area (and its buttons) before the new
// stake is written; the next question draws the buttons again.
TEST_F(StudPokerRound, RipBetClearsTheMessageAreaFirst) {
  Use(Terminal::kRip);
  DiceValues(Deal({1, 1, 4, 4, 6}, {2, 3, 5, 5, 6}));
  Keys("BC.");
  ASSERT_TRUE(Run(PlayStudPoker));
  std::string sent = Take();
  size_t bet = sent.find("<>Bet<>B|#");
  size_t clear = sent.find("!|B4L0PGO2M", bet);
  size_t stake = sent.find("Current bet is $200", bet);
  ASSERT_NE(clear, std::string::npos);
  ASSERT_NE(stake, std::string::npos);
  EXPECT_LT(clear, stake);
  EXPECT_LT(sent.find("!|@4V0PStud Poker|#", clear), stake) << "the title again";
  EXPECT_EQ(Count(sent, "<>Call<>C|#"), 2);
  EXPECT_EQ(player_.Balance, 1400);
}

TEST_F(StudPokerRound, GoldenRip) { CheckGolden("studpoker.rip.golden", PlayStudPoker); }
TEST_F(StudPokerRound, GoldenAnsi) { CheckGolden("studpoker.ansi.golden", PlayStudPoker); }

}  // namespace
