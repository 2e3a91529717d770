// The command line, the door configuration file and the local logon.
#include "door/config.h"

#include "platform/dos.h"

void DoorSetCommandLine(int, char**) {}
int DoorParamCount() { return 0; }
Text DoorParam(int) { return Text(); }
void ReadDoorConfig() {}
Text UpperCaseText(const Text& text) { return text; }
void DoorFail(const Text&) { DosHalt(0); }
