// Highroller: one round against the house (being written).
#include "games/games.h"

// Plays one round of Highroller.
void PlayHighroller(PlayerEntry& player) { (void)player; }

// The showdown.
RoundOutcome HighrollerOutcome(int16_t player_total, int16_t dealer_total) { return kOutcomePush; }
