// The door's one "release the time slice" call, and the registry it walks.
// Every waiting loop calls IdleWait once per turn. The wait knows no device
// by name: each one registers what it has to write out before the door
// sleeps (a before-sleep hook) and what can bring it news (a source: the
// descriptors to poll and the function that serves them). IdleWait runs
// the hooks, then sleeps in poll() on every source's descriptors until one
// has news or max_ms have passed (at most a second). It never spins. On a
// clock that runs only when told (tests) it does not sleep but hands the
// clock the time it would have slept.
//
// The registry belongs to the door's main line: sources and hooks are
// added, and the wait runs, on that thread alone.
#pragma once

#include <cstdint>

struct pollfd;

void IdleWait(uint32_t max_ms = 100);
// Everything the before-sleep hooks would write out goes out now, without
// sleeping: before the door blocks elsewhere (a program it runs), at its
// end, and when a test takes what the caller was sent.
void IdleFlush();

// Idle waits so far, and how many of them news ended before their time
// (benchmarks and tests).
uint64_t IdleTurns();
uint64_t IdleWakeUps();

// When a before-sleep hook runs among the others: a driver that gathers its
// output hands it to its device before the devices write out, and the
// caller's line is written before the sysop's screen is drawn.
enum IdleStage : uint8_t {
  kIdleHandOver,   // drivers give the devices what they gathered
  kIdleLines,      // the caller lines write out
  kIdleScreen,     // the sysop's screen is drawn
};
// Adds a hook (once: the same hook again changes nothing); hooks of one
// stage run in the order they were added.
void IdleAddBeforeSleep(IdleStage stage, void (*hook)());
void IdleRemoveBeforeSleep(void (*hook)());

// A source of news. Before each sleep, watch puts the descriptors to poll
// now into fds (at most room of them; none while it waits for nothing) and
// may shorten the sleep by lowering *wait_ms. After the sleep, serve gets
// the same entries with what poll saw in revents (all 0 when nothing came);
// it is called after every sleep, news or not.
struct IdleSource {
  int (*watch)(pollfd* fds, int room, uint32_t* wait_ms);
  void (*serve)(const pollfd* fds, int count);
};
// Adds a source (once: a source with the same watch again changes nothing).
void IdleAddSource(const IdleSource& source);
void IdleRemoveSource(const IdleSource& source);

// The clock that runs only when told: while pass is set, the wait polls
// without sleeping and, when no news came, calls pass with the time it
// would have slept. nullptr: the host's clock, and the wait sleeps.
void IdleSetManualTime(void (*pass)(uint32_t ms));
