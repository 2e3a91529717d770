// The command line and the five-line door configuration file, with the
// local logon; hands over to the drop-file reader the BBS type names.
#pragma once

#include "platform/text.h"

// The command line as the program received it (set by main before
// DoorStartup).
void DoorSetCommandLine(int argc, char** argv);
int DoorParamCount();
Text DoorParam(int index);  // 1-based, as DOS ParamStr

void ReadDoorConfig();
Text UpperCaseText(const Text& text);
// A fatal start-up message: two bells, the message and a line end on the
// local screen only (and on standard error when there is no sysop console),
// then the door ends with exit code 0.
[[noreturn]] void DoorFail(const Text& message);
