// The casino door's entry point: `casino CONFIG [/L | IRQ]`. The door kit
// reads the command line, the configuration and the drop file and opens the
// caller's line; the casino's visit follows; every ending, this one too,
// runs the door's shutdown and leaves with exit code 0.
#include "casino/flow.h"
#include "door/config.h"
#include "door/startup.h"
#include "platform/dos.h"

// Starts the door, runs one visit and ends the program.
int main(int argc, char** argv) {
  DoorSetCommandLine(argc, argv);
  DoorStartup();
  CasinoRun();
  DosHalt(0);
}
