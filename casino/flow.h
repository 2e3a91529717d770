// The visit's main flow after the door has started: the opening screen,
// the ledger and the caller's row, the main menu with its dispatch to the
// games and the instructions, bankruptcy and the farewell.
#pragma once

#include <cstdint>

#include "casino/ledger.h"
#include "platform/text.h"

// The money a new player gets, and a bankrupt one at the next visit.
constexpr int32_t kStartBalance = 1000;

// The visit's own variables.
struct CasinoVisitRecord {
  int16_t CurrentRow = 0;   // the caller's ledger row 1-100; 0: no row
  bool Leave = false;       // the menu loop ends once it is set
  uint8_t LastKey = 0;      // the key last taken at the menu or a closing wait
  Text LedgerFileName;      // "GAMEDAT.MAP" once the ledger is loaded, else empty
  int32_t SavedBalance = 0; // the caller's balance as the file last got it
  bool Writing = false;     // a ledger write is under way
  bool BalanceMoved = false; // the caller's row was written with a new balance
  int32_t StartBalance = 0;  // the caller's balance when the visit found the row
  int32_t Rounds = 0;        // games played from the menu, for the sysop's log
  int32_t Booked = 0;        // what the visit's own rounds booked, for the log
  bool RoundOpen = false;    // a game chosen from the menu is under way
  bool RoundCounted = false; // that game's round is in Rounds already
};

extern CasinoVisitRecord CasinoVisit;

// What a menu key does.
enum MenuAction : uint8_t {
  kMenuRun,    // runs a game with the caller's row (or the instructions)
  kMenuLeave,  // sets the leave flag
};

// One choice of the main menu.
struct MenuChoice {
  uint8_t Key;
  MenuAction Action;
  void (*Run)(PlayerEntry& player);  // kMenuRun only
};

constexpr int kMenuChoiceCount = 8;
// The eight menu choices, in the order of "BCHISLRT". Not const: a test may
// put a stand-in game in a slot.
extern MenuChoice MenuChoices[kMenuChoiceCount];

// Everything after DoorStartup: the title on the status line, the opening
// screen, then CasinoVisitBody. Returns when the visit is over.
void CasinoRun();
// The visit once the terminal mode is settled: ledger, caller's row, menu
// and farewell.
void CasinoVisitBody();
// The setting that chooses the name the ledger knows a caller by: "name"
// (the default: the drop file's real name) or "alias".
constexpr char kPlayerKeySetting[] = "DOOR_PLAYER_KEY";
// The name that keys the caller's row, without control bytes, and which it
// is in words for the sysop's log.
struct CallerKey {
  Text Name;
  bool Alias = false;  // the drop file's alias, not the real name
  const char* How = "";
};
CallerKey CallerLedgerKey();
// Loads (or first creates) the ledger and finds or enrols the caller;
// shows the casino-full screen when there is no row; stakes a bankrupt
// player again.
void CasinoFindCaller();
// The menu screen, then keys until a menu choice; returns its key.
uint8_t MenuTakeChoice();
// Performs the menu key's choice; false for a key that is no choice.
bool MenuPerform(uint8_t key);
// The main menu loop, until "L" or bankruptcy.
void MainMenu();
// The bankrupt player's screen; sets the leave flag.
void ShowBankruptcy();
// The farewell: the ledger saved, the closing screen, one key.
void ShowFarewell();
// Writes the caller's row when its balance differs from what the file
// holds, so a visit that ends without the farewell keeps what it won or
// lost so far.
void SaveCallerRow();
// The log's account of the visit's rounds, kept so that an ending in the
// middle of a round (a hang-up at its closing prompt) still counts what
// was booked: a game tells when the ledger took its round's amount
// (change, what the balance actually moved) and when the round's outcome
// is settled (its closing prompt, a push included). A game left before
// its outcome (Highroller's cancel) is no round.
void CasinoRoundBooked(int32_t change);
void CasinoRoundSettled();
// At the end of a visit that moved a balance: the score bulletins beside
// the ledger brought up to date, unless DOOR_BULLETINS is "off". A
// bulletin that cannot be written is left as it is; the visit goes on.
void RefreshBulletins();
