// Titles, outcome banners, RIP buttons and styles, ANSI key prompts and RIP
// sound cues.
#pragma once

#include <cstdint>

#include "platform/text.h"

void PlayRipSound(int16_t kind);
void SetRipButtonStyle(int16_t kind);
void DrawRipButton(int16_t x, int16_t y, const Text& label, uint8_t hot_key, uint8_t command);
void DrawAnsiOption(int16_t column, int16_t row, const Text& key, const Text& rest);
void SetRipFontStyle(int16_t font, int16_t size);
void ShowGameTitle(const Text& name);
void ShowPush();
void ShowPlayerWins();
void ShowHouseWins();
