// Tests of the idle wait: it runs its hooks stage by stage and serves its
// sources after every sleep, runs the manual clock instead of sleeping,
// takes the keyboard's input and writes the screen, and on the host clock
// sleeps instead of spinning whatever state the sysop's terminal is in.
#include "platform/idle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/model_reset.h"
#include "platform/render.h"
#include "platform/sysop_console.h"
#include "platform/video.h"

namespace {

// Pipes for a sysop terminal: keys in, screen out.
class IdleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    ResetPlatformModels();
    ASSERT_EQ(pipe(keys_), 0);
    ASSERT_EQ(pipe(screen_), 0);
    fcntl(screen_[0], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    ResetPlatformModels();
    for (int* fd : {&keys_[0], &keys_[1], &screen_[0], &screen_[1]}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }
  // Bytes waiting to be read on a descriptor.
  static bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
  }
  // What the screen pipe holds.
  std::string TakeScreen() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(screen_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  int keys_[2] = {-1, -1};
  int screen_[2] = {-1, -1};
};

// What the test's own hooks and source saw, in order.
std::string Seen;

void HandOverHook() { Seen += "hand-over "; }
void LinesHook() { Seen += "lines "; }
void ScreenHook() { Seen += "screen "; }

// A source on a pipe that asks for a sleep of at most 30 ms.
int TestPipe = -1;
int TestWatch(pollfd* fds, int room, uint32_t* wait_ms) {
  if (*wait_ms > 30) *wait_ms = 30;
  fds[0] = pollfd{TestPipe, POLLIN, 0};
  return 1;
}
void TestServe(const pollfd* fds, int count) {
  Seen += "served " + std::to_string(count) + ((fds[0].revents & POLLIN) ? " news " : " quiet ");
}

// Hooks run by stage whatever order they were added in (a driver's output
// that reached the UART after the lines were written would wait a whole
// turn), each once however often added, and not once taken out.
TEST_F(IdleTest, HooksRunStageByStage) {
  IdleAddBeforeSleep(kIdleScreen, ScreenHook);
  IdleAddBeforeSleep(kIdleLines, LinesHook);
  IdleAddBeforeSleep(kIdleHandOver, HandOverHook);
  IdleAddBeforeSleep(kIdleHandOver, HandOverHook);
  Seen.clear();
  IdleFlush();
  EXPECT_EQ(Seen, "hand-over lines screen ");
  IdleRemoveBeforeSleep(LinesHook);
  Seen.clear();
  IdleFlush();
  EXPECT_EQ(Seen, "hand-over screen ");
  IdleRemoveBeforeSleep(HandOverHook);
  IdleRemoveBeforeSleep(ScreenHook);
  Seen.clear();
  IdleFlush();
  EXPECT_EQ(Seen, "");
}

// A source shortens the sleep and is served after every sleep, with what
// poll saw: nothing when the sleep ran out, its news when it had some.
TEST_F(IdleTest, SourcesAreServedAfterEverySleep) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  TestPipe = p[0];
  ClockSetManual(true);
  IdleWait(0);  // news left by tests before (a line's wake-up) is taken first
  IdleAddSource(IdleSource{TestWatch, TestServe});
  IdleAddSource(IdleSource{TestWatch, TestServe});

  Seen.clear();
  uint32_t before = ClockMilliseconds();
  IdleWait(1000);
  EXPECT_EQ(ClockMilliseconds() - before, 30u) << "the source's 30 ms, not the loop's second";
  EXPECT_EQ(Seen, "served 1 quiet ");

  ASSERT_EQ(write(p[1], "x", 1), 1);
  Seen.clear();
  before = ClockMilliseconds();
  IdleWait(1000);
  EXPECT_EQ(ClockMilliseconds() - before, 0u);
  EXPECT_EQ(Seen, "served 1 news ");

  IdleRemoveSource(IdleSource{TestWatch, TestServe});
  Seen.clear();
  IdleWait(10);
  EXPECT_EQ(Seen, "");
  close(p[0]);
  close(p[1]);
}

