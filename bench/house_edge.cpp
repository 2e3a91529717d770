// The house edge of each game, for the sysop: a million rounds of every
// game played with the games' own rule functions and dice, beside the exact
// value worked out from the same rules by enumerating the dice.
//
//   bench_house_edge [rounds]
//
// Each round is scored as the player's return per $100 staked (a $100
// craps loss is -100; a Bandit pull of 5 x the stake is +500). The table
// shows the measured mean with its 95% confidence interval and the exact
// expectation; the house edge is minus the return.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "games/games.h"
#include "platform/random.h"
#include "table/dice.h"

namespace {

// The fixed betting strategy of the simulation.
constexpr int16_t kBanditStake = 100;     // one pull at the first stake
constexpr int16_t kRouletteFace = 1;      // always bet on the one
constexpr int16_t kHighrollerDice = 3;    // three dice a side, $300
constexpr int16_t kTwentyOneStandAt = 17;  // hit below 17, then stand

// Running mean and variance of one game's returns (Welford).
struct Tally {
  double n = 0, mean = 0, m2 = 0;
  void Add(double x) {
    n += 1;
    double d = x - mean;
    mean += d / n;
    m2 += d * (x - mean);
  }
  double HalfWidth95() const { return n > 1 ? 1.96 * std::sqrt(m2 / (n - 1) / n) : 0; }
};

// One die, thrown as the games throw it.
int16_t Die() { return RollDice("1d6"); }

// ---------------------------------------------------------------- rounds

// Craps: +100 or -100.
double CrapsRound() {
  int16_t point = static_cast<int16_t>(Die() + Die());
  CrapsVerdict verdict = CrapsComeOut(point);
  while (verdict == kCrapsRollAgain) verdict = CrapsAfterPoint(static_cast<int16_t>(Die() + Die()), point);
  return verdict == kCrapsWin ? 100 : -100;
}

// Roulette: 3 to 30 spins, the last one counts.
double RouletteRound() {
  int16_t spins = RollDice("3d10");
  int16_t face = 0;
  for (int16_t i = 0; i < spins; ++i) face = Die();
  return RouletteAmount(kRouletteFace, face);  // the stake is $100
}

// Bandit: 2 to 20 spins of three reels, the last one counts.
double BanditRound() {
  int16_t spins = RollDice("2d10");
  int16_t reels[3] = {0, 0, 0};
  for (int16_t i = 0; i < spins; ++i)
    for (int16_t& r : reels) r = Die();
  int16_t amount = static_cast<int16_t>(BanditPayout(reels[0], reels[1], reels[2]) * kBanditStake);
  return 100.0 * amount / kBanditStake;
}

// Stud Poker: always $400 at the showdown.
double StudPokerRound() {
  int16_t player[5], dealer[5];
  for (int i = 0; i < 5; ++i) {
    player[i] = Die();
    dealer[i] = Die();
  }
  RoundOutcome o = StudPokerOutcome(ScoreDiceHand(player), ScoreDiceHand(dealer));
  return o == kOutcomePlayerWins ? 100 : -100;
}

// Highroller: n dice a side at $100 a die.
double HighrollerRound() {
  int16_t p = 0, d = 0;
  for (int16_t k = 0; k < kHighrollerDice; ++k) {
    p = static_cast<int16_t>(p + Die());
    d = static_cast<int16_t>(d + Die());
  }
  RoundOutcome o = HighrollerOutcome(p, d);
  return o == kOutcomePlayerWins ? 100 : o == kOutcomeHouseWins ? -100 : 0;
}

// Twenty-One on a table without a screen: the strategy hits below 17.
void NoDie(bool, int16_t, int16_t) {}
void NoDeal(const TwentyOneHands&) {}
// The strategy: hit while below 17.
bool HitsBelowSeventeen(const TwentyOneHands& h) { return h.PlayerTotal < kTwentyOneStandAt; }
void NoTurn() {}
constexpr TwentyOneTable kSimulatedTable = {Die, NoDie, NoDeal, HitsBelowSeventeen, NoTurn};

// Twenty-One: +100, -100 or a push.
double TwentyOneRound() {
  TwentyOneHands hands;
  RoundOutcome o = TwentyOnePlayRound(kSimulatedTable, hands);
  return o == kOutcomePlayerWins ? 100 : o == kOutcomeHouseWins ? -100 : 0;
}

// ---------------------------------------------------------------- exact values

// How many of the 36 throws of two dice give each total.
double TwoDiceWays(int total) { return 6 - std::abs(total - 7); }

// Craps: the come-out decides at once or sets a point; a point is then
// decided by the first throw that the later-roll rule does not roll on.
double CrapsExact() {
  double win = 0;
  for (int t = 2; t <= 12; ++t) {
    double p = TwoDiceWays(t) / 36;
    CrapsVerdict v = CrapsComeOut(static_cast<int16_t>(t));
    if (v == kCrapsWin) win += p;
    if (v != kCrapsRollAgain) continue;
    double wins = 0, losses = 0;
    for (int u = 2; u <= 12; ++u) {
      CrapsVerdict w = CrapsAfterPoint(static_cast<int16_t>(u), static_cast<int16_t>(t));
      if (w == kCrapsWin) wins += TwoDiceWays(u);
      if (w == kCrapsLose) losses += TwoDiceWays(u);
    }
    win += p * wins / (wins + losses);
  }
  return 100 * (2 * win - 1);
}

// Roulette: the last spin is one fair die.
double RouletteExact() {
  double sum = 0;
  for (int16_t f = 1; f <= 6; ++f) sum += RouletteAmount(kRouletteFace, f);
  return sum / 6;
}

// Bandit: the 216 faces of the last spin.
double BanditExact() {
  double sum = 0;
  for (int16_t a = 1; a <= 6; ++a)
    for (int16_t b = 1; b <= 6; ++b)
      for (int16_t c = 1; c <= 6; ++c) sum += BanditPayout(a, b, c);
  return 100 * sum / 216;
}

// Stud Poker: the score of every one of the 7776 hands, then every pair of
// scores.
double StudPokerExact() {
  std::vector<double> ways(100, 0);
  int16_t hand[5];
  for (int i = 0; i < 7776; ++i) {
    int code = i;
    for (int16_t& d : hand) {
      d = static_cast<int16_t>(code % 6 + 1);
      code /= 6;
    }
    ways[ScoreDiceHand(hand)] += 1;
  }
  double sum = 0;
  for (int p = 0; p < 100; ++p)
    for (int d = 0; d < 100; ++d)
      if (ways[p] && ways[d])
        sum += ways[p] * ways[d] *
               (StudPokerOutcome(static_cast<int16_t>(p), static_cast<int16_t>(d)) == kOutcomePlayerWins ? 1 : -1);
  return 100 * sum / (7776.0 * 7776.0);
}

// Highroller: the distribution of the sum of n dice for both sides.
double HighrollerExact() {
  std::vector<double> ways(1, 1);
  for (int k = 0; k < kHighrollerDice; ++k) {
    std::vector<double> next(ways.size() + 6, 0);
    for (size_t s = 0; s < ways.size(); ++s)
      for (int f = 1; f <= 6; ++f) next[s + f] += ways[s];
    ways = next;
  }
  double all = std::pow(6.0, kHighrollerDice), sum = 0;
  for (size_t p = 0; p < ways.size(); ++p)
    for (size_t d = 0; d < ways.size(); ++d) {
      RoundOutcome o = HighrollerOutcome(static_cast<int16_t>(p), static_cast<int16_t>(d));
      sum += ways[p] * ways[d] * (o == kOutcomePlayerWins ? 1 : o == kOutcomeHouseWins ? -1 : 0);
    }
  return 100 * sum / (all * all);
}

// Twenty-One: the expectation over the states a round passes through,
// taken step by step as the round takes them (the deal, each hit with the
// dealer's rule A alongside, then the dealer's rule B), with the games' own
// dealer rules, showdown and the simulation's strategy. The state is the
// two totals and the dealer's decision; each is worked out once.
struct TwentyOneMemo {
  static constexpr int kTotals = 40;
  double value[2][kTotals][kTotals][3];
  bool known[2][kTotals][kTotals][3];
};
TwentyOneMemo Memo;

// A round's outcome as the return per $100 staked.
double Score(RoundOutcome o) { return o == kOutcomePlayerWins ? 100 : o == kOutcomeHouseWins ? -100 : 0; }

// From the top of the dealer's own turn.
double DealerTurn(int16_t p, int16_t d, DealerDecision decision) {
  double& v = Memo.value[1][p][d][decision];
  if (Memo.known[1][p][d][decision]) return v;
  double result;
  if (decision != kDealerStand && TwentyOneRuleB(p, d) == kDealerHit) {
    result = 0;
    for (int16_t g = 1; g <= 6; ++g) {
      int16_t d2 = static_cast<int16_t>(d + g);
      result += (d2 > 21 ? Score(TwentyOneOutcome(p, d2)) : DealerTurn(p, d2, kDealerHit)) / 6;
    }
  } else {
    result = Score(TwentyOneOutcome(p, d));
  }
  Memo.known[1][p][d][decision] = true;
  return v = result;
}

// From the top of the player's turn, before the player chooses.
double PlayerTurn(int16_t p, int16_t d, DealerDecision decision) {
  double& v = Memo.value[0][p][d][decision];
  if (Memo.known[0][p][d][decision]) return v;
  TwentyOneHands hands;
  hands.PlayerTotal = p;
  hands.DealerTotal = d;
  hands.Decision = decision;
  double result = 0;
  if (!HitsBelowSeventeen(hands)) {
    result = DealerTurn(p, d, decision);
  } else {
    for (int16_t f = 1; f <= 6; ++f) {
      int16_t p2 = static_cast<int16_t>(p + f);
      if (p2 > 21) {
        result += DealerTurn(p2, d, decision) / 6;
        continue;
      }
      DealerDecision next = decision == kDealerStand ? decision : TwentyOneRuleA(p2, d);
      if (next != kDealerHit) {
        result += PlayerTurn(p2, d, next) / 6;
        continue;
      }
      for (int16_t g = 1; g <= 6; ++g) {
        int16_t d2 = static_cast<int16_t>(d + g);
        result += (d2 > 21 ? DealerTurn(p2, d2, next) : PlayerTurn(p2, d2, next)) / 36;
      }
    }
  }
  Memo.known[0][p][d][decision] = true;
  return v = result;
}

// The deal's two totals (three dice each), then the player's turn.
double TwentyOneExact() {
  double three[19] = {};
  for (int a = 1; a <= 6; ++a)
    for (int b = 1; b <= 6; ++b)
      for (int c = 1; c <= 6; ++c) three[a + b + c] += 1.0 / 216;
  double sum = 0;
  for (int16_t p = 3; p <= 18; ++p)
    for (int16_t d = 3; d <= 18; ++d) sum += three[p] * three[d] * PlayerTurn(p, d, kDealerUndecided);
  return sum;
}

// One game's row of the table.
struct GameRow {
  const char* name;
  const char* strategy;
  double (*round)();
  double exact;
};

}  // namespace

