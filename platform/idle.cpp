// The idle wait: the one place where the door gives its time slice away.
// Before sleeping it runs the before-sleep hooks, stage by stage; then it
// asks every registered source for its descriptors, sleeps in poll() on
// all of them at once, and gives each source what poll saw, so that the
// door wakes on news, not on a short timer.
#include "platform/idle.h"

#include <poll.h>

namespace {

// The longest sleep. Input, a carrier change, a line that drains and a
// signal all end a sleep at once, so a loop only needs the timer for the
// moments it chose itself: the key watch asks for the next second, most
// other loops for a tenth of one.
constexpr uint32_t kLongestWaitMs = 1000;

// Room in the registry: the platform has a handful of devices.
constexpr int kMaxHooks = 8;
constexpr int kMaxSources = 8;
// Poll entries of one sleep, all sources together.
constexpr int kMaxEntries = 16;

// One before-sleep hook and its stage.
struct IdleHook {
  IdleStage stage = kIdleHandOver;
  void (*run)() = nullptr;
};

}  // namespace

// The registry, and counts of the wait's turns and of its sleeps cut short
// by news (benchmarks and tests). Filled before main as well (devices wire
// themselves in at power-on), so it is set up at compile time.
struct IdleRecord {
  IdleHook hooks[kMaxHooks] = {};
  int hook_count = 0;
  IdleSource sources[kMaxSources] = {};
  int source_count = 0;
  void (*pass_time)(uint32_t ms) = nullptr;
  uint64_t turns = 0;
  uint64_t woken = 0;
};

static constinit IdleRecord Idle;

// Adds a hook after the others of its stage.
void IdleAddBeforeSleep(IdleStage stage, void (*hook)()) {
  if (!hook || Idle.hook_count == kMaxHooks) return;
  for (int i = 0; i < Idle.hook_count; ++i)
    if (Idle.hooks[i].run == hook) return;
  int at = Idle.hook_count;
  while (at > 0 && Idle.hooks[at - 1].stage > stage) {
    Idle.hooks[at] = Idle.hooks[at - 1];
    --at;
  }
  Idle.hooks[at] = IdleHook{stage, hook};
  ++Idle.hook_count;
}

// Takes a hook out.
void IdleRemoveBeforeSleep(void (*hook)()) {
  for (int i = 0; i < Idle.hook_count; ++i) {
    if (Idle.hooks[i].run != hook) continue;
    for (int j = i; j + 1 < Idle.hook_count; ++j) Idle.hooks[j] = Idle.hooks[j + 1];
    --Idle.hook_count;
    return;
  }
}

// Adds a source after the others.
void IdleAddSource(const IdleSource& source) {
  if (!source.watch || !source.serve || Idle.source_count == kMaxSources) return;
  for (int i = 0; i < Idle.source_count; ++i)
    if (Idle.sources[i].watch == source.watch) return;
  Idle.sources[Idle.source_count++] = source;
}

// Takes a source out.
void IdleRemoveSource(const IdleSource& source) {
  for (int i = 0; i < Idle.source_count; ++i) {
    if (Idle.sources[i].watch != source.watch) continue;
    for (int j = i; j + 1 < Idle.source_count; ++j) Idle.sources[j] = Idle.sources[j + 1];
    --Idle.source_count;
    return;
  }
}

// The manual clock's hand, or none.
void IdleSetManualTime(void (*pass)(uint32_t ms)) { Idle.pass_time = pass; }

// Runs the hooks. A hook may wait itself (a byte that waits for the
// transmitter turns the wait once more) and so change the registry: the
// hooks of this turn are the ones registered when it began.
void IdleFlush() {
  IdleHook hooks[kMaxHooks];
  int count = Idle.hook_count;
  for (int i = 0; i < count; ++i) hooks[i] = Idle.hooks[i];
  for (int i = 0; i < count; ++i) hooks[i].run();
}

// Gives the time slice away until news or max_ms (a second at most).
void IdleWait(uint32_t max_ms) {
  ++Idle.turns;
  IdleFlush();

  uint32_t wait = max_ms < kLongestWaitMs ? max_ms : kLongestWaitMs;
  IdleSource sources[kMaxSources];
  int first[kMaxSources], taken[kMaxSources];
  int source_count = Idle.source_count;
  pollfd fds[kMaxEntries];
  int count = 0;
  for (int i = 0; i < source_count; ++i) {
    sources[i] = Idle.sources[i];
    first[i] = count;
    taken[i] = sources[i].watch(fds + count, kMaxEntries - count, &wait);
    count += taken[i];
  }

  // On the manual clock nothing sleeps: news is looked at, and the clock
  // moves on by the time the wait would have slept.
  void (*pass_time)(uint32_t) = Idle.pass_time;
  int ready = poll(fds, static_cast<nfds_t>(count), pass_time ? 0 : static_cast<int>(wait));
  if (ready > 0) {
    ++Idle.woken;
  } else {
    for (int i = 0; i < count; ++i) fds[i].revents = 0;
    if (pass_time) pass_time(wait);
  }
  // Every source is served after every sleep, news or not: the caller lines
  // learn that the door stops watching them as it goes back to work.
  for (int i = 0; i < source_count; ++i) sources[i].serve(fds + first[i], taken[i]);
}

// Idle waits so far.
uint64_t IdleTurns() { return Idle.turns; }
// Idle waits ended by news.
uint64_t IdleWakeUps() { return Idle.woken; }
