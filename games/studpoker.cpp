// Stud Poker with five dice a side: two dice each face up, then three more
// one at a time, each raising the stake by $100 to $400 at the showdown.
// The higher hand score wins the stake; ties go to the player.
#include "games/games.h"

#include "console/output.h"
#include "door/session.h"
#include "games/round.h"
#include "platform/random.h"
#include "table/banners.h"
#include "table/dice.h"
#include "table/rip.h"
#include "table/screen.h"

namespace {

constexpr int16_t kStudStakeStep = 100;
constexpr int kHandSize = 5;

// The two hands in the order dealt.
struct StudHands {
  int16_t player[kHandSize] = {};
  int16_t dealer[kHandSize] = {};
  int dealt = 0;  // dice dealt to each side
};

// Draws die number k (1 to 5) of a hand at its place: the dealer's row
// above the player's.
void DrawHandDie(bool dealer, int k, int16_t face) {
  if (DoorSession.RipOn)
    DrawDie(static_cast<int16_t>(50 * k), dealer ? 150 : 250, face);
  else
    DrawDie(static_cast<int16_t>(5 * k), dealer ? 10 : 15, face);
}

// One more die for each side, the player's first, each drawn at once.
void DealOneEach(StudHands& hands) {
  int k = ++hands.dealt;
  hands.player[k - 1] = RollDice("1d6");
  DrawHandDie(false, k, hands.player[k - 1]);
  hands.dealer[k - 1] = RollDice("1d6");
  DrawHandDie(true, k, hands.dealer[k - 1]);
}

// The Bet and Call choices.
void DrawQuestion() {
  if (DoorSession.RipOn) {
    DoorWriteLn(RipFontStyle(2, 0, 4));
    SetRipButtonStyle(4);
    DrawRipButton(300, 70, "Bet", 66, 'B');
    DrawRipButton(450, 70, "Call", 67, 'C');
    return;
  }
  DrawAnsiOption(30, 5, "B", "et");
  DrawAnsiOption(40, 5, "C", "all");
}

}  // namespace

// The hand score, from how often each face occurs:
//   five of a kind 70+v; 2-6 straight 66; 1-5 straight 65; four of a kind
//   50+v; full house 40+t (t the triple); two pairs 30+p+q; three of a
//   kind 20+t; one pair 10+p; five different faces otherwise 6 (its highest
//   die, which is always a 6).
int16_t ScoreDiceHand(const int16_t dice[5]) {
  int count[7] = {0, 0, 0, 0, 0, 0, 0};
  int16_t highest = 0;
  for (int i = 0; i < kHandSize; ++i) {
    int16_t d = dice[i];
    if (d >= 1 && d <= 6) ++count[d];
    if (d > highest) highest = d;
  }
  int16_t five = 0, four = 0, three = 0, pairs = 0, pair_sum = 0;
  for (int16_t v = 1; v <= 6; ++v) {
    if (count[v] == 5) five = v;
    if (count[v] == 4) four = v;
    if (count[v] == 3) three = v;
    if (count[v] == 2) {
      ++pairs;
      pair_sum = static_cast<int16_t>(pair_sum + v);
    }
  }
  if (five) return static_cast<int16_t>(70 + five);
  bool has[7] = {};
  for (int16_t v = 1; v <= 6; ++v) has[v] = count[v] == 1;
  if (has[2] && has[3] && has[4] && has[5] && has[6]) return 66;
  if (has[1] && has[2] && has[3] && has[4] && has[5]) return 65;
  if (four) return static_cast<int16_t>(50 + four);
  if (three && pairs == 1) return static_cast<int16_t>(40 + three);
  if (pairs == 2) return static_cast<int16_t>(30 + pair_sum);
  if (three) return static_cast<int16_t>(20 + three);
  if (pairs == 1) return static_cast<int16_t>(10 + pair_sum);
  return highest;
}

// The player wins ties.
RoundOutcome StudPokerOutcome(int16_t player_score, int16_t dealer_score) {
  return player_score >= dealer_score ? kOutcomePlayerWins : kOutcomeHouseWins;
}

// One round: the deal, the Bet or Call questions, the completion of both
// hands, the showdown and the closing prompt.
void PlayStudPoker(PlayerEntry& player) {
  RandomReseed();
  int16_t stake = kStudStakeStep;
  ShowGameTable(player.Balance);
  ShowGameTitle("Stud Poker");
  if (DoorSession.RipOn) {
    DrawHandLabels();
    ShowStake(stake);
  } else {
    ShowStake(stake);
    DrawHandLabels();
  }

  // The opening deal: rolled crosswise, player first, then drawn hand by
  // hand.
  StudHands hands;
  hands.player[0] = RollDice("1d6");
  hands.dealer[0] = RollDice("1d6");
  hands.player[1] = RollDice("1d6");
  hands.dealer[1] = RollDice("1d6");
  hands.dealt = 2;
  DrawHandDie(false, 1, hands.player[0]);
  DrawHandDie(false, 2, hands.player[1]);
  DrawHandDie(true, 1, hands.dealer[0]);
  DrawHandDie(true, 2, hands.dealer[1]);

  bool asking = true;
  while (asking) {
    DrawQuestion();
    if (WaitForKeyIn("BC") == 'C') {
      asking = false;
      break;
    }
    if (hands.dealt + 1 >= kHandSize) asking = false;
    stake = static_cast<int16_t>(stake + kStudStakeStep);
    if (DoorSession.RipOn) {
      ClearMessageArea();
      ShowGameTitle("Stud Poker");
    }
    ShowStake(stake);
    DealOneEach(hands);
  }
  // A call deals the rest without asking; the stake grows all the same.
  while (hands.dealt < kHandSize) {
    DealOneEach(hands);
    stake = static_cast<int16_t>(stake + kStudStakeStep);
  }

  int16_t player_score = ScoreDiceHand(hands.player);
  int16_t dealer_score = ScoreDiceHand(hands.dealer);
  ClearMessageArea();
  ShowGameTitle("Stud Poker");
  if (StudPokerOutcome(player_score, dealer_score) == kOutcomePlayerWins) {
    ShowPlayerWins();
    BookRound(player, stake);
  } else {
    ShowHouseWins();
    BookRound(player, static_cast<int16_t>(-stake));
  }
  ClosingPrompt();
}
