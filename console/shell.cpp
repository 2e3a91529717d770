// The sysop's shell (ALT+D).
#include "console/shell.h"

// Runs the command interpreter for the sysop (not yet built).
void SysopShell() {}
