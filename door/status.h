// The session clock and the sysop's two-row status line (rows 24 and 25 of
// the local screen, never sent to the caller).
#pragma once

#include <cstdint>

int16_t MinutesOn();
int16_t MinutesLeft();
void DrawStatusLine(bool clear_first);
void HideCursor();
void ShowCursor();
void TakeFiveMinutes();
void GiveFiveMinutes();
void ToggleStatusHelp();
