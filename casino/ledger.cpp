// The player ledger and its file, GAMEDAT.MAP, shared by the door on every
// node of a board and by the sysop's tool.
//
// The writers' contract. Several processes may hold the table in memory at
// once (a visit on each node, the sysop's tool), so:
// - Every write takes the ledger's lock (GAMEDAT.MAP.LCK, exclusive), reads
//   the file again under it, puts in only the rows it means to change and
//   replaces the file as a whole (a temporary file beside it, flushed, then
//   renamed over it): a crash at any moment leaves either the old file or
//   the new one, and a reader, locked or not, never sees part of a write.
// - The door books a visit's results as changes. What this process last
//   read or wrote is kept as a snapshot; a row's stored balance becomes the
//   balance the file holds now plus what the visit's balance moved since
//   the snapshot (held at the 32-bit limits), and the snapshot and the table
//   then show the row as written. So two nodes playing one player both
//   count, and a row the sysop's tool set under the lock between two writes
//   of a visit keeps the tool's value, with only the visit's later rounds
//   added to it.
// - A row that no longer holds the player this process saw there (the sysop
//   removed or renamed the player; names are compared as the lookup does,
//   without regard to case) is left as the file holds it: this process never
//   writes that row again, and the visit plays on with the balance it has,
//   unsaved. The sysop's removal wins; a removed player is never brought
//   back by a visit that was under way.
// - A row that this process named itself (an enrolment into a row the file
//   still shows as it did) is written whole.
// - No wait for the lock is unbounded, and the door's watch goes on while
//   it waits (see ledger.h).
#include "casino/ledger.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/idle.h"

PlayerLedgerTable PlayerLedger;

