// The random source: uniform whole numbers 0..n-1 without modulo bias,
// reseeded from the time of day mixed with a high-resolution clock and the
// process id (so two nodes starting a game in the same hundredth throw
// different dice). Tests can force the next values.
#pragma once

#include <cstdint>

// A uniform number 0..n-1; n of 0 or less gives 0.
int32_t RandomBelow(int32_t n);
// Reseeds the generator (each game does this at its start).
void RandomReseed();
// Tests: the next count calls of RandomBelow return these values (each taken
// modulo n, so a forced value always lies in range), in order, before the
// generator is used again. Reseeding does not drop forced values.
void RandomForce(const int32_t* values, int count);
void RandomClearForced();
// Tests and fuzzing: with fixed set, every reseed from now on starts from the
// seed given, mixed with the count of reseeds since this call, instead of the
// clocks and the process id, so that the same run throws the same dice.
void RandomSetFixedSeed(bool fixed, uint64_t seed = 0);
