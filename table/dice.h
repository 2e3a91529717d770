// Dice in NdM notation, booking money on a balance, and numbers as text.
#pragma once

#include <cstdint>

#include "platform/text.h"

int16_t RollDice(const Text& spec);
void AddToBalance(int32_t& balance, int16_t amount);
Text IntToText(int16_t n);