namespace {

// The file's bytes, and the table as this process last saw the file.
// (All of it starts as zeros, so the program's start does no work for it.)
struct LedgerFileRecord {
  uint8_t Bytes[kLedgerBytes] = {};
  PlayerLedgerTable Snapshot;
  bool SnapshotValid = false;
  PlayerLedgerTable Disk;         // the file as read under the lock
  bool Gone[kLedgerRows + 1] = {};  // rows that lost the player seen there
  LedgerWatch Watch = nullptr;    // the door's: is the caller still there
  char GiveUpLine[320] = {};      // the sysop's line when a write is given up
};
LedgerFileRecord LedgerFile;

// The sysop tool's change under way: its lock, and whether the file was
// missing when it began.
struct LedgerChangeRecord {
  DosLock Lock;
  bool Open = false;
  bool Missing = false;
};
LedgerChangeRecord LedgerChange;

// Which rows a write puts into the file.
struct RowMask {
  bool Row[kLedgerRows + 1];
};

// One row in its stored form: length, the 20 name bytes, balance (LSB first).
void EncodeRow(const PlayerEntry& e, uint8_t* out) {
  out[0] = e.NameLength;
  std::memcpy(out + 1, e.Name, kNameMax);
  uint32_t b = static_cast<uint32_t>(e.Balance);
  for (int i = 0; i < 4; ++i) out[21 + i] = static_cast<uint8_t>(b >> (8 * i));
}

// One stored row into memory. The length byte is kept as found (NameText
// never reads past the field), so a row this process does not change is
// written back byte for byte.
void DecodeRow(const uint8_t* in, PlayerEntry& e) {
  e.NameLength = in[0];
  std::memcpy(e.Name, in + 1, kNameMax);
  uint32_t b = 0;
  for (int i = 0; i < 4; ++i) b |= static_cast<uint32_t>(in[21 + i]) << (8 * i);
  e.Balance = static_cast<int32_t>(b);
}

// The whole table to the file's bytes and back.
void EncodeTable(const PlayerLedgerTable& t, uint8_t* out) {
  for (int r = 1; r <= kLedgerRows; ++r) EncodeRow(t.Rows[r], out + (r - 1) * kLedgerRowBytes);
}
void DecodeTable(const uint8_t* in, PlayerLedgerTable& t) {
  for (int r = 1; r <= kLedgerRows; ++r) DecodeRow(in + (r - 1) * kLedgerRowBytes, t.Rows[r]);
}

// Two rows are the same when they would be stored as the same bytes.
bool SameRow(const PlayerEntry& a, const PlayerEntry& b) {
  uint8_t x[kLedgerRowBytes], y[kLedgerRowBytes];
  EncodeRow(a, x);
  EncodeRow(b, y);
  return std::memcmp(x, y, kLedgerRowBytes) == 0;
}

// Two rows hold the same player when their names match as FindPlayer
// matches them.
bool SamePlayer(const PlayerEntry& a, const PlayerEntry& b) {
  return UpperCaseCopy(a.NameText()) == UpperCaseCopy(b.NameText());
}

// A row as ClearLedger makes it.
void MakeFree(PlayerEntry& e) {
  e = PlayerEntry();
  e.NameLength = 4;
  std::memcpy(e.Name, "none", 4);
  e.Balance = 0;
}

// Before any file was seen, the process counts every row as free.
void EnsureSnapshot() {
  if (LedgerFile.SnapshotValid) return;
  for (int r = 1; r <= kLedgerRows; ++r) {
    MakeFree(LedgerFile.Snapshot.Rows[r]);
    LedgerFile.Gone[r] = false;
  }
  LedgerFile.SnapshotValid = true;
}

// Rows that differ from the snapshot: this process's unsaved changes.
bool ChangedHere(int r) { return !SameRow(PlayerLedger.Rows[r], LedgerFile.Snapshot.Rows[r]); }

// Result of reading the file.
enum ReadOutcome { kReadOk, kReadMissing, kReadShort, kReadFailed };

// Reads the first 2500 bytes of the file into bytes. writable: the file
// must be open for writing too (a file we could read but not write would
// be replaced behind its owner's back). *size, when given, gets the file's
// size. The read never goes past the ledger's 2500 bytes.
ReadOutcome ReadLedgerFile(const Text& file_name, bool writable, int* error, uint8_t* bytes,
                           long* size = nullptr) {
  DosFile f;
  // Never through a symbolic link: a link would publish its target's bytes
  // in the new file the next write makes, and drop the sysop's link.
  *error = DosOpenOwn(f, file_name, writable ? kDosReadWrite : kDosRead);
  if (*error == kDosFileNotFound) return kReadMissing;
  if (*error != kDosOk) return kReadFailed;
  if (size) *size = DosFileSize(f);
  int got = 0;
  *error = DosRead(f, bytes, kLedgerBytes, &got);
  int close_error = DosClose(f);
  if (*error != kDosOk) return kReadFailed;
  if (close_error != kDosOk) {
    *error = close_error;
    return kReadFailed;
  }
  if (got < kLedgerBytes) {
    *error = kDosDiskReadError;
    return kReadShort;
  }
  return kReadOk;
}

// A ledger the door may not open: when it is a symbolic link, the sysop is
// told so before the run-time error report.
[[noreturn]] void LedgerOpenFailed(const Text& file_name, int error) {
  if (error == kDosAccessDenied && DosKindOf(file_name) == kDosKindLink) {
    Text line = file_name;
    line += " is a symbolic link: the ledger must be a file of its own; link left as it is.";
    DosReportLine(line.c_str());
  }
  DosRunError(error);
}

// The sysop's line for a write given up while the lock stayed taken.
void ReportLockGivenUp() { DosReportLine(LedgerFile.GiveUpLine); }

// A wait in the lock's queue that is given up however its frame is left
// (a halt that unwinds, in the tests) unless the lock was taken.
struct QueuedLockWait {
  DosLock& Lock;
  ~QueuedLockWait() { DosLockLeave(Lock); }
};

// The longest turn of the wait: the watch is looked at at least this often.
constexpr uint32_t kLockTurnMs = 100;

// Takes the lock, waiting in turn while another process holds it: the
// process waits in the lock's queue and gets it the moment the processes
// before it are done, while the idle wait serves the door meanwhile
// (signals end the program in its turns, a hang-up wakes it). Returns
// kDosOk, kDosLockBusy when the wait ran out, or the lock's error;
// *cut_short tells that it ran out because the caller was gone or the
// program is ending.
int TakeLock(DosLock& lock, const Text& file_name, bool* cut_short, uint32_t limit = kLedgerLockWaitMs,
             const char* undone = "the ledger was not written") {
  *cut_short = false;
  int error = DosLockOrQueue(lock, file_name);
  if (error != kDosLockBusy) return error;
  QueuedLockWait queued{lock};
  std::snprintf(LedgerFile.GiveUpLine, sizeof LedgerFile.GiveUpLine, "%s.LCK is held by another process: %s.",
                file_name.c_str(), undone);
  // An ending by a signal in the wait leaves this write undone: the sysop
  // is told so.
  bool ending = DosEnding();
  if (!ending) DosAddExitHandler(ReportLockGivenUp);
  uint32_t start = ClockMilliseconds();
  for (;;) {
    uint32_t waited = ClockMilliseconds() - start;
    bool wanted = !DosEnding() && (LedgerFile.Watch == nullptr || LedgerFile.Watch());
    if (!wanted && !*cut_short) {
      *cut_short = true;
      if (waited + kLedgerLockGraceMs < limit) limit = waited + kLedgerLockGraceMs;
    }
    if (waited >= limit) break;
    IdleWait(kLockTurnMs < limit - waited ? kLockTurnMs : limit - waited);
    error = DosLockPoll(lock, file_name);
    if (error != kDosLockBusy) break;
  }
  if (!ending) DosRemoveExitHandler(ReportLockGivenUp);
  return error;
}

// Ends the program with the run-time error report, the lock given back
// first so that the other nodes can go on.
[[noreturn]] void LedgerFail(DosLock& lock, int error, const Text* file_name = nullptr) {
  DosUnlock(lock);
  if (file_name) LedgerOpenFailed(*file_name, error);
  DosRunError(error);
}

// One write of the door: its lock, the rows it puts in, and whether the
// file is written whole from memory (it was missing, or short where that
// is allowed).
struct LedgerWrite {
  DosLock Lock;
  RowMask Mask{};
  bool Whole = false;
};

// Takes the lock and reads the file into LedgerFile.Disk. A missing file,
// or (when allowed) a short one, reads as the table in memory, so that the
// write that follows stores the whole table. Returns true with the lock
// held; false when the write was given up (the caller gone, or the program
// ending, and the lock still taken): the line for the sysop is out, and the
// visit has ended unless the program was ending already. A wait that ran
// out otherwise ends the program with the disk write error.
bool LockAndRead(LedgerWrite& w, const Text& file_name, bool short_is_whole) {
  bool cut_short = false;
  int error = TakeLock(w.Lock, file_name, &cut_short);
  if (error == kDosLockBusy) {
    ReportLockGivenUp();
    if (!cut_short) DosRunError(kDosDiskWriteError);
    if (!DosEnding()) DosHalt(0);
    return false;
  }
  if (error != kDosOk) DosRunError(error);
  ReadOutcome outcome = ReadLedgerFile(file_name, true, &error, LedgerFile.Bytes);
  if (outcome == kReadOk) {
    DecodeTable(LedgerFile.Bytes, LedgerFile.Disk);
    return true;
  }
  if (outcome == kReadMissing || (outcome == kReadShort && short_is_whole)) {
    LedgerFile.Disk = PlayerLedger;
    w.Whole = true;
    for (int r = 1; r <= kLedgerRows; ++r) w.Mask.Row[r] = true;
    return true;
  }
  LedgerFail(w.Lock, error, &file_name);
}

// After the file was read (and perhaps written) under the lock: every row
// just written, and every row this process had not changed, now shows what
// the file holds, in memory and in the snapshot. An unsaved change of ours
// keeps its row and its old snapshot row; a row that lost its player keeps
// the visit's row.
void UpdateFromDisk(const RowMask& written) {
  for (int r = 1; r <= kLedgerRows; ++r) {
    if (LedgerFile.Gone[r]) continue;
    if (!written.Row[r] && ChangedHere(r)) continue;
    PlayerLedger.Rows[r] = LedgerFile.Disk.Rows[r];
    LedgerFile.Snapshot.Rows[r] = LedgerFile.Disk.Rows[r];
  }
}

// Row r of the file's table as this process's write leaves it (see the
// contract above).
void MergeRow(int r) {
  PlayerEntry& disk = LedgerFile.Disk.Rows[r];
  const PlayerEntry& mine = PlayerLedger.Rows[r];
  const PlayerEntry& seen = LedgerFile.Snapshot.Rows[r];
  if (LedgerFile.Gone[r]) return;
  if (!SamePlayer(disk, seen)) {
    // Someone else named the row since; a change of ours there is dropped.
    if (ChangedHere(r)) LedgerFile.Gone[r] = true;
    return;
  }
  if (!(mine.NameText() == seen.NameText())) {
    disk = mine;  // named here
    return;
  }
  disk.Balance = LedgerAddSaturating(disk.Balance, static_cast<int64_t>(mine.Balance) - seen.Balance);
}

// Puts the masked rows of memory into the file's table, replaces the file
// and brings memory and snapshot up to date. Gives the lock back.
void WriteAndUnlock(LedgerWrite& w, const Text& file_name) {
  if (w.Whole)
    LedgerFile.Disk = PlayerLedger;
  else
    for (int r = 1; r <= kLedgerRows; ++r)
      if (w.Mask.Row[r]) MergeRow(r);
  EncodeTable(LedgerFile.Disk, LedgerFile.Bytes);
  // What a writer killed mid-write left beside the file goes now.
  DosRemoveStaleReplacements(file_name);
  int error = DosReplaceFile(file_name, LedgerFile.Bytes, kLedgerBytes);
  if (error != kDosOk) LedgerFail(w.Lock, error, &file_name);
  UpdateFromDisk(w.Mask);
  DosUnlock(w.Lock);
}

}  // namespace

