// The idle wait: the one place where the door gives its time slice away.
// Before sleeping it writes out what is waiting for the caller and for the
// sysop's screen; then it sleeps in poll() on every descriptor that can
// bring news (the sysop's keyboard, the caller lines' wake descriptor, the
// sysop's terminal when it owes output, a lock the door waits for in turn)
// so that the door wakes on input, not on a short timer.
#include "platform/idle.h"

#include <errno.h>
#include <poll.h>

#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/sysop_console.h"
#include "platform/uart.h"
#include "platform/video.h"

namespace {

// The longest sleep. Input, a carrier change, a line that drains and a
// signal all end a sleep at once, so a loop only needs the timer for the
// moments it chose itself: the key watch asks for the next second, most
// other loops for a tenth of one.
constexpr uint32_t kLongestWaitMs = 1000;

}  // namespace

// Counts of the idle wait's turns and of its sleeps cut short by news
// (benchmarks and tests).
struct IdleRecord {
  uint64_t turns = 0;
  uint64_t woken = 0;
};

static IdleRecord Idle;

// Gives the time slice away until news or max_ms (a second at most).
void IdleWait(uint32_t max_ms) {
  ++Idle.turns;
  DosPollSignals();
  UartFlushTransmit();
  VideoFlush();

  uint32_t wait = max_ms < kLongestWaitMs ? max_ms : kLongestWaitMs;
  // A cut sequence whose grace time is over is settled now, so that it
  // does not cut every later wait short.
  if (KeyboardWakeMs() == 0) KeyboardPollInput();
  int key_wake = KeyboardWakeMs();
  if (key_wake >= 0 && static_cast<uint32_t>(key_wake) < wait) wait = static_cast<uint32_t>(key_wake);

  pollfd fds[4 + 4];
  int count = 0;
  int keyboard = -1, line = -1, screen = -1, lock = -1;
  int input_fd = SysopConsoleInputFd();
  if (input_fd >= 0) {
    keyboard = count;
    fds[count++] = pollfd{input_fd, POLLIN, 0};
  }
  int wake_fd = UartWakeFd();
  if (wake_fd >= 0) {
    line = count;
    fds[count++] = pollfd{wake_fd, POLLIN, 0};
  }
  // A lock this process waits for in turn wakes the wait once it is taken.
  int lock_fd = DosLockWakeFd();
  if (lock_fd >= 0) {
    lock = count;
    fds[count++] = pollfd{lock_fd, POLLIN, 0};
  }
  if (SysopConsoleOutputPending()) {
    int output_fd = SysopConsoleOutputFd();
    if (output_fd >= 0) {
      screen = count;
      fds[count++] = pollfd{output_fd, POLLOUT, 0};
    }
  }

  UartInputWatch watch;
  int first_input = count;
  count += UartWatchInput(fds + count, 4, &watch);

  // On the manual clock nothing sleeps: news is looked at, and the clock
  // moves on by the time the wait would have slept.
  bool manual = ClockIsManual();
  int ready = poll(fds, static_cast<nfds_t>(count), manual ? 0 : static_cast<int>(wait));
  // Called after every poll, news or not: the door stops watching the lines
  // as it goes back to work.
  UartServeInput(fds + first_input, watch);
  if (ready > 0) {
    ++Idle.woken;
    if (keyboard >= 0 && fds[keyboard].revents) KeyboardPollInput();
    if (line >= 0 && fds[line].revents) UartWakeClear();
    if (lock >= 0 && fds[lock].revents) DosLockWakeClear();
    if (screen >= 0 && fds[screen].revents) {
      if (fds[screen].revents & (POLLERR | POLLHUP | POLLNVAL))
        SysopConsoleOutputEnded();
      else
        VideoFlush();
    }
  } else if (manual) {
    ClockAdvance(wait);
  }
  DosPollSignals();
}

// Idle waits so far.
uint64_t IdleTurns() { return Idle.turns; }
// Idle waits ended by news.
uint64_t IdleWakeUps() { return Idle.woken; }
