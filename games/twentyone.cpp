// TwentyOne: one round against the house (being written).
#include "games/games.h"

// Plays one round of TwentyOne.
void PlayTwentyOne(PlayerEntry& player) { (void)player; }

// Rule A.
DealerDecision TwentyOneRuleA(int16_t player_total, int16_t dealer_total) { return kDealerStand; }
// Rule B.
DealerDecision TwentyOneRuleB(int16_t player_total, int16_t dealer_total) { return kDealerStand; }
// The showdown.
RoundOutcome TwentyOneOutcome(int16_t player_total, int16_t dealer_total) { return kOutcomePush; }
// One round.
RoundOutcome TwentyOnePlayRound(const TwentyOneTable& table, TwentyOneHands& hands) { return kOutcomePush; }
