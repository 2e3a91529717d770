// The PC's clocks: the time of day kept by DOS (with hundredths), the BIOS
// timer tick count (16 bits, about 18.2 a second, wrapping), delays and the
// speaker's beep. Tests switch to a manual clock that runs only when told
// (or when the door waits), so minute marks, midnight and three-minute
// timeouts take milliseconds.
#pragma once

#include <cstdint>

struct TimeOfDay {
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t hundredths = 0;
};

// The host's local time of day (or the manual clock's).
TimeOfDay ClockTimeOfDay();
// Seconds since midnight of the time of day, 0..86399.
int32_t ClockSecondsOfDay();
// Seconds since local midnight, 0..86399, at a moment of host time (seconds
// since 1970 in UTC), in the host's time zone.
int32_t ClockLocalSecondsOfDay(int64_t host_seconds);
// The BIOS tick count: monotonic time at 1193182/65536 ticks a second,
// truncated to 16 bits.
uint16_t ClockTicks();
// Milliseconds of monotonic time (wraps after 49 days); for waits that need
// finer steps than ticks.
uint32_t ClockMilliseconds();
// Waits ms milliseconds, releasing the time slice while it waits (the idle
// wait), so a delay keeps the line and the sysop's screen served.
void ClockDelay(uint32_t ms);
// The speaker's short beep: a bell on the sysop's terminal.
void ClockBeep();
// Where the speaker sounds: the sysop console plugs its bell in when it
// takes a terminal (nullptr: the beep is only counted).
void ClockSetSpeaker(void (*speaker)());

// Test control. In manual mode the time of day and the ticks stand still
// until ClockAdvance, and every idle wait advances them by the time it would
// have slept, so waiting loops run at full speed.
void ClockSetManual(bool manual);
bool ClockIsManual();
void ClockSetTimeOfDay(int hour, int minute, int second, int hundredths = 0);
void ClockAdvance(uint32_t ms);
// Sets the manual clock's BIOS tick count (it counts on from there).
void ClockSetTicks(uint16_t ticks);
// A function the manual clock calls each time it has moved on, with the
// milliseconds since it was turned on (a scripted caller types as time
// passes); nullptr for none. ClockSetManual(false) drops it.
using ClockAdvanceHook = void (*)(uint64_t manual_ms);
void ClockSetAdvanceHook(ClockAdvanceHook hook);
// Beeps sounded so far (tests).
int ClockBeepCount();

// The host's local date and time now, "YYYY-MM-DD HH:MM:SS" (always the
// host's wall clock, also while the manual clock runs: it stamps log lines
// a sysop compares with other logs). out needs 20 bytes.
void ClockHostStamp(char* out, int size);
