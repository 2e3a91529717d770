// Bandit: one round against the house (being written).
#include "games/games.h"

// Plays one round of Bandit.
void PlayBandit(PlayerEntry& player) { (void)player; }

// The multiplier of the stake for the three reels.
int16_t BanditPayout(int16_t left, int16_t middle, int16_t right) { return -1; }
