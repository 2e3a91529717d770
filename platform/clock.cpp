// The PC's clocks on the host: the time of day from local time, the BIOS
// tick count from the monotonic clock, delays through the idle wait and the
// speaker's beep as the sysop terminal's bell. A manual clock for tests runs
// only when advanced (or when the door waits).
#include "platform/clock.h"

#include <time.h>

#include <atomic>

#include "platform/idle.h"

namespace {

constexpr int64_t kDayMs = 86400LL * 1000;
constexpr int64_t kTickRate = 1193182;  // timer input clock, Hz
constexpr int64_t kTickDivisor = 65536; // the BIOS timer counts it down from 65536

}  // namespace

// The manual clock: one millisecond counter, and the time of day it stands
// for as an offset into the day. Atomics, since the line's hardware thread
// may read the clock while a test advances it.
struct ClockState {
  std::atomic<bool> manual{false};
  std::atomic<uint64_t> manual_ms{0};
  std::atomic<int64_t> day_offset_ms{12LL * 3600 * 1000};
  std::atomic<int> beeps{0};
  std::atomic<int32_t> tick_offset{0};  // added to the manual tick count
  std::atomic<ClockAdvanceHook> advance_hook{nullptr};
  std::atomic<void (*)()> speaker{nullptr};
};

static ClockState Clock;

// Monotonic time of the host in nanoseconds.
static int64_t ClockMonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Milliseconds since midnight of the manual clock.
static int64_t ClockManualDayMs() {
  int64_t at = (Clock.day_offset_ms.load() + static_cast<int64_t>(Clock.manual_ms.load() % kDayMs)) % kDayMs;
  return at < 0 ? at + kDayMs : at;
}

