// The door console: the one road by which anything reaches the caller.
// Every text goes first to the local screen, through the local ANSI
// interpreter, then, in a remote visit, byte for byte to the serial line.
#pragma once

#include <cstdint>

#include "platform/text.h"

// The local screen's current attribute lives in the screen model
// (VideoTextAttr); LocalAttribute() reads it.
uint8_t LocalAttribute();

void DoorWrite(const Text& text);
void DoorWriteLn(const Text& text);
void DoorSetColor(int16_t foreground, int16_t background);
int16_t DoorForeColor();
int16_t DoorBackColor();
void DoorClearScreen();
void DoorGotoXY(int16_t column, int16_t row);
bool DoorKeyPressed();
Text AnsiColorSequence(uint8_t attribute);
void LocalSetColor(int16_t foreground, int16_t background);
