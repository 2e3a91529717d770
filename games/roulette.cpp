// Roulette with one die: the player picks a face, the die spins 3 to 30
// times in one place, and the face it stops on decides. A hit pays $500, a
// miss loses the $100 stake, which makes the game even on average.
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

constexpr int16_t kRouletteWin = 500;
constexpr int16_t kRouletteStake = 100;

// The question and the six face choices.
void AskForFace() {
  if (DoorSession.RipOn) {
    DoorWriteLn(RipFontStyle(2, 0, 4));
    DoorWriteLn(RipColor(15));
    DoorWriteLn(RipTextXY(175, 50, "Which roll do you wish to bet on?"));
    SetRipButtonStyle(5);
    for (int16_t k = 1; k <= 6; ++k) {
      uint8_t digit = static_cast<uint8_t>('0' + k);
      DrawRipButton(static_cast<int16_t>(175 + 50 * (k - 1)), 70, Text::Char(digit), digit, digit);
    }
    return;
  }
  DoorSetColor(14, 6);
  DoorGotoXY(30, 4);
  DoorWriteLn("Which roll do you bet on?");
  for (int16_t k = 1; k <= 6; ++k)
    DrawAnsiOption(static_cast<int16_t>(30 + 3 * (k - 1)), 5,
                   Text::Char(static_cast<uint8_t>('0' + k)), "");
}

}  // namespace

// +500 for a hit, -100 for a miss.
int16_t RouletteAmount(int16_t chosen, int16_t last_spin) {
  return chosen == last_spin ? kRouletteWin : static_cast<int16_t>(-kRouletteStake);
}

// One round: the choice, the spins, the outcome and the closing prompt.
void PlayRoulette(PlayerEntry& player) {
  RandomReseed();
  ShowGameTable(player.Balance);
  ShowGameTitle("Roulette");
  AskForFace();
  int16_t chosen = static_cast<int16_t>(WaitForKeyIn("123456") - '0');
  ClearMessageArea();
  ShowGameTitle("Roulette");
  int16_t spins = RollDice("3d10");
  int16_t face = 0;
  for (int16_t spin = 1; spin <= spins; ++spin) {
    face = RollDice("1d6");
    if (DoorSession.RipOn)
      DrawDie(300, 200, face);
    else
      DrawDie(35, 12, face);
  }
  int16_t amount = RouletteAmount(chosen, face);
  if (amount > 0)
    ShowPlayerWins();
  else
    ShowHouseWins();
  BookRound(player, amount);
  ClosingPrompt();
}
