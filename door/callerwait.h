// The sysop's screen while a listening line (DOOR_COMn=listen: or
// telnet-listen:) waits for its caller: where it waits and how to stop,
// and F9 or Ctrl-C on the sysop's keyboard ending the wait and the door.
#pragma once

#include "door/callerline.h"
#include "platform/text.h"

// For a listening line with a sysop console: shows the wait on the local
// screen and has the wait watch the sysop's keys. Nothing otherwise.
void DoorShowCallerWait(const CallerLineChoice& choice);
// The lines the sysop's screen shows for a listening setting ("listen:ADDR:PORT"
// or "telnet-listen:ADDR:PORT") on the COM port; empty texts for any
// other setting.
struct CallerWaitText {
  Text where;    // "Waiting for the caller on COM1: telnet-listen:127.0.0.1:2323"
  Text connect;  // how the caller connects
  Text stop;     // how the sysop stops the wait
};
CallerWaitText DoorCallerWaitText(int com, const Text& setting);
