// Test support: the PC model back as the program finds it when it starts,
// in one call, for the platform's own tests (the door's tests reset the
// whole door with ResetAllModels, tests/model_reset.h, which does this
// last). Test modes are off afterwards: endings exit instead of throwing
// and the clock is the host's; a fixture turns on what it needs.
#pragma once

#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/file_failure.h"
#include "platform/keyboard.h"
#include "platform/random.h"
#include "platform/sysop_console.h"
#include "platform/uart.h"
#include "platform/video.h"

inline void ResetPlatformModels() {
  // The sysop's terminal is let go first: nothing is drawn or read from
  // the models below while they are put back.
  SysopConsoleReset();
  KeyboardClear();
  VideoReset();
  UartReset();
  ClockSetManual(false);
  RandomClearForced();
  RandomSetFixedSeed(false);
  FileFailureClear();
  DosSetHaltThrows(false);
  DosSetStdioMayBeCaller(true);
  DosSetReportHook(nullptr);
}
