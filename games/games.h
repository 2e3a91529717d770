// The six games and the instructions reader, called from the main menu.
#pragma once

#include <cstdint>

#include "casino/ledger.h"

void PlayCraps(PlayerEntry& player);
void PlayRoulette(PlayerEntry& player);
void PlayBandit(PlayerEntry& player);
int16_t BanditPayout(int16_t left, int16_t middle, int16_t right);
void PlayStudPoker(PlayerEntry& player);
void PlayHighroller(PlayerEntry& player);
void PlayTwentyOne(PlayerEntry& player);
void ReadInstructions();