TimeOfDay ClockTimeOfDay() {
  TimeOfDay t;
  if (Clock.manual.load()) {
    int64_t ms = ClockManualDayMs();
    t.hour = static_cast<uint16_t>(ms / 3600000);
    t.minute = static_cast<uint16_t>(ms / 60000 % 60);
    t.second = static_cast<uint16_t>(ms / 1000 % 60);
    t.hundredths = static_cast<uint16_t>(ms / 10 % 100);
    return t;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  int32_t seconds = ClockLocalSecondsOfDay(now.tv_sec);
  t.hour = static_cast<uint16_t>(seconds / 3600);
  t.minute = static_cast<uint16_t>(seconds / 60 % 60);
  t.second = static_cast<uint16_t>(seconds % 60);
  t.hundredths = static_cast<uint16_t>(now.tv_nsec / 10000000);
  return t;
}

// The local time is the host's time plus the zone's offset, which is looked
// up with localtime_r once per quarter hour of host time: every offset and
// every change of it (summer time) falls on a quarter hour, so the offset
// holds for the whole of one and the clock, read at every key, costs no
// look-up in the zone's tables. The quarter and its offset share one word,
// so a thread never reads the one without the other.
int32_t ClockLocalSecondsOfDay(int64_t host_seconds) {
  constexpr int64_t kQuarter = 900, kDay = 86400;
  constexpr int kOffsetBits = 20;  // the offset, 0..86399, in the low bits
  static std::atomic<int64_t> cache{-1};
  int64_t quarter = host_seconds >= 0 ? host_seconds / kQuarter : (host_seconds - kQuarter + 1) / kQuarter;
  int64_t in_day = host_seconds % kDay;
  if (in_day < 0) in_day += kDay;
  int64_t held = cache.load(std::memory_order_relaxed);
  int64_t offset;
  if (held >= 0 && (held >> kOffsetBits) == quarter) {
    offset = held & ((1 << kOffsetBits) - 1);
  } else {
    tm local{};
    time_t at = static_cast<time_t>(host_seconds);
    localtime_r(&at, &local);
    // A leap second shows as :59 held a little longer, as DOS would never see.
    int64_t local_in_day = local.tm_hour * 3600 + local.tm_min * 60 + (local.tm_sec > 59 ? 59 : local.tm_sec);
    offset = ((local_in_day - in_day) % kDay + kDay) % kDay;
    if (local.tm_sec <= 59 && quarter >= 0) cache.store((quarter << kOffsetBits) | offset, std::memory_order_relaxed);
  }
  return static_cast<int32_t>((in_day + offset) % kDay);
}

int32_t ClockSecondsOfDay() {
  TimeOfDay t = ClockTimeOfDay();
  return t.hour * 3600 + t.minute * 60 + t.second;
}

uint16_t ClockTicks() {
  int64_t ticks;
  if (Clock.manual.load()) {
    uint64_t ms = Clock.manual_ms.load();
    // Whole seconds and the rest separately, so the product never overflows.
    uint64_t whole = (ms / 1000) * kTickRate;
    uint64_t part = (ms % 1000) * kTickRate / 1000;
    ticks = static_cast<int64_t>((whole + part) / kTickDivisor) + Clock.tick_offset.load();
  } else {
    int64_t ns = ClockMonotonicNs();
    int64_t whole = (ns / 1000000000LL) * kTickRate;
    int64_t part = (ns % 1000000000LL) * kTickRate / 1000000000LL;
    ticks = (whole + part) / kTickDivisor;
  }
  return static_cast<uint16_t>(ticks & 0xFFFF);
}

uint32_t ClockMilliseconds() {
  if (Clock.manual.load()) return static_cast<uint32_t>(Clock.manual_ms.load());
  return static_cast<uint32_t>(ClockMonotonicNs() / 1000000LL);
}

void ClockDelay(uint32_t ms) {
  uint32_t start = ClockMilliseconds();
  for (;;) {
    uint32_t passed = ClockMilliseconds() - start;
    if (passed >= ms) return;
    IdleWait(ms - passed);
  }
}

void ClockBeep() {
  Clock.beeps.fetch_add(1);
  if (auto speaker = Clock.speaker.load()) speaker();
}

void ClockSetSpeaker(void (*speaker)()) { Clock.speaker.store(speaker); }

// The manual clock also takes over the idle wait's sleeps: each one moves
// the clock on by the time it would have slept.
void ClockSetManual(bool manual) {
  if (manual) {
    Clock.manual_ms.store(0);
    Clock.day_offset_ms.store(12LL * 3600 * 1000);
    Clock.beeps.store(0);
    Clock.tick_offset.store(0);
  } else {
    Clock.advance_hook.store(nullptr);
  }
  Clock.manual.store(manual);
  IdleSetManualTime(manual ? ClockAdvance : nullptr);
}

bool ClockIsManual() { return Clock.manual.load(); }

void ClockSetTimeOfDay(int hour, int minute, int second, int hundredths) {
  int64_t target = ((static_cast<int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + hundredths * 10;
  target %= kDayMs;
  if (target < 0) target += kDayMs;
  int64_t since = static_cast<int64_t>(Clock.manual_ms.load() % kDayMs);
  int64_t offset = (target - since) % kDayMs;
  if (offset < 0) offset += kDayMs;
  Clock.day_offset_ms.store(offset);
}

void ClockAdvance(uint32_t ms) {
  uint64_t now = Clock.manual_ms.fetch_add(ms) + ms;
  ClockAdvanceHook hook = Clock.advance_hook.load();
  if (hook != nullptr) hook(now);
}

void ClockSetAdvanceHook(ClockAdvanceHook hook) { Clock.advance_hook.store(hook); }

void ClockSetTicks(uint16_t ticks) {
  Clock.tick_offset.store(0);
  int32_t now = ClockTicks();
  Clock.tick_offset.store(static_cast<int32_t>(ticks) - now);
}

int ClockBeepCount() { return Clock.beeps.load(); }

void ClockHostStamp(char* out, int size) {
  if (size <= 0) return;
  time_t now = time(nullptr);
  struct tm local;
  if (!localtime_r(&now, &local) || strftime(out, static_cast<size_t>(size), "%Y-%m-%d %H:%M:%S", &local) == 0)
    out[0] = 0;
}
