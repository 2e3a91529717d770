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

// What bytes through the interpreter do to the text attribute, worked out
// without performing them: the one thing about the local screen that the
// caller's bytes depend on (a line end restores the colour its text left).
// Only a complete "m" sequence changes the attribute; the follower tracks
// the open sequence as the interpreter keeps it, cut at the same length.
struct AnsiAttributeFollower {
  uint8_t attribute = 7;         // the attribute once the bytes so far are performed
  uint8_t stage = 0;             // the open sequence: 0 none, 1 ESC, 2 ESC "[", 3 parameters
  int length = 0;                // characters the interpreter keeps of it
  uint8_t applied = 0;           // in parameters: the attribute with the numbers before this one
  uint16_t number = 0;           // in parameters: the number being read
};

// A follower that starts where the interpreter and the screen stand now.
AnsiAttributeFollower LocalAttributeFollower();
// The follower after n more bytes, as LocalWriteBytes would take them.
void FollowAttribute(AnsiAttributeFollower& follower, const uint8_t* bytes, int n);

// Tests: no sequence open, saved cursor 1,1.
void LocalAnsiReset();
