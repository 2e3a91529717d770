// The player ledger: rows of name and balance, kept in GAMEDAT.MAP.
//
// GAMEDAT.MAP holds the rows one after another, row 1 first, 25 bytes each,
// and nothing else, so its size says how many rows it holds (N x 25 bytes:
// N rows). A new ledger is 100 rows, 2500 bytes; the sysop makes it larger
// with casino-admin grow. Each row:
//   offset 0, 1 byte    length n of the name, 0..20
//   offset 1, 20 bytes  the name's n characters, then 20-n bytes without
//                       meaning (zero in a new file; after a shorter name is
//                       written they keep what the row held before)
//   offset 21, 4 bytes  balance, 32-bit signed, least significant byte first
// A free row is named exactly "none". A file below 2500 bytes, of a size
// that is no multiple of 25 or above the most rows the door takes is no
// ledger: it is neither read nor written, and never cut.
#pragma once

#include <cstdint>

#include "platform/dos.h"
#include "platform/text.h"

constexpr int kLedgerRowBytes = 25;
constexpr int kLedgerNewRows = 100;
constexpr int kLedgerNewBytes = kLedgerNewRows * kLedgerRowBytes;
// Row numbers are 16-bit: the most rows a ledger holds. The rows live in
// fixed tables of this size (untouched memory beyond the rows a ledger has
// costs nothing), so a visit allocates nothing for them.
constexpr int kLedgerRowsMax = 32767;
constexpr int kLedgerBytesMax = kLedgerRowsMax * kLedgerRowBytes;
constexpr int kNameMax = 20;

// True when a file of this many bytes is a ledger: 2500 bytes or more, a
// whole number of rows, no more than kLedgerRowsMax of them.
constexpr bool LedgerSizeFits(long bytes) {
  return bytes >= kLedgerNewBytes && bytes % kLedgerRowBytes == 0 && bytes <= kLedgerBytesMax;
}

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

// The whole ledger: rows 1 to RowCount() (row 0 stands for no row).
struct PlayerLedgerTable {
  // The rows the ledger holds; 0 in a table never cleared or read, which
  // stands for a new ledger's 100.
  int Count = 0;
  PlayerEntry Rows[kLedgerRowsMax + 1];  // Rows[1..RowCount()]; Rows[0] is never used

  int RowCount() const { return Count > 0 ? Count : kLedgerNewRows; }
};

extern PlayerLedgerTable PlayerLedger;

// True when the file can be opened for reading and writing; never fails.
bool LedgerExists(const Text& file_name);
// A new ledger's 100 rows, every one free: name "none", balance 0.
void ClearLedger();
// Writes the table to the file (see below for what other nodes keep); an
// I/O error ends the program with the run-time error report.
void SaveLedger(const Text& file_name);
// Reads the whole file, as many rows as it holds; a file that is no ledger
// (see the top) or an I/O error ends the program with the run-time error
// report (100, the disk read error, for a wrong size). The ledger is never
// read or written through a symbolic link: one is refused with a line that
// says so and the access-denied report, and stays as it is.
void LoadLedger(const Text& file_name);
// The lowest row named exactly "none", or 0 when every row is taken.
int16_t FindFreeEntry();
// The highest row whose upper-cased name equals the upper-cased name cut to
// 20, or 0.
int16_t FindPlayer(const Text& name);
// The casino's name for the door's upper-casing (platform/text.h): the
// ledger's names are matched and stored through it.
inline Text UpperCaseCopy(const Text& text) { return UpperCaseText(text); }

// Shared by the door on every node of a board and by the sysop's tool: see
// the writers' contract at the top of ledger.cpp. In short, every write
// takes the ledger's lock (GAMEDAT.MAP.LCK), re-reads the file under it,
// puts in only its own changes and replaces the file atomically; the door
// books a visit's balance as the change since it last read or wrote the row.
//
// Under one lock: re-reads the file, finds the caller again and, when absent,
// enrols the caller (name upper-cased and cut to 20, the start balance) in
// the first free row; a found caller whose stored balance is zero or below is
// staked again with the start balance. The file is written when either
// happened. Returns the row (0: no free row). The in-memory table then holds
// the file as written.
int16_t LedgerFindOrEnrol(const Text& file_name, const Text& user_name, int32_t start_balance);
// Writes PlayerLedger.Rows[row] into the file, leaving every other row as the
// file holds it: the stored balance gets what the row's balance moved since
// this process last read or wrote it.
void SaveLedgerRow(const Text& file_name, int16_t row);
// The player this process saw in the row is gone from the file (the
// sysop's tool removed or renamed it): this process's changes to the row
// are no longer written.
bool LedgerRowGone(int16_t row);
// Tests: forget what this process knew of the file, as at program start.
void LedgerForget();

