// Twenty-One: the dealer's two rules, the showdown, and whole rounds over
// the caller's line.
#include "games/game_fixture.h"
#include "games/games.h"

namespace {

TEST(TwentyOneRules, DealerRules) {
  struct Case {
    int16_t player, dealer;
    DealerDecision rule_a, rule_b;
  } cases[] = {
      {21, 14, kDealerStand, kDealerHit},  // the one difference: 21 against below 16
      {21, 3, kDealerStand, kDealerHit},
      {21, 16, kDealerStand, kDealerStand},
      {15, 10, kDealerHit, kDealerHit},
      {18, 16, kDealerHit, kDealerHit},
      {18, 18, kDealerStand, kDealerStand},
      {20, 17, kDealerHit, kDealerHit},
      {16, 16, kDealerStand, kDealerStand},
      {23, 10, kDealerHit, kDealerHit},    // a player over 21: below 16 still draws
      {23, 16, kDealerStand, kDealerStand},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TwentyOneRuleA(c.player, c.dealer), c.rule_a) << c.player << " " << c.dealer;
    EXPECT_EQ(TwentyOneRuleB(c.player, c.dealer), c.rule_b) << c.player << " " << c.dealer;
  }
}

TEST(TwentyOneRules, Showdown) {
  struct Case {
    int16_t player, dealer;
    RoundOutcome outcome;
  } cases[] = {
      {23, 22, kOutcomePush},       {18, 22, kOutcomePlayerWins}, {19, 18, kOutcomePlayerWins},
      {21, 20, kOutcomePlayerWins}, {18, 18, kOutcomeHouseWins},  {21, 21, kOutcomeHouseWins},
      {17, 19, kOutcomeHouseWins},  {22, 17, kOutcomeHouseWins},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TwentyOneOutcome(c.player, c.dealer), c.outcome) << c.player << " " << c.dealer;
}

using TwentyOneRound = GameLineTest;

// Dice in the round's order: the deal alternates player and dealer three
// times; then whatever the hits and the dealer's draws take.
TEST_F(TwentyOneRound, Outcomes) {
  struct Case {
    const char* name;
    std::vector<int32_t> dice;
    std::string keys;
    int32_t balance_after;
    int dealer_dice;  // dice drawn on the dealer's row
  } cases[] = {
      {"18 against 18 loses", {6, 6, 6, 6, 6, 6}, "S.", 900, 3},
      {"standing at once meets rule B: draws below 16, then below the player",
       {6, 2, 6, 2, 5, 2, 5, 4, 1, 1}, "S.", 900, 7},
      {"21 against 14 after a hit: rule A stands, the player wins",
       {6, 4, 6, 5, 6, 5, 3}, "HS.", 1100, 3},
      {"a player at 21 who hits again goes over", {6, 6, 6, 6, 6, 5, 3, 1}, "HH.", 900, 3},
      {"over 21 against a dealer at 17: lost, the dealer draws nothing",
       {6, 6, 6, 6, 4, 5, 6}, "h.", 900, 3},
      {"a dealer's stand is final", {5, 6, 5, 6, 5, 5, 1, 3}, "HHS.", 1100, 3},
      {"the dealer goes over 21 alongside the player", {5, 6, 5, 6, 5, 5, 5, 6}, "H.", 1100, 4},
      {"keys but H and S are ignored", {6, 6, 6, 6, 6, 6}, "x1\r s.", 900, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player_.Balance = 1000;
    RandomClearForced();
    std::vector<int32_t> values;
    for (int32_t f : c.dice) values.push_back(f - 1);
    DiceValues(values);
    Keys(c.keys);
    ASSERT_TRUE(Run(PlayTwentyOne));
    std::string sent = Take();
    EXPECT_EQ(player_.Balance, c.balance_after);
    int dealer_rows = 0;
    for (int n = 1; n <= 30; ++n)
      dealer_rows += Count(sent, "\x1B[10;" + std::to_string(5 * n) + "H");
    EXPECT_EQ(dealer_rows, c.dealer_dice);
    EXPECT_FALSE(ComCharWaiting()) << "every key was taken";
  }
}

// The croupier's face after the deal, before the first choice.
TEST_F(TwentyOneRound, CroupierAfterTheDeal) {
  struct Case {
    const char* name;
    std::vector<int32_t> dice;  // player, dealer, three times, then the dealer's turn
    const char* eyes;           // "" when the face does not change
  } cases[] = {
      {"17 against 12 frowns", {6, 4, 6, 4, 5, 4, 6}, " - - "},
      {"12 against 17 grins", {4, 6, 4, 6, 4, 5}, " O O "},
      {"17 against 17 keeps its face", {6, 6, 6, 6, 5, 5}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RandomClearForced();
    std::vector<int32_t> values;
    for (int32_t f : c.dice) values.push_back(f - 1);
    DiceValues(values);
    Keys("S.");
    ASSERT_TRUE(Run(PlayTwentyOne));
    std::string sent = Take();
    size_t last_deal = sent.rfind("\x1B[12;15H", sent.find("[H]"));
    size_t choices = sent.find("[H]");
    ASSERT_NE(last_deal, std::string::npos);
    std::string between = sent.substr(last_deal, choices - last_deal);
    EXPECT_EQ(Count(between, "\x1B[3;8H"), c.eyes[0] ? 1 : 0);
    if (c.eyes[0]) {
      EXPECT_NE(between.find(c.eyes), std::string::npos);
    }
  }
}

// All ones: the player holds 21 dice at 21; the 21st lies at x 1050 in RIP
// and at column 105 in ANSI, as computed.
TEST_F(TwentyOneRound, TwentyOneDiceRunOffTheTable) {
  for (Terminal terminal : {Terminal::kRip, Terminal::kAnsi}) {
    Use(terminal);
    RandomClearForced();
    DiceValues(std::vector<int32_t>(6 + 18 + 17, 0));
    Keys(std::string(18, 'H') + "S.");
    ASSERT_TRUE(Run(PlayTwentyOne));
    std::string sent = Take();
    if (terminal == Terminal::kRip) {
      EXPECT_EQ(Count(sent, "!|S010F|BT66YUA82"), 1) << "the square from (1050, 250)";
      EXPECT_EQ(Count(sent, "!|1K"), 1);
    } else {
      EXPECT_EQ(Count(sent, "\x1B[15;105H"), 1);
      EXPECT_EQ(Count(sent, "\x1B[15;110H"), 0);
    }
    EXPECT_EQ(player_.Balance, 1100) << "21 against the dealer's 20";
    player_.Balance = 1000;
  }
}

TEST_F(TwentyOneRound, GoldenRip) { CheckGolden("twentyone.rip.golden", PlayTwentyOne); }
TEST_F(TwentyOneRound, GoldenAnsi) { CheckGolden("twentyone.ansi.golden", PlayTwentyOne); }

}  // namespace