void PlayerEntry::SetName(const Text& name) {
  int n = name.size() < kNameMax ? name.size() : kNameMax;
  std::memcpy(Name, name.c_str(), static_cast<size_t>(n));
  NameLength = static_cast<uint8_t>(n);
}

bool LedgerExists(const Text& file_name) { return DosFileCanOpen(file_name, kDosReadWrite); }

void ClearLedger() {
  for (int r = 1; r <= kLedgerRows; ++r) MakeFree(PlayerLedger.Rows[r]);
}

void SaveLedger(const Text& file_name) {
  EnsureSnapshot();
  LedgerWrite w;
  for (int r = 1; r <= kLedgerRows; ++r) w.Mask.Row[r] = ChangedHere(r);
  if (!LockAndRead(w, file_name, true)) return;
  WriteAndUnlock(w, file_name);
}

void LoadLedger(const Text& file_name) {
  int error = kDosOk;
  ReadOutcome outcome = ReadLedgerFile(file_name, false, &error, LedgerFile.Bytes);
  if (outcome != kReadOk) LedgerOpenFailed(file_name, error);
  DecodeTable(LedgerFile.Bytes, PlayerLedger);
  LedgerFile.Snapshot = PlayerLedger;
  LedgerFile.SnapshotValid = true;
  for (int r = 1; r <= kLedgerRows; ++r) LedgerFile.Gone[r] = false;
}

