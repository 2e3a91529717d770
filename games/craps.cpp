// Craps: one round against the house (being written).
#include "games/games.h"

// Plays one round of Craps.
void PlayCraps(PlayerEntry& player) { (void)player; }

// The come-out roll's verdict.
CrapsVerdict CrapsComeOut(int16_t total) { return kCrapsRollAgain; }
// A later roll's verdict.
CrapsVerdict CrapsAfterPoint(int16_t total, int16_t point) { return kCrapsRollAgain; }
