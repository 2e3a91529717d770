// StudPoker: one round against the house (being written).
#include "games/games.h"

// Plays one round of StudPoker.
void PlayStudPoker(PlayerEntry& player) { (void)player; }

// The score of a hand.
int16_t ScoreDiceHand(const int16_t dice[5]) { return 6; }
// The showdown.
RoundOutcome StudPokerOutcome(int16_t player_score, int16_t dealer_score) { return player_score >= dealer_score ? kOutcomePlayerWins : kOutcomeHouseWins; }
