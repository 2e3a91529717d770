// The local ANSI interpreter: performs on the local screen the subset of
// ANSI sequences the door and its display files use (colour, cursor moves,
// clears, save/restore), shows everything else as text, one character at a
// time, with its state kept between calls so a sequence may be split
// across writes.
#pragma once

#include <cstdint>

#include "platform/text.h"

// Where the interpreter stands in its grammar: how much of an escape
// sequence it has received.
enum class AnsiState : uint8_t {
  kPlain,       // no sequence open
  kEscape,      // ESC alone
  kBracket,     // ESC "[", no parameter yet
  kParameters,  // ESC "[" and parameter characters (a digit first)
};

// The numbers of the open sequence's parameters, read as its characters
// arrive (only those the kept text holds).
struct AnsiParameters {
  static constexpr int kMost = 128;               // the longest kept sequence holds 127
  static constexpr uint32_t kNoDigits = 0x10000;  // a parameter without a digit, as in "1;;2"
  uint32_t Number[kMost] = {};    // 0-65535 (16 bits, wrapping) or kNoDigits
  int Count = 0;                  // parameters read to their end
  uint32_t Current = kNoDigits;   // the one being read
};

// The interpreter's state, kept for the whole run.
struct LocalAnsiState {
  AnsiState State = AnsiState::kPlain;
  Text PendingSequence;  // the escape sequence received so far; empty: none
  AnsiParameters Parameters;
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
