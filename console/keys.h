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
