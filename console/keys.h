// The input watchdog: DoorReadKey waits for one key from the sysop's
// keyboard or the caller's line while it watches the carrier, the time
// limit and the caller's inactivity; ReadLocalKey performs the sysop's
// function keys (F6, F7, F9, F10, HOME, ALT+D).
#pragma once

#include <cstdint>

extern bool InChat;  // a sysop chat is in progress (F10 then does nothing)

uint8_t DoorReadKey();
uint8_t ReadLocalKey();
