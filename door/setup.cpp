// The door's end when start-up cannot go on.
#include "door/setup.h"

#include "door/log.h"
#include "platform/dos.h"
#include "platform/sysop_console.h"
#include "platform/video.h"

void DoorFail(const Text& message, int exit_code) {
  VideoWriteText(Text("\a\a") + message + "\r\n");
  if (!SysopConsolePresent()) DosWriteStandardError(Text("\a\a") + message);
  DoorLogFailure(message);
  DoorLogSetEnding("failed");
  DosHalt(exit_code);
}
