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

// One player's row: the name (at most 20 characters) and the balance.
struct PlayerEntry {
  // The stored length byte as the file holds it; a damaged value above 20
  // is read as 20 by NameText, and written back as it was found.
  uint8_t NameLength = 0;
  char Name[kNameMax] = {};  // NameLength characters, then stale bytes
  int32_t Balance = 0;

  // The name as a text (never more than the 20 characters of the field).
  Text NameText() const { return Text(Name, NameLength > kNameMax ? kNameMax : NameLength); }
  // Stores the name cut to 20; the bytes beyond it keep what they held.
  void SetName(const Text& name);
};

// The whole ledger: rows 1 to 100 (row 0 stands for no row).
struct PlayerLedgerTable {
  PlayerEntry Rows[kLedgerRows + 1];  // Rows[1..100]; Rows[0] is never used
};

extern PlayerLedgerTable PlayerLedger;

// True when the file can be opened for reading and writing; never fails.
bool LedgerExists(const Text& file_name);
// Every row free: name "none", balance 0.
void ClearLedger();
// Writes the table to the file (see below for what other nodes keep); an
// I/O error ends the program with the run-time error report.
void SaveLedger(const Text& file_name);
// Reads the first 2500 bytes of the file; a shorter file or an I/O error
// ends the program with the run-time error report.
void LoadLedger(const Text& file_name);
// The lowest row named exactly "none", or 0 when every row is taken.
int16_t FindFreeEntry();
// The highest row whose upper-cased name equals the upper-cased name cut to
// 20, or 0.
int16_t FindPlayer(const Text& name);
// The text with a-z made capitals; every other byte (code page 437 accented
// letters too) unchanged.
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
// Tests: forget what this process knew of the file, as at program start.
void LedgerForget();
