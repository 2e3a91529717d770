// Dice in NdM notation, booking money on a balance, and numbers as text.
#pragma once

#include <cstdint>

#include "platform/text.h"

// The total of N throws of an M-sided die for the dice text "NdM" ("d" or
// "D"; N defaults to 1, M to 6; a number that does not read gives 0, so no
// throws); -1 when the text holds no "d" or "D". Never seeds the source.
int16_t RollDice(const Text& spec);
// Adds the amount, widened with its sign, to the balance (a loss is negative).
void AddToBalance(int32_t& balance, int16_t amount);
// n in decimal, with "-" when negative, no leading zeros or blanks.
Text IntToText(int16_t n);
