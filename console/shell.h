// The sysop's shell (ALT+D on the sysop's keyboard only): runs the command
// interpreter while the caller waits, then puts back drive, directory and
// both screens.
#pragma once

#include <cstdint>

#include "platform/text.h"
#include "platform/video.h"

// The whole local screen as it was before the shell.
extern uint8_t ShellScreen[kVideoBytes];

// Tells the caller, runs the interpreter named by COMSPEC on the sysop's
// terminal and waits for it, then restores everything. Does nothing without
// a sysop console: the caller's line can never reach it. Where the shell is
// not allowed (SysopShellAllowed), the sysop gets a note on the status line
// instead, saying how to allow it, and the caller gets nothing.
void SysopShell();
// Whether ALT+D may open the shell. DOOR_SHELL=off: never; DOOR_SHELL=on:
// on any sysop console; otherwise only on a console the sysop chose
// (DOOR_CONSOLE names it, or a local logon started at it), never on one
// that is the door's standard input/output only because the drop file said
// the visit was local: in a stdio slot that terminal may be a caller's.
bool SysopShellAllowed();
// DOOR_SHELL as the shell reads it: "ON", "OFF", or empty for neither.
Text SysopShellSetting();
