// The visit's main flow: opening screen, ledger, caller's row, main menu,
// bankruptcy and farewell.
//
// The ledger file is written when it is first created, when a caller is
// enrolled and at the farewell; besides, the caller's own row is written
// after every menu choice that changed the balance and after the restake of
// a bankrupt player, and once more on any ending that skips the farewell
// (hang-up, time out, the sysop's quit key), so that no ending throws the
// visit's results away and a losing player cannot undo a loss by dropping
// the line.
#include "casino/flow.h"

#include <string>

#include "casino/scoreboards.h"
#include "casino/opening.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/serial.h"
#include "console/showfile.h"
#include "door/log.h"
#include "door/session.h"
#include "games/games.h"
#include "platform/dos.h"
#include "table/banners.h"
#include "table/rip.h"
#include "table/screen.h"

CasinoVisitRecord CasinoVisit;

namespace {

// The instructions reader as a menu slot: it is given no player.
void InstructionsChoice(PlayerEntry&) { ReadInstructions(); }

// Upper case of a plain letter key; every other key unchanged.
uint8_t UpperKey(uint8_t key) {
  return (key >= 'a' && key <= 'z') ? static_cast<uint8_t>(key - 'a' + 'A') : key;
}

// The caller's row in the ledger (only while CurrentRow is above 0).
PlayerEntry& CallerEntry() { return PlayerLedger.Rows[CasinoVisit.CurrentRow]; }

// The caller's balance, 0 without a row.
int32_t CallerBalance() { return CasinoVisit.CurrentRow > 0 ? CallerEntry().Balance : 0; }

// An ending that skips the farewell writes the caller's row first.
void SaveCallerRowAtExit() {
  SaveCallerRow();
  RefreshBulletins();
}

// The ledger's watch while a write waits for the lock: a remote caller
// who hung up is gone, and the write then waits only briefly.
bool CallerOnLine() { return DoorSession.BaudRate == 0 || ComCarrier(); }

// The casino-full screen, then keys until the space bar. The log says why
// the caller got it, and a visit that ends after it ends "casino full".
void ShowCasinoFull() {
  bool graphics = DoorSession.RipOn || DoorSession.AnsiOn;
  DoorLogEvent(graphics ? "casino full: every row of the ledger is taken"
                        : "casino full: the terminal shows neither RIPscrip nor ANSI");
  DoorLogSetNormalEnding("casino full");
  DoorShowFile(DoorSession.RipOn ? "QX02.RIP" : "QX02.ANS", false);
  do {
    CasinoVisit.LastKey = DoorReadKey();
  } while (CasinoVisit.LastKey != ' ');
}

// The words of a closing screen in the message area: the RIP text with a
// "." button to its right, or the ANSI text with "Press any key..." under
// it. The sound is played only when given. The RIP button has the style and
// the label font of the games' own buttons, set here: the screen before
// may have left others, and the words' font is the banners' big one.
void ShowClosingWords(const char* words, int16_t sound, const char* button) {
  if (DoorSession.RipOn) {
    DoorWriteLn(RipColor(15));
    DoorWriteLn(RipFontStyle(2, 0, 6));
    DoorWriteLn(RipTextXY(175, 70, words));
    if (sound > 0) PlayRipSound(sound);
    SetRipButtonStyle(4);
    DoorWriteLn(RipFontStyle(2, 0, 4));
    DrawRipButton(450, 70, button, '.', '.');
    return;
  }
  DoorSetColor(15, 6);
  DoorGotoXY(30, 4);
  DoorWriteLn(words);
  DoorSetColor(15, 6);
  DoorGotoXY(30, 5);
  DoorWriteLn("Press any key...");
}

}  // namespace

MenuChoice MenuChoices[kMenuChoiceCount] = {
    {'B', kMenuRun, PlayBandit},
    {'C', kMenuRun, PlayCraps},
    {'H', kMenuRun, PlayHighroller},
    {'I', kMenuRun, InstructionsChoice},
    {'S', kMenuRun, PlayStudPoker},
    {'L', kMenuLeave, nullptr},
    {'R', kMenuRun, PlayRoulette},
    {'T', kMenuRun, PlayTwentyOne},
};

// The visit from the title on: opening screen, then the body.
void CasinoRun() {
  DoorSession.ProgramName = "Druvo's Casino";
  OpeningScreen();
  CasinoVisitBody();
}

