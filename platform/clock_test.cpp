// Tests of the clock: the manual test clock (time of day, midnight, ticks
// and their wrap, delays that run at once), and the host clock within
// generous bounds.
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "platform/idle.h"
#include "platform/model_reset.h"
#include "platform/sysop_console.h"

namespace {

// The manual clock, with no sysop console.
class ManualClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPlatformModels();
    ClockSetManual(true);
  }
  void TearDown() override { ResetPlatformModels(); }
};

// The time of day runs with the clock, carries through minutes and hours
// and wraps at midnight.
TEST_F(ManualClockTest, TimeOfDayAdvancesAndWrapsAtMidnight) {
  struct Case {
    int hour, minute, second, hundredths;
    uint32_t advance_ms;
    int want_hour, want_minute, want_second, want_hundredths;
  };
  constexpr Case kCases[] = {
      {12, 0, 0, 0, 0, 12, 0, 0, 0},
      {12, 0, 0, 0, 10, 12, 0, 0, 1},
      {12, 0, 59, 99, 10, 12, 1, 0, 0},
      {9, 59, 59, 50, 500, 10, 0, 0, 0},
      {23, 59, 59, 50, 600, 0, 0, 0, 10},
      {23, 59, 0, 0, 3 * 60 * 1000, 0, 2, 0, 0},
      {0, 0, 0, 0, 86400u * 1000, 0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    ClockSetTimeOfDay(c.hour, c.minute, c.second, c.hundredths);
    ClockAdvance(c.advance_ms);
    TimeOfDay t = ClockTimeOfDay();
    EXPECT_EQ(t.hour, c.want_hour) << c.hour << ":" << c.minute << " +" << c.advance_ms;
    EXPECT_EQ(t.minute, c.want_minute) << c.hour << ":" << c.minute << " +" << c.advance_ms;
    EXPECT_EQ(t.second, c.want_second) << c.hour << ":" << c.minute << " +" << c.advance_ms;
    EXPECT_EQ(t.hundredths, c.want_hundredths) << c.hour << ":" << c.minute << " +" << c.advance_ms;
    EXPECT_EQ(ClockSecondsOfDay(), c.want_hour * 3600 + c.want_minute * 60 + c.want_second);
  }
}

// The tick count runs at 1193182/65536 a second and wraps at 16 bits.
TEST_F(ManualClockTest, TicksRateAndWrap) {
  EXPECT_EQ(ClockTicks(), 0);
  ClockAdvance(1000);
  EXPECT_EQ(ClockTicks(), 18);  // 18.2 ticks in the first second
  ClockAdvance(9000);
  EXPECT_EQ(ClockTicks(), 182);
  ClockAdvance(3600 * 1000 - 10000);
  EXPECT_EQ(ClockTicks(), 7);  // 65543 ticks in an hour, wrapped

  ClockSetTicks(0xFFFF);
  EXPECT_EQ(ClockTicks(), 0xFFFF);
  ClockAdvance(60);  // 1.09 ticks: one or two ticks on, across the wrap
  uint16_t after = ClockTicks();
  EXPECT_TRUE(after == 0 || after == 1) << after;
}

// A delay on the manual clock passes the clock on by exactly its length
// without sleeping, so three minutes take no time at all.
TEST_F(ManualClockTest, DelayRunsTheClockWithoutSleeping) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  uint32_t before = ClockMilliseconds();
  ClockDelay(3 * 60 * 1000);
  EXPECT_EQ(ClockMilliseconds() - before, 3u * 60 * 1000);
  ClockDelay(0);
  EXPECT_EQ(ClockMilliseconds() - before, 3u * 60 * 1000);
  ClockDelay(7);
  EXPECT_EQ(ClockMilliseconds() - before, 3u * 60 * 1000 + 7);
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  EXPECT_LT(end.tv_sec - start.tv_sec, 5);  // generous: it must not have slept
}