// Works out the exact values, plays the rounds and prints the table.
int main(int argc, char** argv) {
  long rounds = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (rounds < 2) rounds = 2;
  RandomReseed();


  GameRow games[] = {
      {"Bandit", "one pull at $100", BanditRound, BanditExact()},
      {"Craps", "$100, always", CrapsRound, CrapsExact()},
      {"Highroller", "3 dice a side ($300)", HighrollerRound, HighrollerExact()},
      {"Roulette", "$100 on the one", RouletteRound, RouletteExact()},
      {"Stud Poker", "$400 at the showdown", StudPokerRound, StudPokerExact()},
      {"Twenty-One", "$100, hit below 17", TwentyOneRound, TwentyOneExact()},
  };

  std::printf("House edge per game: %ld rounds each, return to the player per $100 staked\n\n",
              rounds);
  std::printf("%-11s %-22s %12s %9s %10s %11s %12s\n", "game", "strategy", "measured", "+/- 95%",
              "exact", "house edge", "rounds/s");
  for (const GameRow& g : games) {
    Tally tally;
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < rounds; ++i) tally.Add(g.round());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bool agrees = std::fabs(tally.mean - g.exact) <= 1.5 * tally.HalfWidth95() + 1e-9;
    std::printf("%-11s %-22s %12.3f %9.3f %10.3f %10.2f%% %12.0f%s\n", g.name, g.strategy,
                tally.mean, tally.HalfWidth95(), g.exact, 0.0 - g.exact + 0.0, rounds / seconds,
                agrees ? "" : "  (measured far from exact)");
  }
  return 0;
}
