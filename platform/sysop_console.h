// Where the sysop's local screen and keyboard are, chosen once at start-up
// from DOOR_CONSOLE: unset means the terminal on standard input/output when
// it is one and no caller line uses standard input/output; "none" means no
// console; a tty path means that terminal. The console is put in raw mode
// while the door runs and given back as it was.
#pragma once

// Opens the sysop console as DOOR_CONSOLE says. stdio_is_caller_line tells
// whether a COM line uses standard input/output. Safe to call more than once
// (later calls do nothing).
void SysopConsoleOpen(bool stdio_is_caller_line);
// Gives the terminal back in its original mode (the last screen stays).
void SysopConsoleClose();
// A sysop console is present.
bool SysopConsolePresent();
// Descriptor the keyboard reads (or -1), for the idle wait's poll.
int SysopConsoleInputFd();
// Descriptor the renderer writes (or -1).
int SysopConsoleOutputFd();
// For the sysop shell: hands the terminal back in its original (cooked)
// mode, and takes it back in raw mode with a full repaint afterwards.
void SysopConsoleSuspend();
void SysopConsoleResume();
