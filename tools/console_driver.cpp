// A small door built on the door kit alone, for end-to-end tests of the
// console: started like the casino (`console_driver CONFIG [/L | IRQ]`), it
// draws a screen with colours and cursor moves, sends the display file that
// DRIVER_SHOW names (paused every page when DRIVER_PAUSE is set), then
// reports every key it reads until the caller or the sysop types "q".
#include <cstdio>

#include "console/keys.h"
#include "console/output.h"
#include "console/showfile.h"
#include "door/config.h"
#include "door/session.h"
#include "door/startup.h"
#include "platform/dos.h"

// Starts the door, shows the test screen and echoes keys.
int main(int argc, char** argv) {
  DoorSetCommandLine(argc, argv);
  DoorStartup();
  DoorSession.ProgramName = "Console Driver";

  DoorClearScreen();
  DoorSetColor(14, 1);
  DoorGotoXY(30, 2);
  DoorWrite("Console driver");
  DoorSetColor(12, 8);
  DoorGotoXY(5, 4);
  DoorWrite("blinking red");
  DoorSetColor(10, 0);
  DoorWrite(" green \xDB\xB1\xC9\xCD\xBB");
  DoorSetColor(7, 0);
  DoorGotoXY(1, 6);
  Text show = DosGetEnv("DRIVER_SHOW");
  if (!show.empty()) DoorShowFile(show, !DosGetEnv("DRIVER_PAUSE").empty());
  DoorWriteLn("Press keys, q to quit");

  for (;;) {
    uint8_t key = DoorReadKey();
    char line[32];
    std::snprintf(line, sizeof line, "Key %d", key);
    DoorSetColor(11, 0);
    DoorWriteLn(line);
    if (key == 'q') {
      DoorSetColor(7, 0);
      DoorWriteLn("Bye");
      DosHalt(0);
    }
  }
}
