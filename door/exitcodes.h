// The door's exit codes, for the board and any wrapper that starts it. A
// visit that ran ends 0 however it ended (the caller left, the time ran
// out, the carrier dropped, the sysop pressed F9); a visit that could not
// start ends with the code of what stopped it. Run-time errors end with
// their own number (2-106) and a signal ends the program as that signal
// does (128 + its number in a shell), so the set-up codes stay clear of
// both.
#pragma once

constexpr int kDoorExitVisit = 0;
constexpr int kDoorExitCommandLine = 64;    // an option, a parameter or the interrupt line
constexpr int kDoorExitConfiguration = 65;  // the configuration file
constexpr int kDoorExitDropFile = 66;       // the drop file
constexpr int kDoorExitCallerLine = 67;     // the caller's line (DOOR_COMn, DOOR_CHARSET, the line itself)
