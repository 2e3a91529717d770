// The terminal probe: asks the caller's terminal for a cursor position
// report; an answer that starts with ESC shows the terminal speaks ANSI.
#include "console/probe.h"

#include "console/output.h"
#include "console/serial.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/idle.h"

namespace {

// The BIOS tick changes counted to one second of waiting.
constexpr int32_t kTicksPerSecond = 18;

// The cursor position request, then four backspace-blank-backspace groups
// that erase what a terminal without ANSI shows of the request.
constexpr const char* kPositionRequest = "\x1B[6n\b \b\b \b\b \b\b \b";

}  // namespace

// Waits up to the seconds for one received byte; -1 when none came.
int16_t ComWaitChar(int16_t seconds) {
  int32_t budget = static_cast<int32_t>(seconds) * kTicksPerSecond;
  uint16_t noted = ClockTicks();
  for (;;) {
    if (!ComCarrier()) DosHalt(0);
    if (ComCharWaiting()) return ComReadChar();
    uint16_t now = ClockTicks();
    if (now != noted) {
      noted = now;
      if (--budget <= 0) return -1;
    }
    // Sleep no longer than one tick, so the budget is counted tick by tick.
    IdleWait(55);
  }
}

// True when the terminal answers the cursor position request (a local visit
// always counts as answered); the whole answer is swallowed.
bool ProbeAnsiTerminal() {
  if (DoorSession.BaudRate == 0) return true;
  while (ComCarrier() && ComCharWaiting()) ComReadChar();
  DoorWrite(kPositionRequest);
  int16_t first = ComWaitChar(DoorSession.BaudRate < 2400 ? 6 : 3);
  if (first != 27) return false;
  while (ComCarrier()) {
    if (ComWaitChar(1) == -1) break;
  }
  return true;
}
