// The terminal probe: asks the caller's terminal for a cursor position
// report and watches for an answer that starts with ESC.
#pragma once

#include <cstdint>

#include "platform/text.h"

// True when the terminal answered; an answer that never stops coming is
// ended by the inactivity and time limits, as a key wait is.
bool ProbeAnsiTerminal();
// ProbeAnsiTerminal for the opening. With DOOR_CHARSET=auto and a terminal
// that is no RIPscrip one (RipOn clear), an answer that came within a round
// trip of 0.2 s also brings a question: one two-byte character between two
// more position requests, the answers swallowed with the probe's own. When
// the cursor moved one column, the terminal shows UTF-8 and the caller's
// line turns to UTF-8; the character is erased again. Answers later than
// 0.3 s leave code page 437.
bool ProbeAnsiTerminalAndCharset();
// The caller's character set after the opening, in words for the sysop's
// log: "characters utf-8 (DOOR_CHARSET auto: the terminal shows UTF-8)".
Text ProbeCharsetChoice();
// A received byte 0-255, or -1 when none came within the seconds; ends the
// door (exit code 0) when the carrier is lost.
int16_t ComWaitChar(int16_t seconds);