namespace {

// The text without its control bytes (0-31 and 127).
Text WithoutControlBytes(const Text& given) {
  Text name;
  for (int i = 0; i < given.size(); ++i)
    if (given[i] >= 0x20 && given[i] != 0x7F) name.Push(given[i]);
  return name;
}

// True when the text holds something besides blanks.
bool HasNonBlank(const Text& t) {
  for (int i = 0; i < t.size(); ++i)
    if (t[i] != ' ') return true;
  return false;
}

}  // namespace

// The name that keys the caller's row. The drop file's name and alias
// reach the ledger without their control bytes: they would go from there
// into the bulletins that the board shows every caller. Otherwise the name
// is kept as given, blanks included. DOOR_PLAYER_KEY=alias keys the ledger
// on the alias, so two board accounts that share a real name keep a row
// each; a drop file without an alias (or with a blank one) keys on the
// real name. An alias that is the real name (the readers give the name as
// the alias where the file has no alias field) is no alias of its own.
CallerKey CallerLedgerKey() {
  CallerKey key;
  Text setting = UpperCaseCopy(DosGetEnv(kPlayerKeySetting));
  bool want_alias = setting == "ALIAS";
  Text alias = WithoutControlBytes(DoorSession.Alias);
  Text name = WithoutControlBytes(DoorSession.UserName);
  key.Alias = want_alias && HasNonBlank(alias) && UpperCaseCopy(alias) != UpperCaseCopy(name);
  key.Name = key.Alias ? alias : name;
  if (key.Alias)
    key.How = "keyed on the alias";
  else if (want_alias)
    key.How = "keyed on the real name (the drop file gives no alias of its own)";
  else if (setting.empty() || setting == "NAME")
    key.How = "keyed on the real name";
  else
    key.How = "keyed on the real name (DOOR_PLAYER_KEY is neither name nor alias)";
  return key;
}

// Ledger and caller, the menu when the caller has a row, the farewell.
void CasinoVisitBody() {
  CasinoVisit = CasinoVisitRecord();
  CasinoFindCaller();
  if (CasinoVisit.CurrentRow > 0) MainMenu();
  ShowFarewell();
  DosRemoveExitHandler(SaveCallerRowAtExit);
  RefreshBulletins();
}

// Ledger, the caller's row (found or enrolled) or the casino-full screen,
// and the restake of a bankrupt player.
void CasinoFindCaller() {
  CasinoVisit.CurrentRow = 0;
  if (DoorSession.RipOn || DoorSession.AnsiOn) {
    CasinoVisit.LedgerFileName = "GAMEDAT.MAP";
    const Text& file = CasinoVisit.LedgerFileName;
    LedgerSetWatch(CallerOnLine);
    if (!LedgerExists(file)) {
      ClearLedger();
      SaveLedger(file);
    }
    LoadLedger(file);
    // Finds the caller again under the ledger's lock, and enrols a new one
    // in the first free row, so two nodes never enrol into the same row; a
    // bankrupt player is staked again under that lock too.
    CallerKey key = CallerLedgerKey();
    CasinoVisit.CurrentRow = LedgerFindOrEnrol(file, key.Name, kStartBalance);
    // The sysop's log says which name found the row.
    if (CasinoVisit.CurrentRow > 0)
      DoorLogEvent(Text("player: row ") + Text(std::to_string(CasinoVisit.CurrentRow).c_str()) + " \"" +
                   CallerEntry().NameText() + "\", " + key.How);
  }
  if (CasinoVisit.CurrentRow == 0) {
    ShowCasinoFull();
    return;
  }
  CasinoVisit.SavedBalance = CallerEntry().Balance;
  CasinoVisit.StartBalance = CasinoVisit.SavedBalance;
  DoorLogSetVisitTotals(0, 0);
  DosRemoveExitHandler(SaveCallerRowAtExit);
  DosAddExitHandler(SaveCallerRowAtExit);
  if (CallerEntry().Balance <= 0) {
    CallerEntry().Balance = kStartBalance;
    SaveCallerRow();
  }
}

