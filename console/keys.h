// The input watchdog: DoorReadKey waits for one key from the sysop's
// keyboard or the caller's line while it watches the carrier, the time
// limit and the caller's inactivity; ReadLocalKey performs the sysop's
// function keys (F6, F7, F9, F10, HOME, ALT+D).
#pragma once

#include <cstdint>

extern bool InChat;  // a sysop chat is in progress (F10 then does nothing)

// Waits for one key from the sysop or the caller under the watch; the
// carrier, inactivity and the time limit end the visit instead.
uint8_t DoorReadKey();
// Takes one local key: an ordinary key is returned, a sysop key performed
// and 0 returned.
uint8_t ReadLocalKey();

// The watch over the caller's inactivity and time limit, for a wait that
// does not go through DoorReadKey (the terminal probe swallowing an answer).
// Bytes that arrive do not count as activity: only a key the door takes as
// a key does, by starting a new wait.
struct InputWatch {
  int32_t reference = 0;  // time of day in seconds when the watch began
  int marks = 0;          // minute marks passed since then
};
// A watch that begins now.
InputWatch InputWatchStart();
// Serves a pending termination signal, then checks the inactivity limit and
// the time limit as a key wait does, and ends the visit with the limit's
// message when one has struck. Call it on every turn of the wait.
void InputWatchLimits(InputWatch& watch);
