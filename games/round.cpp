// Pieces every game's round shares.
#include "games/round.h"

#include "casino/flow.h"
#include "console/keys.h"
#include "console/output.h"
#include "door/session.h"
#include "games/games.h"
#include "table/banners.h"
#include "table/dice.h"
#include "table/rip.h"

// Letters a to z as capitals.
uint8_t UpperCaseKey(uint8_t key) {
  return (key >= 'a' && key <= 'z') ? static_cast<uint8_t>(key - 'a' + 'A') : key;
}

// The first upper-cased key that is one of the accepted characters.
uint8_t WaitForKeyIn(const char* accepted) {
  for (;;) {
    uint8_t key = UpperCaseKey(DoorReadKey());
    for (const char* c = accepted; *c; ++c)
      if (static_cast<uint8_t>(*c) == key) return key;
  }
}

// The stake in the message area, above the buttons.
void ShowStake(int16_t stake) {
  if (DoorSession.RipOn) {
    DoorWriteLn(RipFontStyle(2, 0, 4));
    DoorWriteLn(RipColor(15));
    DoorWriteLn(RipTextXY(175, 50, "Current bet is $" + IntToText(stake)));
    return;
  }
  DoorSetColor(14, 6);
  DoorGotoXY(30, 4);
  DoorWriteLn("The Current Bet is $" + IntToText(stake));
}

// "DEALER" above the dealer's dice and "PLAYER" above the player's.
void DrawHandLabels() {
  if (DoorSession.RipOn) {
    DoorWriteLn(RipColor(14));
    DoorWriteLn(RipFontStyle(2, 0, 4));
    SetRipButtonStyle(4);
    DoorWriteLn(RipTextXY(50, 130, "DEALER"));
    DoorWriteLn(RipTextXY(50, 230, "PLAYER"));
    return;
  }
  DoorSetColor(14, 0);
  DoorGotoXY(4, 9);
  DoorWriteLn("DEALER");
  DoorGotoXY(4, 14);
  DoorWriteLn("PLAYER");
}

// The acknowledgement that ends every round.
void ClosingPrompt() {
  CasinoRoundSettled();
  if (DoorSession.RipOn) {
    SetRipButtonStyle(4);
    DoorWriteLn(RipFontStyle(2, 0, 4));
    DrawRipButton(450, 70, "OK", 46, '.');
  } else {
    DoorSetColor(15, 6);
    DoorGotoXY(30, 5);
    DoorWriteLn("Press any key...");
  }
  DoorReadKey();
}

// The amount on the balance, then at once the caller's row to the file
// (the main flow knows the row; without one nothing is written), so a visit
// cut off at the closing prompt keeps the round.
void BookRound(PlayerEntry& player, int16_t amount) {
  int32_t before = player.Balance;
  AddToBalance(player.Balance, amount);
  // What the round moved (the write may bring in other nodes' changes).
  int32_t change = static_cast<int32_t>(static_cast<int64_t>(player.Balance) - before);
  SaveCallerRow();
  // Counted for the log once the ledger has it.
  CasinoRoundBooked(change);
}
