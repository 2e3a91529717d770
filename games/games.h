// The six games and the instructions reader, called from the main menu.
#pragma once

#include <cstdint>

#include "casino/ledger.h"
#include "platform/text.h"

void PlayCraps(PlayerEntry& player);
void PlayRoulette(PlayerEntry& player);
void PlayBandit(PlayerEntry& player);
int16_t BanditPayout(int16_t left, int16_t middle, int16_t right);
void PlayStudPoker(PlayerEntry& player);
void PlayHighroller(PlayerEntry& player);
void PlayTwentyOne(PlayerEntry& player);
void ReadInstructions();

// ---------------------------------------------------------------------------
// The rules of each game as plain functions of dice and decisions, shared by
// the games and by the house-edge simulation, so the two can never disagree.

// How a round ends for the player.
enum RoundOutcome : int8_t {
  kOutcomePush,
  kOutcomePlayerWins,
  kOutcomeHouseWins,
};

// What one craps roll decides.
enum CrapsVerdict : int8_t {
  kCrapsWin,        // round over, player wins
  kCrapsLose,       // round over, player loses
  kCrapsRollAgain,  // the round goes on (on the come-out: the total is the point)
};

// The come-out roll: 2 loses, 7 and 11 win, any other total becomes the point.
CrapsVerdict CrapsComeOut(int16_t total);
// A roll after the point is set: the point wins, 7 and 11 lose.
CrapsVerdict CrapsAfterPoint(int16_t total, int16_t point);

// Roulette: +500 when the last spin shows the chosen face, else -100.
int16_t RouletteAmount(int16_t chosen, int16_t last_spin);

// Stud Poker: the score of five dice (order does not matter).
int16_t ScoreDiceHand(const int16_t dice[5]);
// Stud Poker showdown: ties go to the player.
RoundOutcome StudPokerOutcome(int16_t player_score, int16_t dealer_score);

// Highroller: the higher total wins, equal totals push.
RoundOutcome HighrollerOutcome(int16_t player_total, int16_t dealer_total);

// The dealer's standing decision in Twenty-One.
enum DealerDecision : int8_t {
  kDealerUndecided,
  kDealerHit,
  kDealerStand,
};

// Rule A: the dealer's decision after a player's hit that left P at 21 or less.
DealerDecision TwentyOneRuleA(int16_t player_total, int16_t dealer_total);
// Rule B: the dealer's decision during the dealer's own turn.
DealerDecision TwentyOneRuleB(int16_t player_total, int16_t dealer_total);
// The showdown: both over 21 push; a dealer over 21 or a higher player total
// at 21 or less wins for the player; anything else (ties too) for the house.
RoundOutcome TwentyOneOutcome(int16_t player_total, int16_t dealer_total);

// The state of a Twenty-One round: only totals and counts are kept.
struct TwentyOneHands {
  int16_t PlayerTotal = 0;
  int16_t DealerTotal = 0;
  int16_t PlayerDice = 0;  // dice in the player's hand, also the next die's place
  int16_t DealerDice = 0;
  DealerDecision Decision = kDealerUndecided;
};

// What a Twenty-One round needs from its surroundings: where dice come from,
// where they are shown, and the player's choice. The game wires these to the
// dice, the screen and the keys; the simulation to a strategy.
struct TwentyOneTable {
  int16_t (*RollDie)();                                 // one die, 1 to 6
  void (*ShowDie)(bool dealer, int16_t n, int16_t face);  // die n of a hand
  void (*AfterDeal)(const TwentyOneHands& hands);       // the croupier's face
  bool (*PlayerHits)(const TwentyOneHands& hands);      // true Hit, false Stand
  void (*BeforeDealerTurn)();                           // the buttons stop working
};

// Plays one Twenty-One round from the deal to the showdown.
RoundOutcome TwentyOnePlayRound(const TwentyOneTable& table, TwentyOneHands& hands);

// ---------------------------------------------------------------------------
// The instructions reader's page files.

constexpr int kPageLines = 100;
constexpr int kPageLineLength = 80;

// The page being read: 100 lines of at most 80 characters, lines past the
// end of the file empty.
struct InstructionPageRecord {
  Text Lines[kPageLines + 1];  // Lines[1..100]; Lines[0] is never used
};

extern InstructionPageRecord InstructionPage;

// True when the named page file can be opened; never stops the program.
bool PageFileExists(const Text& name);
// Fills InstructionPage from the named text file; a file that cannot be
// opened or read ends the program with the run-time I/O error.
void LoadInstructionPage(const Text& name);
// The file name of page number n: INSL.TXT for 0, INSn.TXT for n.
Text InstructionPageName(int16_t number);
