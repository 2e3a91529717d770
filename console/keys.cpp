// The input watchdog and the sysop's keys. DoorReadKey is the one wait for
// a key in the whole door: while it waits it watches the caller's carrier,
// the time limit and the caller's inactivity, and each of them ends the
// visit with its message and exit code 0.
#include "console/keys.h"

#include "console/chat.h"
#include "console/output.h"
#include "console/serial.h"
#include "console/shell.h"
#include "door/log.h"
#include "door/session.h"
#include "door/status.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/idle.h"
#include "platform/keyboard.h"

bool InChat = false;

namespace {

constexpr int32_t kSecondsPerDay = 86400;
constexpr int kMinuteMarksToExpire = 3;


// Ends the visit: the message at column 1 of row 23 in yellow, an optional
// pause, exit code 0.
[[noreturn]] void EndVisit(const char* message, const char* how, bool pause) {
  DoorLogSetEnding(how);
  DoorGotoXY(1, 23);
  DoorSetColor(14, 0);
  DoorWriteLn("");
  DoorWriteLn(message);
  if (pause) ClockDelay(1000);
  DosHalt(0);
}

// The caller hung up.
[[noreturn]] void CarrierLost() { EndVisit("Loss of Carrier Detected!  Returning to BBS!", "carrier lost", false); }

// Seconds since the reference time, across midnight.
int32_t ElapsedSince(int32_t reference) {
  int32_t now = ClockSecondsOfDay();
  if (now < reference) now += kSecondsPerDay;
  return now - reference;
}

// Milliseconds until the next second of the time of day: the watch can
// change its mind no sooner (keys, the carrier and signals wake it anyway).
uint32_t MillisecondsToNextSecond() {
  return (100u - ClockTimeOfDay().hundredths % 100u) * 10u;
}

// One turn of the waiting loop: carrier (remote), minute marks, the time
// limit, the status line's layout, then the time slice is given away until
// something may change.
void WatchTurn(InputWatch& watch, bool remote) {
  if (remote && !ComCarrier()) CarrierLost();
  InputWatchLimits(watch);
  // The sysop's terminal grew or shrank past 24 rows.
  if (StatusLineOutOfDate()) DrawStatusLine(true);
  IdleWait(MillisecondsToNextSecond());
}

// A key handed on to the door takes a note for the sysop off the status
// line: it has been up for the rest of that wait.
uint8_t HandOn(uint8_t key) {
  ClearStatusNote();
  return key;
}

}  // namespace

// The watch's reference is the time of day now.
InputWatch InputWatchStart() {
  InputWatch watch;
  watch.reference = ClockSecondsOfDay();
  return watch;
}

// Minute marks, then the time limit. A termination signal is looked for
// first: a wait whose input never runs dry (a flood) may not reach the idle
// wait, where signals are otherwise served.
void InputWatchLimits(InputWatch& watch) {
  DosPollSignals();
  if (ElapsedSince(watch.reference) > 60) {
    DrawStatusLine(false);
    watch.reference = ClockSecondsOfDay();
    if (++watch.marks >= kMinuteMarksToExpire) EndVisit("Keyboard input time has expired!", "inactivity", true);
  }
  if (MinutesLeft() < 1) EndVisit("Sorry, your time has expired!", "time", true);
}

// Waits for one key from the sysop or the caller under the watch.
uint8_t DoorReadKey() {
  bool remote = DoorSession.BaudRate != 0;
  for (;;) {
    // A caller whose bytes never stop coming keeps every read from waiting;
    // a termination signal is served here too, not only in the idle wait.
    DosPollSignals();
    InputWatch watch = InputWatchStart();
    DrawStatusLine(false);
    if (!remote) {
      while (!KeyPressed()) WatchTurn(watch, false);
      uint8_t key = ReadLocalKey();
      if (key != 0) return HandOn(key);
      continue;
    }
    if (!ComCarrier()) CarrierLost();
    while (!KeyPressed() && !ComCharWaiting()) WatchTurn(watch, true);
    if (KeyPressed()) {
      uint8_t key = ReadLocalKey();
      if (key != 0) return HandOn(key);
      continue;
    }
    return HandOn(ComReadChar());
  }
}

// Takes one local key; an extended key is performed as a sysop key and
// gives 0.
uint8_t ReadLocalKey() {
  uint8_t key = KeyRead();
  if (key != 0) return key;
  switch (KeyRead()) {
    case kScanAltD:
      SysopShell();
      break;
    case kScanF6:
      TakeFiveMinutes();
      break;
    case kScanF7:
      GiveFiveMinutes();
      break;
    case kScanF9:
      DoorLogSetEnding("sysop F9");
      DosHalt(0);
    case kScanF10:
      if (!InChat) SysopChat();
      break;
    case kScanHome:
      ToggleStatusHelp();
      break;
    default:
      break;  // other extended keys are ignored
  }
  return 0;
}
