// The door's one "release the time slice" call. Every waiting loop calls it
// once per turn. It writes out the caller's transmit buffer and the sysop's
// screen, then sleeps in poll() until the sysop keyboard or a caller line
// has input (or a stalled line can take output, or a lock waited for in
// turn was taken), or until max_ms have passed, at most a second. It never
// spins. On the manual test clock it does not sleep but advances the clock
// by the time it would have slept.
#pragma once

#include <cstdint>

void IdleWait(uint32_t max_ms = 100);

// Idle waits so far, and how many of them news ended before their time
// (benchmarks and tests).
uint64_t IdleTurns();
uint64_t IdleWakeUps();