int16_t FindFreeEntry() {
  for (int r = 1; r <= kLedgerRows; ++r)
    if (PlayerLedger.Rows[r].NameText() == "none") return static_cast<int16_t>(r);
  return 0;
}

int16_t FindPlayer(const Text& name) {
  Text key = UpperCaseCopy(name.Left(kNameMax));
  int16_t found = 0;
  for (int r = 1; r <= kLedgerRows; ++r)
    if (UpperCaseCopy(PlayerLedger.Rows[r].NameText()) == key) found = static_cast<int16_t>(r);
  return found;
}

Text UpperCaseCopy(const Text& text) {
  Text t = text;
  for (int i = 0; i < t.len; ++i)
    if (t.data[i] >= 'a' && t.data[i] <= 'z') t.data[i] = static_cast<char>(t.data[i] - 'a' + 'A');
  return t;
}

int16_t LedgerFindOrEnrol(const Text& file_name, const Text& user_name, int32_t start_balance) {
  EnsureSnapshot();
  LedgerWrite w;
  if (!LockAndRead(w, file_name, false)) return 0;
  // Memory shows the file now, but for a whole write (the file was
  // missing): then memory is what the file gets.
  if (!w.Whole) UpdateFromDisk(RowMask{});
  int16_t row = FindPlayer(user_name);
  if (row == 0) {
    row = FindFreeEntry();
    if (row != 0) {
      PlayerLedger.Rows[row].SetName(UpperCaseCopy(user_name.Left(kNameMax)));
      PlayerLedger.Rows[row].Balance = start_balance;
      w.Mask.Row[row] = true;
    }
  } else if (PlayerLedger.Rows[row].Balance <= 0) {
    // The restake, under the same lock: two nodes that find one bankrupt
    // player at once stake the player once.
    PlayerLedger.Rows[row].Balance = start_balance;
    w.Mask.Row[row] = true;
  }
  bool any = false;
  for (int r = 1; r <= kLedgerRows; ++r) any = any || w.Mask.Row[r];
  if (any)
    WriteAndUnlock(w, file_name);
  else
    DosUnlock(w.Lock);
  return row;
}

