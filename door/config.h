// The command line, the five-line door configuration file and the local
// logon; hands over to the drop-file reader that the BBS type names.
#pragma once

#include "platform/text.h"

// The "■ " that begins every message of the door's own (code page 437
// character 254 and a blank).
constexpr char kDoorBox[] = "\xFE ";

// Keeps the command line as the program received it (main calls this before
// DoorStartup).
void DoorSetCommandLine(int argc, char** argv);
// Number of parameters after the program's name.
int DoorParamCount();
// Parameter index (1-based, as DOS numbers them), cut at 255 characters;
// empty when there is no such parameter.
Text DoorParam(int index);

// Reads the command line and the configuration file, then performs the
// local logon or calls the drop-file reader of the BBS type; ends the door
// with its message on any failure.
void ReadDoorConfig();
// A copy of the text with the letters a-z made capitals; every other
// character, accented letters included, stays as it is.
Text UpperCaseText(const Text& text);
// A message of the start-up on the local screen, with a line end; also on
// standard error when there is no sysop console to show the screen.
void DoorStartupMessage(const Text& message);
// A fatal start-up message: two bells, the message and a line end on the
// local screen only (and on standard error when there is no sysop console),
// then the door ends with exit code 0.
[[noreturn]] void DoorFail(const Text& message);
// The local logon was asked for on the command line ("/L" in any case as
// parameter 2).
bool DoorLocalLogonRequested();
// The drop file the start-up read ("DOOR.SYS", ...); empty before that
// and for a local logon.
const char* DoorDropFileRead();
