// The sysop's shell (ALT+D). The caller is told, the sysop's terminal goes
// to the command interpreter named by COMSPEC (never anything the caller
// sent), and afterwards drive, directory and both screens are put back; the
// serial port stays open meanwhile, so the caller's keys wait in the ring.
#include "console/shell.h"

#include "console/chat.h"
#include "console/output.h"
#include "door/config.h"
#include "door/log.h"
#include "door/status.h"
#include "platform/dos.h"
#include "platform/idle.h"
#include "platform/sysop_console.h"
#include "platform/text.h"

uint8_t ShellScreen[kVideoBytes];

namespace {

constexpr uint8_t kPlainAttribute = 7;  // light grey on black

// Runs the command interpreter with an empty command line on the sysop's
// terminal, the terminal in its ordinary line mode meanwhile. An empty
// COMSPEC, or one that cannot start, runs nothing.
void RunCommandInterpreter() {
  Text program = DosGetEnv("COMSPEC");
  if (program.empty()) return;
  // What the caller and the sysop should see goes out before the wait.
  IdleWait(0);
  SysopConsoleSuspend();
  DosExec(program, "");
  SysopConsoleResume();
}

// The sysop is told, on the local status line only, why ALT+D gave no
// shell and how to allow it; the log says it once a visit, for a caller
// who keeps trying.
void RefuseShell() {
  static bool logged = false;
  bool off = SysopShellSetting() == "OFF";
  ShowStatusNote(off ? "ALT+D: no shell, DOOR_SHELL is off"
                     : "ALT+D: no shell on this terminal; DOOR_SHELL=on or DOOR_CONSOLE allows it");
  if (logged) return;
  logged = true;
  DoorLogEvent(off ? "shell refused: DOOR_SHELL is off"
                   : "shell refused: the console is the door's standard input/output, which a caller "
                     "may share (DOOR_SHELL=on or DOOR_CONSOLE allows the shell)");
}

}  // namespace

Text SysopShellSetting() {
  Text setting = UpperCaseText(DosGetEnv("DOOR_SHELL"));
  return setting == "ON" || setting == "OFF" ? setting : Text();
}

bool SysopShellAllowed() {
  if (!SysopConsolePresent()) return false;
  Text setting = SysopShellSetting();
  if (setting == "OFF") return false;
  return setting == "ON" || SysopConsoleChosenBySysop();
}

// The shell, from ALT+D until the interpreter ends.
void SysopShell() {
  if (!SysopConsolePresent()) return;
  if (!SysopShellAllowed()) {
    RefuseShell();
    return;
  }
  int column = VideoWhereX();
  int row = VideoWhereY();
  int16_t foreground = DoorForeColor();
  int16_t background = DoorBackColor();
  uint8_t attribute = LocalAttribute();
  SaveScreenRect(1, 1, kScreenColumns, kScreenRows, ShellScreen);

  DoorSetColor(14, 0);
  DoorWriteLn("");
  DoorWriteLn("Your sysop has dropped to DOS.....");

  int drive = DosGetDrive();
  Text directory;
  bool have_directory = DosGetDir(directory) == kDosOk;

  VideoSetTextAttr(kPlainAttribute);
  VideoClearWindow();
  VideoWriteText("Type EXIT to return to the door.....\r\n");

  RunCommandInterpreter();

  DosSetDrive(drive);
  if (have_directory) {
    int error = DosChDir(directory);
    if (error != kDosOk) DosRunError(error);
  }

  // The whole local screen, status rows included, and the local colour the
  // shell's own message changed; then both ends are repainted.
  RestoreScreenRect(1, 1, kScreenColumns, kScreenRows, ShellScreen);
  VideoGotoXY(column, row);
  VideoSetTextAttr(attribute);
  DoorSetColor(foreground, background);
  DoorClearScreen();
  RepaintSavedScreen(ShellScreen);
  DoorSetColor(foreground, background);
  DoorWrite(" \b");
  DoorGotoXY(column, row);
}
