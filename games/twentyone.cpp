// Twenty-One with dice: three dice each, the player hits or stands, the
// dealer draws by a fixed rule alongside the player and then on its own,
// and the total nearer to 21 without going over wins $100.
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

constexpr int16_t kTwentyOneStake = 100;
constexpr int kDealDice = 3;

// One die for the player: counted, rolled, added and shown at its place.
void PlayerDraws(const TwentyOneTable& table, TwentyOneHands& hands) {
  ++hands.PlayerDice;
  int16_t face = table.RollDie();
  hands.PlayerTotal = static_cast<int16_t>(hands.PlayerTotal + face);
  table.ShowDie(false, hands.PlayerDice, face);
}

// One die for the dealer, likewise.
void DealerDraws(const TwentyOneTable& table, TwentyOneHands& hands) {
  ++hands.DealerDice;
  int16_t face = table.RollDie();
  hands.DealerTotal = static_cast<int16_t>(hands.DealerTotal + face);
  table.ShowDie(true, hands.DealerDice, face);
}

// The screen's side of a round: dice from RollDice, dice drawn on the
// table, the player's choice from the keys.
int16_t ScreenRollDie() { return RollDice("1d6"); }

// Die n of a hand: the dealer's row above the player's; a long hand runs
// on to the right past the screen's edge, as computed.
void ScreenShowDie(bool dealer, int16_t n, int16_t face) {
  if (DoorSession.RipOn)
    DrawDie(static_cast<int16_t>(50 * n), dealer ? 150 : 250, face);
  else
    DrawDie(static_cast<int16_t>(5 * n), dealer ? 10 : 15, face);
}

// The croupier's face after the deal: a grin when the dealer holds more
// than 16 against a player below 17, a frown the other way round.
void ScreenAfterDeal(const TwentyOneHands& hands) {
  if (hands.DealerTotal > 16 && hands.PlayerTotal < 17)
    DrawCroupier(2);
  else if (hands.PlayerTotal > 16 && hands.DealerTotal < 17)
    DrawCroupier(3);
}

// The labels with the Hit and Stand choices, then the player's key.
bool ScreenPlayerHits(const TwentyOneHands&) {
  DrawHandLabels();
  if (DoorSession.RipOn) {
    DrawRipButton(300, 70, "Hit", 72, 'H');
    DrawRipButton(450, 70, "Stand", 83, 'S');
  } else {
    DrawAnsiOption(30, 4, "H", "it");
    DrawAnsiOption(40, 4, "S", "tand");
  }
  return WaitForKeyIn("HS") == 'H';
}

// The Hit and Stand buttons stop working once the player's turn is over.
void ScreenBeforeDealerTurn() {
  if (DoorSession.RipOn) DoorWriteLn("!|1K");
}

constexpr TwentyOneTable kScreenTable = {
    ScreenRollDie, ScreenShowDie, ScreenAfterDeal, ScreenPlayerHits, ScreenBeforeDealerTurn,
};

}  // namespace

// The dealer alongside the player: stands on a player's 21, draws below 16,
// draws to pass a player below 21, else stands.
DealerDecision TwentyOneRuleA(int16_t player_total, int16_t dealer_total) {
  if (player_total == 21) return kDealerStand;
  if (dealer_total < 16) return kDealerHit;
  if (player_total < 21 && dealer_total < player_total) return kDealerHit;
  return kDealerStand;
}

// The dealer on its own: draws below 16 even against a 21, stands on a
// player's 21, draws to pass a player not over 21, else stands.
DealerDecision TwentyOneRuleB(int16_t player_total, int16_t dealer_total) {
  if (dealer_total < 16) return kDealerHit;
  if (player_total == 21) return kDealerStand;
  if (player_total < 22 && dealer_total < player_total) return kDealerHit;
  return kDealerStand;
}

// Both over 21 push; a dealer over 21, or a higher player total not over
// 21, wins for the player; everything else, ties included, for the house.
RoundOutcome TwentyOneOutcome(int16_t player_total, int16_t dealer_total) {
  if (player_total > 21 && dealer_total > 21) return kOutcomePush;
  if (dealer_total > 21 || (player_total > dealer_total && player_total <= 21))
    return kOutcomePlayerWins;
  return kOutcomeHouseWins;
}

// The deal, the player's turn with the dealer drawing alongside, the
// dealer's own turn, and the showdown. A dealer's Stand is final.
RoundOutcome TwentyOnePlayRound(const TwentyOneTable& table, TwentyOneHands& hands) {
  for (int i = 0; i < kDealDice; ++i) {
    PlayerDraws(table, hands);
    DealerDraws(table, hands);
  }
  table.AfterDeal(hands);

  bool over = false;
  while (!over) {
    if (table.PlayerHits(hands))
      PlayerDraws(table, hands);
    else
      over = true;
    if (hands.PlayerTotal > 21) over = true;
    if (!over && hands.Decision != kDealerStand) {
      hands.Decision = TwentyOneRuleA(hands.PlayerTotal, hands.DealerTotal);
      if (hands.Decision == kDealerHit) DealerDraws(table, hands);
    }
    if (hands.DealerTotal > 21) over = true;
  }
  table.BeforeDealerTurn();

  over = false;
  while (!over) {
    if (hands.Decision != kDealerStand) {
      hands.Decision = TwentyOneRuleB(hands.PlayerTotal, hands.DealerTotal);
      if (hands.Decision == kDealerHit) DealerDraws(table, hands);
    }
    if (hands.Decision == kDealerStand || hands.DealerTotal > 21) over = true;
  }
  return TwentyOneOutcome(hands.PlayerTotal, hands.DealerTotal);
}

// One round on the table screen, $100 won or lost (nothing on a push), and
// the closing prompt.
void PlayTwentyOne(PlayerEntry& player) {
  RandomReseed();
  ShowGameTable(player.Balance);
  ShowGameTitle("Twenty-One");
  TwentyOneHands hands;
  RoundOutcome outcome = TwentyOnePlayRound(kScreenTable, hands);
  ClearMessageArea();
  ShowGameTitle("Twenty-One");
  switch (outcome) {
    case kOutcomePush:
      ShowPush();
      break;
    case kOutcomePlayerWins:
      ShowPlayerWins();
      BookRound(player, kTwentyOneStake);
      break;
    case kOutcomeHouseWins:
      ShowHouseWins();
      BookRound(player, static_cast<int16_t>(-kTwentyOneStake));
      break;
  }
  ClosingPrompt();
}
