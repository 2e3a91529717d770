// The sysop's shell (ALT+D on the sysop's keyboard only): runs the command
// interpreter while the caller waits, then puts back drive, directory and
// both screens.
#pragma once

#include <cstdint>

#include "platform/video.h"

// The whole local screen as it was before the shell.
extern uint8_t ShellScreen[kVideoBytes];

// Tells the caller, runs the interpreter named by COMSPEC on the sysop's
// terminal and waits for it, then restores everything. Does nothing without
// a sysop console: the caller's line can never reach it.
void SysopShell();
