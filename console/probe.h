// The terminal probe: asks the caller's terminal for a cursor position
// report and watches for an answer that starts with ESC.
#pragma once

#include <cstdint>

bool ProbeAnsiTerminal();
// A received byte 0-255, or -1 when none came within the seconds; ends the
// door (exit code 0) when the carrier is lost.
int16_t ComWaitChar(int16_t seconds);
