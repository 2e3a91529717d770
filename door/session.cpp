#include "door/session.h"

DoorSessionRecord DoorSession;

void DoorSessionReset() { DoorSession = DoorSessionRecord(); }
