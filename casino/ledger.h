// The player ledger: 100 rows of name and balance, kept in GAMEDAT.MAP.
//
// GAMEDAT.MAP is exactly 2500 bytes, the 100 rows one after another, row 1
// first, 25 bytes each:
//   offset 0, 1 byte    length n of the name, 0..20
//   offset 1, 20 bytes  the name's n characters, then 20-n bytes without
//                       meaning (zero in a new file; after a shorter name is
//                       written they keep what the row held before)
//   offset 21, 4 bytes  balance, 32-bit signed, least significant byte first
// A free row is named exactly "none".
#pragma once

#include <cstdint>

#include "platform/text.h"

constexpr int kLedgerRows = 100;
constexpr int kLedgerRowBytes = 25;
constexpr int kLedgerBytes = kLedgerRows * kLedgerRowBytes;
constexpr int kNameMax = 20;

struct PlayerEntry {
  uint8_t NameLength = 0;
  char Name[kNameMax] = {};  // NameLength characters, then stale bytes
  int32_t Balance = 0;

  Text NameText() const { return Text(Name, NameLength); }
  void SetName(const Text& name);  // cut to 20; bytes beyond are kept
};

struct PlayerLedgerTable {
  PlayerEntry Rows[kLedgerRows + 1];  // Rows[1..100]; Rows[0] is never used
};

extern PlayerLedgerTable PlayerLedger;

bool LedgerExists(const Text& file_name);
void ClearLedger();
void SaveLedger(const Text& file_name);
void LoadLedger(const Text& file_name);
int16_t FindFreeEntry();
int16_t FindPlayer(const Text& name);
Text UpperCaseCopy(const Text& text);

// Safe among the door's processes on every node of a board (all share one
// GAMEDAT.MAP): each write takes the ledger's exclusive lock, re-reads the
// file under it, changes only the caller's row and replaces the file
// atomically.
//
// Under one lock: re-reads the file, finds the caller again and, when absent,
// enrols the caller (name upper-cased and cut to 20, the start balance) in
// the first free row and writes the file. Returns the row (0: no free row).
// The in-memory table then holds the file as written.
int16_t LedgerFindOrEnrol(const Text& file_name, const Text& user_name, int32_t start_balance);
// Writes PlayerLedger.Rows[row] into the file, leaving every other row as the
// file holds it.
void SaveLedgerRow(const Text& file_name, int16_t row);
