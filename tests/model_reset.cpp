// Every layer's records, reset from the top down: a layer first lets go of
// what it holds in the layers below (the serial driver its interrupt
// vector, the log its report hook and exit handler) before those are put
// back themselves.
#include "tests/model_reset.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "casino/flow.h"
#include "casino/ledger.h"
#include "console/ansi.h"
#include "console/chat.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/serial.h"
#include "console/shell.h"
#include "door/log.h"
#include "door/session.h"
#include "door/startup.h"
#include "platform/dos.h"
#include "platform/model_reset.h"

namespace {

// The menu as the program starts with it (a test may put stand-ins in its
// slots).
const std::vector<MenuChoice> kMenuAtStart(std::begin(MenuChoices), std::end(MenuChoices));

void ResetCasino() {
  CasinoVisit = CasinoVisitRecord();
  std::copy(kMenuAtStart.begin(), kMenuAtStart.end(), MenuChoices);
  LedgerForget();
  LedgerSetWatch(nullptr);
  PlayerLedger = PlayerLedgerTable();
}

void ResetConsole() {
  ComClose();
  ComReset();
  LocalAnsiReset();
  DoorOutputReset();
  InChat = false;
  std::memset(ChatScreen, 0, sizeof ChatScreen);
  std::memset(ChatLines, 0, sizeof ChatLines);
  std::memset(ShellScreen, 0, sizeof ShellScreen);
}

void ResetDoor() {
  DosRemoveExitHandler(DoorShutdown);
  DoorLogReset();
  DoorSessionReset();
}

}  // namespace

void ResetAllModels() {
  ResetCasino();
  ResetConsole();
  ResetDoor();
  ResetPlatformModels();
}
