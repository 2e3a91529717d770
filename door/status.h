// The session clock and the sysop's two-row status line (rows 24 and 25 of
// the local screen, never sent to the caller).
#pragma once

#include <cstdint>

#include "platform/text.h"

// The longest time limit the door holds, in minutes (about 22 days): a
// drop file's larger time, a board's "unlimited", saturates here.
constexpr int16_t kTimeLimitMax = INT16_MAX;
// A drop file's minutes as a time limit: above kTimeLimitMax saturates,
// below 0 counts as 0.
int16_t TimeLimitFromMinutes(int64_t minutes);
// F6/F7 arithmetic: the limit changed by minutes, held at the ends of its
// 16 bits.
int16_t SaturatedLimit(int32_t minutes);
// Whole minutes since the door started (across one midnight).
int16_t MinutesOn();
// The time limit minus MinutesOn; 0 or less when the time is used up.
int16_t MinutesLeft();
// Redraws rows 24 and 25, blanking them first when asked. On a sysop's
// terminal of 24 rows (VideoShownRows) the status line is one row, row 24:
// the caller's name, the time left, the speed and "[HOME] For Help", or the
// sysop keys in short words; row 25 stays blank.
void DrawStatusLine(bool clear_first);
// The sysop's terminal changed between 24 rows and more since the status
// line was last drawn: it wants drawing again, blanked first.
bool StatusLineOutOfDate();
// Switches the local cursor off (its shape saved at the first call).
void HideCursor();
// Gives the local cursor back its saved shape.
void ShowCursor();
// F6: five minutes less, then a redraw.
void TakeFiveMinutes();
// F7: five minutes more, then a redraw.
void GiveFiveMinutes();
// HOME: the status line between the caller's data and the sysop's keys.
void ToggleStatusHelp();
// A one-line note for the sysop in place of the status line's last row
// (local screen only), shown until ClearStatusNote: the key wait clears it
// when it hands on the next key.
void ShowStatusNote(const Text& note);
void ClearStatusNote();