// The wait for the lock. A write that finds the lock taken waits in turn:
// the doors that want the lock get it in the order they asked, each the
// moment the one before lets go. The door is served meanwhile (the wait
// sleeps in the idle wait, a tenth of a second at most a turn): SIGTERM
// and SIGINT end the program through its termination chain, and the row of
// that write is given up with a line for the sysop. The wait lasts at most
// kLedgerLockWaitMs; past that the write ends the program with the disk
// write error (101), the file left as it was. Once the visit is over (the
// watch below says the caller is gone) or the program is ending, it waits
// only kLedgerLockGraceMs more and then gives the write up with that line:
// a visit cut short ends (exit code 0), an ending goes on without the row.
constexpr uint32_t kLedgerLockWaitMs = 30000;
constexpr uint32_t kLedgerLockGraceMs = 2000;
// The door's watch over the wait: false once the caller is gone. None (the
// sysop's tool) counts as always wanted.
using LedgerWatch = bool (*)();
void LedgerSetWatch(LedgerWatch caller_present);

// Saturating balance arithmetic: balance + change, held at the 32-bit limits.
int32_t LedgerAddSaturating(int32_t balance, int64_t change);

// The ledger as a whole, for the sysop's tool: these never end the program;
// they return kDosOk or an error (DOS error numbers, kDosLockBusy when the
// lock stayed taken for kLedgerLockWaitMs, kLedgerWrongSize). A file that
// is no ledger (see the top: its size) is no file this door wrote, and it
// is left untouched. What is no regular file, a symbolic link included, is
// refused (access denied; DosKindOf tells what it is).
constexpr int kLedgerWrongSize = -1;

// Reads the whole file into table (not the visit's table) without taking
// the lock (a write replaces the file at once, so a read sees one state).
// *size, when given, is the file's size in bytes.
int LedgerReadTable(const Text& file_name, PlayerLedgerTable& table, long* size = nullptr);
// A change of any rows under one lock: LedgerBeginChange takes the lock and
// reads the file into PlayerLedger (a missing file reads as a fresh ledger
// when create is set); the caller changes rows of PlayerLedger; then
// LedgerCommitChange writes the rows that differ from what was read
// (temporary file and rename), as many rows as the table then holds, and
// gives the lock back, or LedgerCancelChange only gives it back.
// bytes_read, when given, receives the file's bytes as read (*size of
// them; room for kLedgerBytesMax). On an error the lock is already given
// back. A door that plays a changed row later adds only its own rounds to
// it.
int LedgerBeginChange(const Text& file_name, bool create, long* size = nullptr,
                      uint8_t* bytes_read = nullptr);
int LedgerCommitChange(const Text& file_name);
void LedgerCancelChange();
// The ledger's lock alone, for other files kept beside it that are written
// under it (the bulletins): waits as a write does (see above), but no
// longer than kLedgerLockGraceMs (the bulletins wait for a later visit
// rather than keep a caller), and only returns kDosOk, kDosLockBusy or the
// lock's error; DosUnlock gives it back. A signal during the wait tells the
// sysop the bulletins were not refreshed.
int LedgerLock(DosLock& lock, const Text& file_name);
// True between LedgerBeginChange and its commit or cancel: the ledger's
// lock is held (other files kept beside it may be written under it too).
bool LedgerChangeOpen();
// The row made free as a fresh ledger's rows are: "none", balance 0.
void LedgerFreeRow(PlayerEntry& entry);
// The table holds rows rows from now on (1..kLedgerRowsMax): rows added
// are free, rows past it are no longer the ledger's.
void LedgerSetRowCount(PlayerLedgerTable& table, int rows);
