// Craps: two dice for a fixed $100. On the come-out 2 loses, 7 and 11 win,
// and any other total becomes the point; the player then rolls until the
// point comes again (a win) or a 7 or an 11 (a loss).
#include "games/games.h"

#include "console/keys.h"
#include "console/output.h"
#include "door/session.h"
#include "games/round.h"
#include "platform/random.h"
#include "table/banners.h"
#include "table/dice.h"
#include "table/rip.h"
#include "table/screen.h"

namespace {

constexpr int16_t kCrapsStake = 100;

// Where the two dice lie: RIP pixels and ANSI cells.
constexpr int16_t kRipDieX[2] = {250, 350};
constexpr int16_t kRipDieY = 150;
constexpr int16_t kAnsiDieColumn[2] = {35, 45};
constexpr int16_t kAnsiDieRow = 12;

// Rolls both dice, draws them over the old faces, returns the total.
int16_t RollAndDrawDice() {
  int16_t total = 0;
  for (int i = 0; i < 2; ++i) {
    int16_t face = RollDice("1d6");
    total = static_cast<int16_t>(total + face);
    if (DoorSession.RipOn)
      DrawDie(kRipDieX[i], kRipDieY, face);
    else
      DrawDie(kAnsiDieColumn[i], kAnsiDieRow, face);
  }
  return total;
}

// "You Need a " with the point, and the Reroll choice.
void ShowPointPrompt(int16_t point) {
  if (DoorSession.RipOn) {
    ClearMessageArea();
    ShowGameTitle("Craps");
    DoorWriteLn(RipColor(15));
    DoorWriteLn(RipFontStyle(2, 0, 4));
    SetRipButtonStyle(4);
    DoorWriteLn(RipTextXY(300, 70, "You Need a " + IntToText(point)));
    DrawRipButton(450, 70, "Reroll", 82, 'R');
    return;
  }
  DoorSetColor(15, 6);
  DoorGotoXY(35, 5);
  DoorWriteLn("You Need a " + IntToText(point) + " ");
  DrawAnsiOption(55, 5, "R", "eroll");
}

}  // namespace

// 2 loses at once; 7 and 11 win at once; the rest set the point.
CrapsVerdict CrapsComeOut(int16_t total) {
  if (total == 2) return kCrapsLose;
  if (total == 7) return kCrapsWin;
  if (total == 11) return kCrapsWin;
  return kCrapsRollAgain;
}

// The point wins; 7 and 11 lose; anything else rolls again.
CrapsVerdict CrapsAfterPoint(int16_t total, int16_t point) {
  if (total == point) return kCrapsWin;
  if (total == 7) return kCrapsLose;
  if (total == 11) return kCrapsLose;
  return kCrapsRollAgain;
}

// One round: come-out, rerolls while a point stands, the outcome, $100
// won or lost, and the closing prompt.
void PlayCraps(PlayerEntry& player) {
  RandomReseed();
  ShowGameTable(player.Balance);
  ShowGameTitle("Craps");
  int16_t point = RollAndDrawDice();
  CrapsVerdict verdict = CrapsComeOut(point);
  while (verdict == kCrapsRollAgain) {
    ShowPointPrompt(point);
    WaitForKeyIn("R");
    verdict = CrapsAfterPoint(RollAndDrawDice(), point);
  }
  ClearMessageArea();
  ShowGameTitle("Craps");
  if (verdict == kCrapsWin) {
    ShowPlayerWins();
    BookRound(player, kCrapsStake);
  } else {
    ShowHouseWins();
    BookRound(player, -kCrapsStake);
  }
  ClosingPrompt();
}
