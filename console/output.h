// The door console: the one road by which anything reaches the caller.
// Every text goes first to the local screen, through the local ANSI
// interpreter, then, in a remote visit, byte for byte to the serial line.
#pragma once

#include <cstdint>

#include "platform/text.h"

// The local screen's current attribute lives in the screen model
// (VideoTextAttr); LocalAttribute() reads it.
uint8_t LocalAttribute();

// The text to the local screen, then, in a remote visit, to the caller.
void DoorWrite(const Text& text);
// DoorWrite, then a line end in light grey on black, then the colour before.
void DoorWriteLn(const Text& text);
// The colour at both ends (background 8-15: blink); nothing without ANSI.
void DoorSetColor(int16_t foreground, int16_t background);
// Foreground 0-15 of the local attribute.
int16_t DoorForeColor();
// Background 0-15 of the local attribute (8-15: blink on 0-7).
int16_t DoorBackColor();
// Clears both screens (the local window only) and redraws the status line.
void DoorClearScreen();
// Moves the cursor at both ends; nothing without ANSI. A row outside the
// local window moves only the caller's cursor.
void DoorGotoXY(int16_t column, int16_t row);
// A key waits at the sysop's keyboard or, remotely, from the caller.
bool DoorKeyPressed();
// The ANSI colour sequence of a PC attribute ("\x1B[0;...m").
Text AnsiColorSequence(uint8_t attribute);
// The local colour alone, set through the interpreter.
void LocalSetColor(int16_t foreground, int16_t background);
// A RIP caller's colour, held back since the last text it was shown, sent
// now on a line of its own (a RIP caller handed back gets the colour the
// board writes on next); nothing in the other modes or with none held.
void DoorSendHeldColour();
// Tests: the caller's line back to a fresh one (nothing sent on it yet).
void DoorOutputReset();