// The advance hook sees every move of the manual clock, waits included;
// turning the manual clock off drops it.
uint64_t HookSaw = 0;
int HookCalls = 0;
void NoteAdvance(uint64_t ms) {
  HookSaw = ms;
  ++HookCalls;
}

TEST_F(ManualClockTest, AdvanceHookSeesEveryMove) {
  HookSaw = 0;
  HookCalls = 0;
  ClockSetAdvanceHook(NoteAdvance);
  ClockAdvance(250);
  EXPECT_EQ(HookSaw, 250u);
  EXPECT_EQ(HookCalls, 1);
  ClockDelay(1000);
  EXPECT_EQ(HookSaw, 1250u);
  EXPECT_GE(HookCalls, 2);
  ClockSetManual(false);
  ClockSetManual(true);
  int calls = HookCalls;
  ClockAdvance(5);
  EXPECT_EQ(HookCalls, calls);
}

// Turning the manual clock on starts it at noon with no beeps counted.
TEST_F(ManualClockTest, FreshManualClock) {
  ClockBeep();
  ClockSetManual(true);
  EXPECT_EQ(ClockBeepCount(), 0);
  EXPECT_EQ(ClockSecondsOfDay(), 12 * 3600);
  EXPECT_EQ(ClockMilliseconds(), 0u);
  EXPECT_TRUE(ClockIsManual());
}

// The host clock: the time of day is the local time, and ticks and
// milliseconds move forward at about their rates (wide bounds).
TEST(HostClock, FollowsHostTime) {
  SysopConsoleReset();
  ClockSetManual(false);
  EXPECT_FALSE(ClockIsManual());
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  int host = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  int ours = ClockSecondsOfDay();
  int diff = ours - host;
  if (diff < -43200) diff += 86400;
  if (diff > 43200) diff -= 86400;
  EXPECT_LE(diff < 0 ? -diff : diff, 2);
  EXPECT_LT(ClockTimeOfDay().hundredths, 100);

  uint16_t ticks = ClockTicks();
  uint32_t ms = ClockMilliseconds();
  ClockDelay(300);
  uint32_t passed = ClockMilliseconds() - ms;
  uint16_t ticked = static_cast<uint16_t>(ClockTicks() - ticks);
  EXPECT_GE(passed, 300u);
  EXPECT_LT(passed, 3000u);
  EXPECT_GE(ticked, 4);  // 300 ms are 5.5 ticks
  EXPECT_LT(ticked, 60);
}

// The local time of day against the host's localtime_r, through a whole
// year at every quarter hour (both its ends and a second within): midnight,
// and the changes to and from summer time of zones whose offsets and changes
// fall on the hour (Central Europe, US Eastern), the half hour (Lord Howe's
// half-hour summer time) and the quarter hour (Chatham at 2:45).
TEST(HostClock, LocalTimeOfDayThroughMidnightAndSummerTime) {
  const char* zones[] = {
      "CET-1CEST,M3.5.0,M10.5.0/3",
      "EST5EDT,M3.2.0,M11.1.0",
      "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
      "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45",
      "UTC0",
  };
  const char* saved = getenv("TZ");
  std::string before = saved ? saved : "";
  constexpr int64_t kYear2026 = 1767225600;  // 2026-01-01 00:00 UTC
  for (const char* zone : zones) {
    setenv("TZ", zone, 1);
    tzset();
    int faults = 0;
    for (int64_t quarter = kYear2026; quarter < kYear2026 + 366 * 86400LL && faults < 3; quarter += 900) {
      for (int64_t at : {quarter, quarter + 1, quarter + 437, quarter + 899}) {
        tm local{};
        time_t t = static_cast<time_t>(at);
        localtime_r(&t, &local);
        int32_t expected = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
        int32_t ours = ClockLocalSecondsOfDay(at);
        if (ours != expected) {
          ADD_FAILURE() << zone << " at " << at << ": " << ours << " for " << expected;
          ++faults;
        }
      }
    }
  }
  if (saved)
    setenv("TZ", before.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