// On the manual clock the wait moves the clock on by what it would have
// slept (at most a second), and not at all when news is waiting.
TEST_F(IdleTest, ManualClockAdvancesInsteadOfSleeping) {
  ClockSetManual(true);
  SysopConsoleAttach(keys_[0], screen_[1]);
  struct Case {
    uint32_t max_ms;
    uint32_t advance;
  };
  constexpr Case kCases[] = {{0, 0}, {1, 1}, {30, 30}, {100, 100}, {500, 500}, {1000, 1000}, {60000, 1000}};
  for (const Case& c : kCases) {
    uint32_t before = ClockMilliseconds();
    IdleWait(c.max_ms);
    EXPECT_EQ(ClockMilliseconds() - before, c.advance) << c.max_ms;
  }
  uint32_t before = ClockMilliseconds();
  IdleWait();
  EXPECT_EQ(ClockMilliseconds() - before, 100u);

  // A key waiting: taken into the keyboard buffer, no time passes.
  ASSERT_EQ(write(keys_[1], "k", 1), 1);
  uint64_t woken = IdleWakeUps();
  before = ClockMilliseconds();
  IdleWait(100);
  EXPECT_EQ(ClockMilliseconds() - before, 0u);
  EXPECT_EQ(IdleWakeUps(), woken + 1);
  EXPECT_FALSE(Readable(keys_[0]));  // drained, so the next poll sleeps
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(KeyRead(), 'k');

  // A lone ESC shortens the wait to the end of its grace time.
  ASSERT_EQ(write(keys_[1], "\x1b", 1), 1);
  IdleWait(100);
  before = ClockMilliseconds();
  IdleWait(100);
  EXPECT_EQ(ClockMilliseconds() - before, kKeyEscapeWaitMs);
  EXPECT_EQ(KeyRead(), 27);
}

// Each wait writes out what changed on the screen.
TEST_F(IdleTest, WritesTheScreen) {
  ClockSetManual(true);
  SysopConsoleAttach(keys_[0], screen_[1]);
  IdleWait(0);
  TakeScreen();
  VideoGotoXY(1, 1);
  VideoWriteText("menu");
  IdleWait(0);
  EXPECT_NE(TakeScreen().find("menu"), std::string::npos);
}

// Whatever state the sysop's terminal is in, a loop of waits sleeps: over
// a second of host time it turns about ten times, never hundreds.
TEST_F(IdleTest, NeverSpins) {
  struct Case {
    const char* name;
    std::function<void()> setup;
  };
  const std::vector<Case> cases = {
      {"no console", [] {}},
      {"quiet console", [this] { SysopConsoleAttach(keys_[0], screen_[1]); }},
      {"a key nobody reads",
       [this] {
         SysopConsoleAttach(keys_[0], screen_[1]);
         ASSERT_EQ(write(keys_[1], "x", 1), 1);
       }},
      {"an ESC with nothing after it",
       [this] {
         SysopConsoleAttach(keys_[0], screen_[1]);
         ASSERT_EQ(write(keys_[1], "\x1b", 1), 1);
       }},
      {"keyboard at end of file",
       [this] {
         SysopConsoleAttach(keys_[0], screen_[1]);
         close(keys_[1]);
         keys_[1] = -1;
       }},
      {"terminal that does not drain",
       [this] {
         SysopConsoleAttach(keys_[0], screen_[1]);
         int flags = fcntl(screen_[1], F_GETFL);
         fcntl(screen_[1], F_SETFL, flags | O_NONBLOCK);
         std::string junk(4096, 'x');
         while (write(screen_[1], junk.data(), junk.size()) > 0) {
         }
         while (write(screen_[1], junk.data(), 1) > 0) {
         }
         fcntl(screen_[1], F_SETFL, flags);
         VideoWriteText("waiting for the terminal");
       }},
      {"terminal gone",
       [this] {
         SysopConsoleAttach(keys_[0], screen_[1]);
         close(screen_[0]);
         screen_[0] = -1;
         VideoWriteText("nobody reads this");
       }},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    c.setup();
    timespec start{}, now{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    int turns = 0;
    do {
      IdleWait(100);  // as a delay waits: nobody reads the keys meanwhile
      ++turns;
      clock_gettime(CLOCK_MONOTONIC, &now);
    } while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 < 1000);
    EXPECT_GE(turns, 5) << c.name;   // it does come back
    EXPECT_LE(turns, 40) << c.name;  // and does not spin
  }
}

// Input wakes a sleeping wait: a key typed while the door waits is seen by
// the next turn, well before the sleep's end.
TEST_F(IdleTest, KeyWakesTheWait) {
  SysopConsoleAttach(keys_[0], screen_[1]);
  ASSERT_EQ(write(keys_[1], "a", 1), 1);
  uint64_t woken = IdleWakeUps();
  IdleWait(100);
  EXPECT_EQ(IdleWakeUps(), woken + 1);
  EXPECT_EQ(KeyRead(), 'a');
}

}  // namespace
