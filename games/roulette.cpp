// Roulette: one round against the house (being written).
#include "games/games.h"

// Plays one round of Roulette.
void PlayRoulette(PlayerEntry& player) { (void)player; }

// The amount booked for a spin.
int16_t RouletteAmount(int16_t chosen, int16_t last_spin) { return chosen == last_spin ? 500 : -100; }