void SaveLedgerRow(const Text& file_name, int16_t row) {
  if (row < 1 || row > kLedgerRows) return;
  EnsureSnapshot();
  LedgerWrite w;
  w.Mask.Row[row] = true;
  if (!LockAndRead(w, file_name, false)) return;
  WriteAndUnlock(w, file_name);
}

void LedgerForget() { LedgerFile.SnapshotValid = false; }

void LedgerSetWatch(LedgerWatch caller_present) { LedgerFile.Watch = caller_present; }

int32_t LedgerAddSaturating(int32_t balance, int64_t change) {
  int64_t sum = static_cast<int64_t>(balance) + change;
  if (sum > INT32_MAX) return INT32_MAX;
  if (sum < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(sum);
}

// ---------------------------------------------------------------- the sysop's tool

int LedgerReadTable(const Text& file_name, PlayerLedgerTable& table, long* size) {
  uint8_t bytes[kLedgerBytes];
  int error = kDosOk;
  long file_size = -1;
  ReadOutcome outcome = ReadLedgerFile(file_name, false, &error, bytes, &file_size);
  if (size) *size = file_size;
  if (outcome == kReadMissing || outcome == kReadFailed) return error;
  if (file_size != kLedgerBytes) return kLedgerWrongSize;
  DecodeTable(bytes, table);
  return kDosOk;
}

int LedgerBeginChange(const Text& file_name, bool create, long* size, uint8_t* bytes_read) {
  if (LedgerChange.Open) return kDosAccessDenied;
  bool cut_short = false;
  int error = TakeLock(LedgerChange.Lock, file_name, &cut_short);
  if (error != kDosOk) return error;
  long file_size = -1;
  ReadOutcome outcome = ReadLedgerFile(file_name, true, &error, LedgerFile.Bytes, &file_size);
  if (size) *size = file_size;
  LedgerChange.Missing = outcome == kReadMissing && create;
  if (LedgerChange.Missing) {
    ClearLedger();
    EncodeTable(PlayerLedger, LedgerFile.Bytes);
    error = kDosOk;
  } else if (outcome == kReadOk || outcome == kReadShort) {
    error = file_size == kLedgerBytes ? kDosOk : kLedgerWrongSize;
  }
  if (error != kDosOk) {
    DosUnlock(LedgerChange.Lock);
    return error;
  }
  if (bytes_read) std::memcpy(bytes_read, LedgerFile.Bytes, kLedgerBytes);
  DecodeTable(LedgerFile.Bytes, LedgerFile.Disk);
  PlayerLedger = LedgerFile.Disk;
  LedgerFile.Snapshot = LedgerFile.Disk;
  LedgerFile.SnapshotValid = true;
  for (int r = 1; r <= kLedgerRows; ++r) LedgerFile.Gone[r] = false;
  LedgerChange.Open = true;
  return kDosOk;
}

int LedgerCommitChange(const Text& file_name) {
  if (!LedgerChange.Open) return kDosFileNotOpen;
  bool any = LedgerChange.Missing;
  for (int r = 1; r <= kLedgerRows; ++r) {
    if (SameRow(PlayerLedger.Rows[r], LedgerFile.Disk.Rows[r])) continue;
    LedgerFile.Disk.Rows[r] = PlayerLedger.Rows[r];
    any = true;
  }
  int error = kDosOk;
  if (any) {
    EncodeTable(LedgerFile.Disk, LedgerFile.Bytes);
    DosRemoveStaleReplacements(file_name);
    error = DosReplaceFile(file_name, LedgerFile.Bytes, kLedgerBytes);
    if (error == kDosOk) LedgerFile.Snapshot = LedgerFile.Disk;
  }
  LedgerCancelChange();
  return error;
}

void LedgerCancelChange() {
  if (!LedgerChange.Open) return;
  DosUnlock(LedgerChange.Lock);
  LedgerChange.Open = false;
}

int LedgerLock(DosLock& lock, const Text& file_name) {
  bool cut_short = false;
  return TakeLock(lock, file_name, &cut_short, kLedgerLockGraceMs, "the bulletins were not refreshed");
}

bool LedgerChangeOpen() { return LedgerChange.Open; }

void LedgerFreeRow(PlayerEntry& entry) { MakeFree(entry); }
