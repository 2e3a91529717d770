// The local ANSI interpreter: performs on the local screen the subset of
// ANSI sequences the door and its display files use (colour, cursor moves,
// clears, save/restore), shows everything else as text, one character at a
// time, with its state kept between calls so a sequence may be split
// across writes.
#pragma once

#include <cstdint>

#include "platform/text.h"

// The interpreter's state, kept for the whole run.
struct LocalAnsiState {
  Text PendingSequence;  // the escape sequence received so far; empty: none
  int SavedCursorRow = 1;
  int SavedCursorColumn = 1;
};

extern LocalAnsiState LocalAnsi;

// One character through the interpreter, onto the local screen.
void LocalPutChar(uint8_t c);
// Every character of the text through the interpreter, in order.
void LocalWrite(const Text& text);
// The same for n bytes.
void LocalWriteBytes(const uint8_t* bytes, int n);
// Value of the text's leading decimal digits (0 when none); the digits are
// removed from text.
uint16_t TakeNumber(Text& text);
// True for "0" to "9".
bool IsDigitChar(uint8_t c);

// Tests: no sequence open, saved cursor 1,1.
void LocalAnsiReset();
