// The command line, the five-line door configuration file and the local
// logon; hands over to the drop-file reader that the BBS type names.
#pragma once

#include <cstdint>

#include "door/cmdline.h"
#include "door/dropfiles.h"
#include "door/session.h"
#include "door/setup.h"
#include "platform/text.h"

// The node the door is started for, when the command line or the board's
// environment tells it (0: not known). Start-up's reading puts it in the
// setup: it picks node n's DORINFOn.DEF and is the node of a drop file that
// names none.
void DoorSetKnownNode(int16_t node);

// Reads the five-line configuration file (name as typed) into setup.
DoorReadResult ReadConfigFile(const Text& name, DoorSetup* setup);
// Reads the drop file of the setup's BBS type into the record; an unknown
// type gives the door's message for it.
DropFileResult ReadSetupDropFile(const DoorSetup& setup, DoorSessionRecord& record);
// "■ Serial port locked at: N", the notice of a locked speed; empty for 0.
Text DoorLockedSpeedNotice(int32_t locked_baud_rate);

// Start-up's reading: the command line and the configuration file, then
// the local logon or the drop file of the BBS type, into DoorSession. It
// shows what a visit shows on the way (the local logon's questions, the
// locked speed) and never ends the program: a failure comes back as the
// door's message.
DoorReadResult ReadDoorConfig();
// A message of the start-up on the local screen, with a line end; also on
// standard error when there is no sysop console to show the screen.
void DoorStartupMessage(const Text& message);
// The drop file the start-up read, its name as the messages spell it or
// as given ("DOOR.SYS", "DORINFO4.DEF", "door32.sys"); empty before that
// and for a local logon.
const char* DoorDropFileRead();
// The path of that drop file as it was opened (folder as given).
const Text& DoorDropFilePath();
