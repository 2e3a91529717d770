// The sysop's shell (ALT+D on the sysop's keyboard only): runs the command
// interpreter while the caller waits, then puts back directory and screens.
#pragma once

void SysopShell();
