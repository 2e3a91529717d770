// The opening screen: the title, then the questions that settle what the
// caller's terminal can show (RIPscrip, ANSI or neither), asked of the
// terminal first and of the caller when the terminal stays silent.
#include "casino/opening.h"

#include "console/keys.h"
#include "console/output.h"
#include "console/probe.h"
#include "door/log.h"
#include "door/session.h"
#include "platform/clock.h"

namespace {

// How long a RIPscrip terminal gets to start its version text.
constexpr uint32_t kRipAnswerMs = 2500;

// Upper case of a plain letter key.
uint8_t UpperKey(uint8_t key) { return (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key; }

// Waits for "Y" or "N" (either case), echoing nothing; true for "Y".
bool AskYesNo() {
  for (;;) {
    uint8_t key = UpperKey(DoorReadKey());
    if (key == 'Y') return true;
    if (key == 'N') return false;
  }
}

// The terminal mode the opening settled, for the sysop's log.
void LogTerminalMode(const char* how) {
  const char* mode = DoorSession.RipOn ? "RIPscrip" : DoorSession.AnsiOn ? "ANSI" : "neither RIPscrip nor ANSI";
  DoorLogEvent(Text("terminal: ") + mode + ", " + how + "; " + ProbeCharsetChoice());
}

// The caller's answers, when the terminal stays silent.
void AskTerminalMode() {
  DoorWriteLn("Druvo's Dice Games -------------------------------");
  DoorWriteLn("This game cannot be played without either ANSI.SYS");
  DoorWriteLn("or RIPTERM capatibles.");
  DoorWriteLn("--------------------------------------------------");
  DoorWriteLn("Do you want to force RIP sequences? [Y/N]");
  DoorSession.RipOn = AskYesNo();
  if (DoorSession.RipOn) {
    DoorSession.AnsiOn = true;
    return;
  }
  DoorWriteLn("Do you want to force ANSI sequences? [Y/N]");
  DoorSession.AnsiOn = AskYesNo();
}

}  // namespace

// Title, the terminal probes and, when neither answers, the caller's choice.
void OpeningScreen() {
  DoorWriteLn("!|*");
  DoorWriteLn("Druvo's Dice Games");
  DoorWriteLn("Version 1.00 / 27 September 1993");
  DoorSession.RipOn = ProbeRipTerminal();
  DoorSession.AnsiOn = ProbeAnsiTerminalAndCharset();
  if (DoorSession.RipOn || DoorSession.AnsiOn) {
    LogTerminalMode("the terminal answered");
    return;
  }
  AskTerminalMode();
  LogTerminalMode("the caller's choice");
}

// Sends the RIPscrip version query and judges the first character of the
// answer; the rest of the answer is thrown away so no later reader takes it
// for a key.
bool ProbeRipTerminal() {
  DoorWriteLn("\x1B[!");
  ClockDelay(kRipAnswerMs);
  bool answered = false;
  if (DoorKeyPressed()) answered = DoorReadKey() == 'R';
  while (DoorKeyPressed()) DoorReadKey();
  return answered;
}
