// Pieces every game's round shares: the upper-cased key waits, the closing
// prompt, the stake line, the DEALER and PLAYER labels, and booking the
// round's amount on the balance (with the caller's ledger row kept on disk).
#pragma once

#include <cstdint>

#include "casino/ledger.h"
#include "platform/text.h"

// A key with the letters a to z made capitals; every other key unchanged.
uint8_t UpperCaseKey(uint8_t key);
// Waits (through DoorReadKey) until an upper-cased key is one of the
// characters of accepted, and returns it; other keys are dropped.
uint8_t WaitForKeyIn(const char* accepted);
// The stake line: "Current bet is $" in RIP, "The Current Bet is $" in ANSI.
void ShowStake(int16_t stake);
// The two hands' labels. In RIP it also leaves the colour, font and the
// wide button style in force, as the games rely on.
void DrawHandLabels();
// The OK button in RIP or "Press any key..." in ANSI, then one key of any
// kind, which is dropped.
void ClosingPrompt();
// Books the round's amount on the player's balance, then writes the
// caller's ledger row to the file (when the visit has one).
void BookRound(PlayerEntry& player, int16_t amount);
