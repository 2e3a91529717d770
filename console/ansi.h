// The local ANSI interpreter: performs on the local screen the subset of
// ANSI sequences the door and its display files use (colour, cursor moves,
// clears, save/restore), shows everything else as text, one character at a
// time, with its state kept between calls so a sequence may be split
// across writes.
#pragma once

#include <cstdint>

#include "platform/text.h"

struct LocalAnsiState {
  Text PendingSequence;  // the escape sequence received so far; empty: none
  int SavedCursorRow = 1;
  int SavedCursorColumn = 1;
};

extern LocalAnsiState LocalAnsi;

void LocalPutChar(uint8_t c);
void LocalWrite(const Text& text);
// Value of the text's leading decimal digits (0 when none); the digits are
// removed from text.
uint16_t TakeNumber(Text& text);
bool IsDigitChar(uint8_t c);

// Tests: no sequence open, saved cursor 1,1.
void LocalAnsiReset();
