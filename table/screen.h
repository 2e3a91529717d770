// The table screen every game plays on: backdrop, chip stacks, croupier,
// dice faces and the message area, each in a RIP and an ANSI form.
#pragma once

#include <cstdint>

// The backdrop, the chips in the table's own bank column, the croupier.
void ShowGameTable(int32_t balance);
// The chips in the menu's bank column, the full height of the screen.
void DrawChipStacks(int32_t balance);
void DrawCroupier(int16_t mood);
void DrawDie(int16_t x, int16_t y, int16_t face);
void ClearMessageArea();
