// Bandit: a one-armed bandit whose three reels are dice. The player raises
// the stake in steps of $100 up to $1000, pulls, and the reels' last faces
// give a multiplier of the stake.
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

constexpr int16_t kBanditStakeStep = 100;
constexpr int16_t kBanditStakeMax = 1000;

// Three of a kind of faces 2 to 6 and what each pays; three ones are
// handled with the other ones.
constexpr int16_t kThreeOfAKind[7] = {0, 5, 8, 10, 15, 20, -2};

// Where the reels lie: RIP pixels and ANSI cells.
constexpr int16_t kRipReelX[3] = {250, 300, 350};
constexpr int16_t kRipReelY = 150;
constexpr int16_t kAnsiReelColumn[3] = {25, 35, 45};
constexpr int16_t kAnsiReelRow = 12;

// The Bet and Roll choices.
void DrawStakeChoices() {
  if (DoorSession.RipOn) {
    SetRipButtonStyle(4);
    DoorWriteLn(RipFontStyle(2, 0, 4));
    DrawRipButton(300, 70, "Bet", 66, 'B');
    DrawRipButton(450, 70, "Roll", 82, 'R');
    return;
  }
  DrawAnsiOption(30, 5, "B", "et");
  DrawAnsiOption(40, 5, "R", "oll");
}

}  // namespace

// The multiplier: -1 unless a test below fits, each fitting test replacing
// the one before. A 1 pays on the right, more as it repeats leftwards.
int16_t BanditPayout(int16_t left, int16_t middle, int16_t right) {
  int16_t multiplier = -1;
  if (right == 1) multiplier = 1;
  if (middle == 1 && right == 1) multiplier = 3;
  if (left == middle && middle == right && left >= 1 && left <= 6) multiplier = kThreeOfAKind[left];
  return multiplier;
}

// One pull: the stake choice, the spins, the payout and the closing prompt.
void PlayBandit(PlayerEntry& player) {
  int16_t stake = kBanditStakeStep;
  RandomReseed();
  ShowGameTable(player.Balance);
  ShowGameTitle("Bandit");
  ShowStake(stake);
  for (;;) {
    DrawStakeChoices();
    if (WaitForKeyIn("RB") == 'R') break;
    stake = static_cast<int16_t>(stake + kBanditStakeStep);
    if (stake > kBanditStakeMax) stake = kBanditStakeMax;
    if (DoorSession.RipOn) {
      ClearMessageArea();
      ShowGameTitle("Bandit");
    }
    ShowStake(stake);
  }
  ClearMessageArea();
  ShowGameTitle("Bandit");
  int16_t spins = RollDice("2d10");
  int16_t reels[3] = {0, 0, 0};
  for (int16_t spin = 1; spin <= spins; ++spin) {
    for (int16_t& reel : reels) reel = RollDice("1d6");
    for (int i = 0; i < 3; ++i) {
      if (DoorSession.RipOn)
        DrawDie(kRipReelX[i], kRipReelY, reels[i]);
      else
        DrawDie(kAnsiReelColumn[i], kAnsiReelRow, reels[i]);
    }
  }
  int16_t multiplier = BanditPayout(reels[0], reels[1], reels[2]);
  if (multiplier > 0)
    ShowPlayerWins();
  else
    ShowHouseWins();
  BookRound(player, static_cast<int16_t>(multiplier * stake));
  ClosingPrompt();
}