// The menu screen and the chips, then keys until one is a choice.
uint8_t MenuTakeChoice() {
  DoorShowFile(DoorSession.RipOn ? "DRUVO1.RIP" : "DRUVO1.ANS", false);
  DrawChipStacks(CallerBalance());
  for (;;) {
    uint8_t key = UpperKey(DoorReadKey());
    for (const MenuChoice& choice : MenuChoices) {
      if (choice.Key == key) {
        CasinoVisit.LastKey = key;
        return key;
      }
    }
  }
}

// The choice of the key; the caller's row is written when the balance
// changed.
bool MenuPerform(uint8_t key) {
  for (const MenuChoice& choice : MenuChoices) {
    if (choice.Key != key) continue;
    switch (choice.Action) {
      case kMenuLeave:
        CasinoVisit.Leave = true;
        break;
      case kMenuRun:
        CasinoVisit.RoundOpen = choice.Run != InstructionsChoice;
        CasinoVisit.RoundCounted = false;
        choice.Run(CallerEntry());
        CasinoVisit.RoundOpen = false;
        break;
    }
    SaveCallerRow();
    return true;
  }
  return false;
}

// Menu, choice, action, and the bankruptcy test, until the leave flag.
void MainMenu() {
  CasinoVisit.Leave = false;
  do {
    MenuPerform(MenuTakeChoice());
    if (CallerEntry().Balance <= 0) ShowBankruptcy();
  } while (!CasinoVisit.Leave);
}

// The grinning croupier, "You are bankrupt!" and one key.
void ShowBankruptcy() {
  ShowGameTable(CallerBalance());
  DrawCroupier(2);
  ShowClosingWords("You are bankrupt!", 5, "DRAT!");
  CasinoVisit.Leave = true;
  CasinoVisit.LastKey = DoorReadKey();
}

// The ledger saved, "Thank you for playing!", one key, and on a RIP
// terminal its windows reset.
void ShowFarewell() {
  if (!CasinoVisit.LedgerFileName.empty()) {
    CasinoVisit.Writing = true;
    SaveLedger(CasinoVisit.LedgerFileName);
    CasinoVisit.Writing = false;
    CasinoVisit.SavedBalance = CallerBalance();
  }
  ShowGameTable(CallerBalance());
  DrawCroupier(1);
  ShowClosingWords("Thank you for playing!", 0, "Bye!");
  CasinoVisit.LastKey = DoorReadKey();
  if (DoorSession.RipOn) DoorWriteLn("!|*");
}

// The caller's row to the file when its balance moved since the last write.
// Skipped while another ledger write is under way (an ending caused by that
// write's own failure must not try again).
void SaveCallerRow() {
  if (CasinoVisit.CurrentRow <= 0 || CasinoVisit.LedgerFileName.empty()) return;
  if (CasinoVisit.Writing) return;
  if (CallerEntry().Balance == CasinoVisit.SavedBalance) return;
  CasinoVisit.Writing = true;
  SaveLedgerRow(CasinoVisit.LedgerFileName, CasinoVisit.CurrentRow);
  CasinoVisit.Writing = false;
  CasinoVisit.SavedBalance = CallerEntry().Balance;
  CasinoVisit.BalanceMoved = true;
}

void CasinoRoundBooked(int32_t change) {
  // A row the sysop's tool took away takes none of the visit's rounds.
  bool taken = CasinoVisit.CurrentRow > 0 && !CasinoVisit.LedgerFileName.empty() &&
               !LedgerRowGone(CasinoVisit.CurrentRow);
  if (taken) CasinoVisit.Booked = LedgerAddSaturating(CasinoVisit.Booked, change);
  CasinoRoundSettled();
  DoorLogSetVisitTotals(CasinoVisit.Rounds, CasinoVisit.Booked);
}

void CasinoRoundSettled() {
  if (!CasinoVisit.RoundOpen || CasinoVisit.RoundCounted) return;
  CasinoVisit.RoundCounted = true;
  ++CasinoVisit.Rounds;
  DoorLogSetVisitTotals(CasinoVisit.Rounds, CasinoVisit.Booked);
}

void RefreshBulletins() {
  if (!CasinoVisit.BalanceMoved || CasinoVisit.LedgerFileName.empty() || CasinoVisit.Writing) return;
  CasinoVisit.BalanceMoved = false;
  if (UpperCaseCopy(DosGetEnv("DOOR_BULLETINS")) == "OFF") return;
  WriteBulletins(CasinoVisit.LedgerFileName);
}
