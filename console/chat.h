// Sysop chat (F10): split-screen or line layout between sysop and caller,
// and the direct copy and repaint of local screen cells that the shell uses
// as well.
#pragma once

#include <cstdint>

#include "platform/text.h"

void SysopChat();
// Copy (right-left+1) cells of each row top..bottom between screen memory
// and buffer (rows one after another, 2 bytes a cell); absolute positions.
void SaveScreenRect(int left, int top, int right, int bottom, uint8_t* buffer);
void RestoreScreenRect(int left, int top, int right, int bottom, const uint8_t* buffer);
// Re-sends rows 1-23 of a saved 80 x 25 screen to both ends.
void RepaintSavedScreen(const uint8_t* saved_screen);
