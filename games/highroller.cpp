// Highroller: a dice duel. The player picks 1 to 5 dice a side at $100 a
// die (or cancels), both sides roll that many, and the higher total wins;
// equal totals push.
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

constexpr int16_t kHighrollerStakePerDie = 100;

// The question, the five number choices and Cancel.
void AskForDice() {
  if (DoorSession.RipOn) {
    DoorWriteLn(RipFontStyle(2, 0, 4));
    DoorWriteLn(RipColor(15));
    DoorWriteLn(RipTextXY(175, 50, "How many die do you wish to bet on?"));
    SetRipButtonStyle(5);
    for (int16_t k = 1; k <= 5; ++k) {
      uint8_t digit = static_cast<uint8_t>('0' + k);
      DrawRipButton(static_cast<int16_t>(175 + 50 * (k - 1)), 70, Text::Char(digit), digit, digit);
    }
    SetRipButtonStyle(1);
    DrawRipButton(425, 70, "Cancel", 67, 'C');
    return;
  }
  DoorSetColor(14, 6);
  DoorGotoXY(30, 4);
  DoorWriteLn("How many dice you want to try?");
  for (int16_t k = 1; k <= 5; ++k)
    DrawAnsiOption(static_cast<int16_t>(30 + 3 * (k - 1)), 5,
                   Text::Char(static_cast<uint8_t>('0' + k)), "");
  DrawAnsiOption(45, 5, "C", "ancel");
}

// Rolls die number k of a hand, draws it at its place and returns it.
int16_t RollHandDie(bool dealer, int16_t k) {
  int16_t face = RollDice("1d6");
  if (DoorSession.RipOn)
    DrawDie(static_cast<int16_t>(50 * k), dealer ? 150 : 250, face);
  else
    DrawDie(static_cast<int16_t>(5 * k), dealer ? 10 : 15, face);
  return face;
}

}  // namespace

// The higher total wins; equal totals push.
RoundOutcome HighrollerOutcome(int16_t player_total, int16_t dealer_total) {
  if (player_total > dealer_total) return kOutcomePlayerWins;
  if (dealer_total > player_total) return kOutcomeHouseWins;
  return kOutcomePush;
}

// One round: the number of dice (or a cancel), the dice of both sides, the
// outcome and the closing prompt.
void PlayHighroller(PlayerEntry& player) {
  ShowGameTable(player.Balance);
  ShowGameTitle("Highroller");
  RandomReseed();
  AskForDice();
  uint8_t key = WaitForKeyIn("C12345");
  int16_t dice = key == 'C' ? 0 : static_cast<int16_t>(key - '0');
  ClearMessageArea();
  ShowGameTitle("Highroller");
  DrawHandLabels();
  if (key == 'C') return;

  int16_t player_total = 0;
  int16_t dealer_total = 0;
  for (int16_t k = 1; k <= dice; ++k) {
    player_total = static_cast<int16_t>(player_total + RollHandDie(false, k));
    dealer_total = static_cast<int16_t>(dealer_total + RollHandDie(true, k));
  }
  int16_t stake = static_cast<int16_t>(kHighrollerStakePerDie * dice);
  switch (HighrollerOutcome(player_total, dealer_total)) {
    case kOutcomePlayerWins:
      ShowPlayerWins();
      BookRound(player, stake);
      break;
    case kOutcomeHouseWins:
      ShowHouseWins();
      BookRound(player, static_cast<int16_t>(-stake));
      break;
    case kOutcomePush:
      ShowPush();
      break;
  }
  ClosingPrompt();
}
