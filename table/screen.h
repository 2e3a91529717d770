// The table screen every game plays on: backdrop, chip stacks, croupier,
// dice faces and the message area, each in a RIP and an ANSI form.
#pragma once

#include <cstdint>

void ShowGameTable(int32_t balance);
void DrawChipStacks(int32_t balance);
void DrawCroupier(int16_t mood);
void DrawDie(int16_t x, int16_t y, int16_t face);
void ClearMessageArea();
