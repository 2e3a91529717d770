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

// The file's bytes as this process last read them under the lock (and then
// wrote them), and the table as this process last saw the file. (All of it
// starts as zeros, so the program's start does no work for it.)
struct LedgerFileRecord {
  uint8_t Bytes[kLedgerBytesMax] = {};
  int FileRows = 0;  // the rows Bytes holds
  PlayerLedgerTable Snapshot;
  bool SnapshotValid = false;
  bool Gone[kLedgerRowsMax + 1] = {};  // rows that lost the player seen there
  LedgerWatch Watch = nullptr;        // the door's: is the caller still there
  char GiveUpLine[320] = {};          // the sysop's line when a write is given up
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

// Which rows a write of the door puts into the file: one row, the rows
// this process changed, or none (a read under the lock).
enum class WriteRows { kNone, kOne, kChanged };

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

// Row r (from 1) of a file image.
uint8_t* RowBytes(uint8_t* image, int r) { return image + static_cast<long>(r - 1) * kLedgerRowBytes; }

// The table's rows to a file image, and a file image's rows into a table.
void EncodeTable(const PlayerLedgerTable& t, uint8_t* out) {
  for (int r = 1; r <= t.RowCount(); ++r) EncodeRow(t.Rows[r], RowBytes(out, r));
}
void DecodeTable(uint8_t* in, int rows, PlayerLedgerTable& t) {
  t.Count = rows;
  for (int r = 1; r <= rows; ++r) DecodeRow(RowBytes(in, r), t.Rows[r]);
}

// A table's rows into another (only as many as it holds: the rest of the
// room is never touched).
void CopyTable(const PlayerLedgerTable& from, PlayerLedgerTable& to) {
  to.Count = from.RowCount();
  std::memcpy(&to.Rows[1], &from.Rows[1], sizeof(PlayerEntry) * static_cast<size_t>(to.Count));
}

// A row is stored as these bytes already.
bool StoredAs(const PlayerEntry& e, const uint8_t* stored) {
  uint8_t x[kLedgerRowBytes];
  EncodeRow(e, x);
  return std::memcmp(x, stored, kLedgerRowBytes) == 0;
}

// Two rows are the same when they would be stored as the same bytes.
bool SameRow(const PlayerEntry& a, const PlayerEntry& b) {
  uint8_t y[kLedgerRowBytes];
  EncodeRow(b, y);
  return StoredAs(a, y);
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

// This process has seen the file as the table shows: the snapshot, and no
// row lost.
void SeenAsTable() {
  CopyTable(PlayerLedger, LedgerFile.Snapshot);
  std::memset(LedgerFile.Gone, 0, static_cast<size_t>(PlayerLedger.RowCount()) + 1);
  LedgerFile.SnapshotValid = true;
}

// Before any file was seen, the process counts every row of its table as
// free.
void EnsureSnapshot() {
  if (LedgerFile.SnapshotValid) return;
  LedgerFile.Snapshot.Count = PlayerLedger.RowCount();
  for (int r = 1; r <= LedgerFile.Snapshot.Count; ++r) {
    MakeFree(LedgerFile.Snapshot.Rows[r]);
    LedgerFile.Gone[r] = false;
  }
  LedgerFile.SnapshotValid = true;
}

// Rows that differ from the snapshot: this process's unsaved changes.
bool ChangedHere(int r) {
  if (r > PlayerLedger.RowCount()) return false;
  return r > LedgerFile.Snapshot.RowCount() || !SameRow(PlayerLedger.Rows[r], LedgerFile.Snapshot.Rows[r]);
}

// Result of reading the file.
enum ReadOutcome { kReadOk, kReadMissing, kReadWrongSize, kReadFailed };

// Reads the whole file: into bytes (room for kLedgerBytesMax) when given,
// into table when given (a few rows at a time, without an image). writable:
// the file must be open for writing too (a file we could read but not
// write would be replaced behind its owner's back). *rows gets the rows it
// holds, *size (when given) its size. A file whose size is no ledger's is
// not read (kReadWrongSize, the disk read error), nor one that gave fewer
// bytes than its size.
ReadOutcome ReadLedgerFile(const Text& file_name, bool writable, int* error, uint8_t* bytes,
                           PlayerLedgerTable* table, int* rows, long* size = nullptr) {
  *rows = 0;
  DosFile f;
  // Never through a symbolic link: a link would publish its target's bytes
  // in the new file the next write makes, and drop the sysop's link.
  *error = DosOpenOwn(f, file_name, writable ? kDosReadWrite : kDosRead);
  if (*error == kDosFileNotFound) return kReadMissing;
  if (*error != kDosOk) return kReadFailed;
  long file_size = DosFileSize(f);
  if (size) *size = file_size;
  if (!LedgerSizeFits(file_size)) {
    DosClose(f);
    *error = kDosDiskReadError;
    char reason[128];
    std::snprintf(reason, sizeof reason, "holds %ld bytes, no ledger's size (%ld to %ld bytes, 25 a row)", file_size,
                  static_cast<long>(kLedgerNewBytes), static_cast<long>(kLedgerBytesMax));
    DosNoteFileProblem(file_name, kDosDiskReadError, reason);
    return kReadWrongSize;
  }
  int want = static_cast<int>(file_size / kLedgerRowBytes);
  constexpr int kChunkRows = 160;
  uint8_t chunk[kChunkRows * kLedgerRowBytes];
  int got_rows = 0;
  while (*error == kDosOk && got_rows < want) {
    int n = want - got_rows < kChunkRows ? want - got_rows : kChunkRows;
    uint8_t* into = bytes ? RowBytes(bytes, got_rows + 1) : chunk;
    int got = 0;
    *error = DosRead(f, into, n * kLedgerRowBytes, &got);
    if (*error != kDosOk) break;
    if (got < n * kLedgerRowBytes) {
      *error = kDosDiskReadError;
      break;
    }
    if (table)
      for (int i = 0; i < n; ++i) DecodeRow(into + i * kLedgerRowBytes, table->Rows[got_rows + 1 + i]);
    got_rows += n;
  }
  int close_error = DosClose(f);
  if (*error == kDosOk) *error = close_error;
  if (*error != kDosOk) return kReadFailed;
  if (table) table->Count = want;
  *rows = want;
  return kReadOk;
}

// A ledger the door may not open: when it is a symbolic link, or a file of
// no ledger's size (wrong_size: its size), the sysop is told so before the
// run-time error report.
[[noreturn]] void LedgerOpenFailed(const Text& file_name, int error, long wrong_size = -1) {
  if (wrong_size >= 0) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "%s is %ld bytes: a ledger is a whole number of %d-byte rows, %d to %d bytes; file left as it is.",
                  file_name.c_str(), wrong_size, kLedgerRowBytes, kLedgerNewBytes, kLedgerBytesMax);
    DosReportLine(line);
  }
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
[[noreturn]] void LedgerFail(DosLock& lock, int error, const Text* file_name = nullptr, long wrong_size = -1) {
  DosUnlock(lock);
  if (file_name) LedgerOpenFailed(*file_name, error, wrong_size);
  DosRunError(error);
}

// One write of the door: its lock, the rows it puts in, and whether the
// file is written whole from memory (it was missing).
struct LedgerWrite {
  DosLock Lock;
  WriteRows Rows = WriteRows::kNone;
  int Row = 0;  // the row of a one-row write
  bool Whole = false;
};

// Whether the write puts row r in.
bool Writes(const LedgerWrite& w, int r) {
  if (w.Whole) return true;
  if (w.Rows == WriteRows::kOne) return r == w.Row;
  return w.Rows == WriteRows::kChanged && ChangedHere(r);
}

// Takes the lock and reads the file into LedgerFile.Bytes. A missing file
// reads as the table in memory, so that the write that follows stores the
// whole table. Returns true with the lock held; false when the write was
// given up (the caller gone, or the program ending, and the lock still
// taken): the line for the sysop is out, and the visit has ended unless the
// program was ending already. A wait that ran out otherwise ends the
// program with the disk write error, a file that is no ledger with the
// disk read error.
bool LockAndRead(LedgerWrite& w, const Text& file_name) {
  bool cut_short = false;
  int error = TakeLock(w.Lock, file_name, &cut_short);
  if (error == kDosLockBusy) {
    ReportLockGivenUp();
    if (!cut_short) DosRunError(kDosDiskWriteError);
    if (!DosEnding()) DosHalt(0);
    return false;
  }
  if (error != kDosOk) DosRunError(error);
  int rows = 0;
  long size = -1;
  ReadOutcome outcome = ReadLedgerFile(file_name, true, &error, LedgerFile.Bytes, nullptr, &rows, &size);
  if (outcome == kReadOk) {
    LedgerFile.FileRows = rows;
    return true;
  }
  if (outcome == kReadMissing) {
    LedgerFile.FileRows = PlayerLedger.RowCount();
    EncodeTable(PlayerLedger, LedgerFile.Bytes);
    w.Whole = true;
    return true;
  }
  LedgerFail(w.Lock, error, &file_name, outcome == kReadWrongSize ? size : -1);
}

// After the file was read (and perhaps written) under the lock: every row
// just written, and every row this process had not changed, now shows what
// the file holds, in memory and in the snapshot; the table holds as many
// rows as the file. An unsaved change of ours keeps its row and its old
// snapshot row; a row that lost its player, or that the file no longer
// holds, keeps the visit's row. only_row, when not 0: that row alone is
// brought up to date (a row write of the door, which needs no other row).
void UpdateFromDisk(const LedgerWrite& w, int only_row = 0) {
  int rows = LedgerFile.FileRows;
  int first = only_row ? only_row : 1, last = only_row ? only_row : rows;
  for (int r = first; r <= last && r <= rows; ++r) {
    if (LedgerFile.Gone[r]) continue;
    if (!Writes(w, r) && ChangedHere(r)) continue;
    DecodeRow(RowBytes(LedgerFile.Bytes, r), PlayerLedger.Rows[r]);
    LedgerFile.Snapshot.Rows[r] = PlayerLedger.Rows[r];
  }
  // Rows the file gained since this process last saw it are free (or as
  // the tool left them) and were never seen; rows it lost are gone.
  for (int r = LedgerFile.Snapshot.RowCount() + 1; r <= rows; ++r) {
    DecodeRow(RowBytes(LedgerFile.Bytes, r), PlayerLedger.Rows[r]);
    LedgerFile.Snapshot.Rows[r] = PlayerLedger.Rows[r];
    LedgerFile.Gone[r] = false;
  }
  PlayerLedger.Count = rows;
  LedgerFile.Snapshot.Count = rows;
}

// Row r of the file's image as this process's write leaves it (see the
// contract above).
void MergeRow(int r) {
  if (LedgerFile.Gone[r]) return;
  if (r > LedgerFile.FileRows) {
    if (ChangedHere(r)) LedgerFile.Gone[r] = true;  // the file lost the row
    return;
  }
  uint8_t* stored = RowBytes(LedgerFile.Bytes, r);
  PlayerEntry disk;
  DecodeRow(stored, disk);
  const PlayerEntry& mine = PlayerLedger.Rows[r];
  // A row past what this process has seen of the file was free to it.
  PlayerEntry free_row;
  MakeFree(free_row);
  const PlayerEntry& seen = r <= LedgerFile.Snapshot.RowCount() ? LedgerFile.Snapshot.Rows[r] : free_row;
  if (!SamePlayer(disk, seen)) {
    // Someone else named the row since; a change of ours there is dropped.
    if (ChangedHere(r)) LedgerFile.Gone[r] = true;
    return;
  }
  if (!(mine.NameText() == seen.NameText())) {
    EncodeRow(mine, stored);  // named here
    return;
  }
  disk.Balance = LedgerAddSaturating(disk.Balance, static_cast<int64_t>(mine.Balance) - seen.Balance);
  EncodeRow(disk, stored);
}

// Puts the write's rows of memory into the file's image, replaces the file
// and brings memory and snapshot up to date. Gives the lock back.
void WriteAndUnlock(LedgerWrite& w, const Text& file_name) {
  if (!w.Whole) {
    if (w.Rows == WriteRows::kOne) {
      MergeRow(w.Row);
    } else if (w.Rows == WriteRows::kChanged) {
      for (int r = 1; r <= PlayerLedger.RowCount(); ++r)
        if (ChangedHere(r)) MergeRow(r);
    }
  }
  // What a writer killed mid-write left beside the file goes now.
  DosRemoveStaleReplacements(file_name);
  int error = DosReplaceFile(file_name, LedgerFile.Bytes, LedgerFile.FileRows * kLedgerRowBytes);
  if (error != kDosOk) LedgerFail(w.Lock, error, &file_name);
  UpdateFromDisk(w, w.Rows == WriteRows::kOne && !w.Whole ? w.Row : 0);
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
  PlayerLedger.Count = kLedgerNewRows;
  for (int r = 1; r <= kLedgerNewRows; ++r) MakeFree(PlayerLedger.Rows[r]);
}

void SaveLedger(const Text& file_name) {
  EnsureSnapshot();
  LedgerWrite w;
  w.Rows = WriteRows::kChanged;
  if (!LockAndRead(w, file_name)) return;
  WriteAndUnlock(w, file_name);
}

void LoadLedger(const Text& file_name) {
  int error = kDosOk, rows = 0;
  long size = -1;
  ReadOutcome outcome = ReadLedgerFile(file_name, false, &error, nullptr, &PlayerLedger, &rows, &size);
  if (outcome != kReadOk) LedgerOpenFailed(file_name, error, outcome == kReadWrongSize ? size : -1);
  SeenAsTable();
}

int16_t FindFreeEntry() {
  for (int r = 1; r <= PlayerLedger.RowCount(); ++r)
    if (PlayerLedger.Rows[r].NameText() == "none") return static_cast<int16_t>(r);
  return 0;
}

int16_t FindPlayer(const Text& name) {
  Text key = UpperCaseCopy(name.Left(kNameMax));
  int16_t found = 0;
  for (int r = 1; r <= PlayerLedger.RowCount(); ++r)
    if (UpperCaseCopy(PlayerLedger.Rows[r].NameText()) == key) found = static_cast<int16_t>(r);
  return found;
}

int16_t LedgerFindOrEnrol(const Text& file_name, const Text& user_name, int32_t start_balance) {
  EnsureSnapshot();
  LedgerWrite w;
  if (!LockAndRead(w, file_name)) return 0;
  // Memory shows the file now, but for a whole write (the file was
  // missing): then memory is what the file gets.
  if (!w.Whole) UpdateFromDisk(w);
  int16_t row = FindPlayer(user_name);
  if (row == 0) {
    row = FindFreeEntry();
    if (row != 0) {
      PlayerLedger.Rows[row].SetName(UpperCaseCopy(user_name.Left(kNameMax)));
      PlayerLedger.Rows[row].Balance = start_balance;
      w.Rows = WriteRows::kOne;
      w.Row = row;
    }
  } else if (PlayerLedger.Rows[row].Balance <= 0) {
    // The restake, under the same lock: two nodes that find one bankrupt
    // player at once stake the player once.
    PlayerLedger.Rows[row].Balance = start_balance;
    w.Rows = WriteRows::kOne;
    w.Row = row;
  }
  if (w.Rows != WriteRows::kNone || w.Whole) {
    if (w.Whole) EncodeTable(PlayerLedger, LedgerFile.Bytes);
    WriteAndUnlock(w, file_name);
  } else {
    DosUnlock(w.Lock);
  }
  return row;
}

void SaveLedgerRow(const Text& file_name, int16_t row) {
  if (row < 1 || row > PlayerLedger.RowCount()) return;
  EnsureSnapshot();
  LedgerWrite w;
  w.Rows = WriteRows::kOne;
  w.Row = row;
  if (!LockAndRead(w, file_name)) return;
  WriteAndUnlock(w, file_name);
}

void LedgerForget() { LedgerFile.SnapshotValid = false; }

bool LedgerRowGone(int16_t row) { return row >= 1 && row <= kLedgerRowsMax && LedgerFile.Gone[row]; }

void LedgerSetWatch(LedgerWatch caller_present) { LedgerFile.Watch = caller_present; }

int32_t LedgerAddSaturating(int32_t balance, int64_t change) {
  int64_t sum = static_cast<int64_t>(balance) + change;
  if (sum > INT32_MAX) return INT32_MAX;
  if (sum < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(sum);
}

// ---------------------------------------------------------------- the sysop's tool

int LedgerReadTable(const Text& file_name, PlayerLedgerTable& table, long* size) {
  int error = kDosOk, rows = 0;
  long file_size = -1;
  ReadOutcome outcome = ReadLedgerFile(file_name, false, &error, nullptr, &table, &rows, &file_size);
  if (size) *size = file_size;
  if (outcome == kReadWrongSize) return kLedgerWrongSize;
  return outcome == kReadOk ? kDosOk : error;
}

int LedgerBeginChange(const Text& file_name, bool create, long* size, uint8_t* bytes_read) {
  if (LedgerChange.Open) return kDosAccessDenied;
  bool cut_short = false;
  int error = TakeLock(LedgerChange.Lock, file_name, &cut_short);
  if (error != kDosOk) return error;
  long file_size = -1;
  int rows = 0;
  ReadOutcome outcome = ReadLedgerFile(file_name, true, &error, LedgerFile.Bytes, nullptr, &rows, &file_size);
  if (size) *size = file_size;
  LedgerChange.Missing = outcome == kReadMissing && create;
  if (LedgerChange.Missing) {
    ClearLedger();
    rows = kLedgerNewRows;
    EncodeTable(PlayerLedger, LedgerFile.Bytes);
    error = kDosOk;
  } else if (outcome == kReadWrongSize) {
    error = kLedgerWrongSize;
  }
  if (error != kDosOk) {
    DosUnlock(LedgerChange.Lock);
    return error;
  }
  LedgerFile.FileRows = rows;
  if (bytes_read) std::memcpy(bytes_read, LedgerFile.Bytes, static_cast<size_t>(rows) * kLedgerRowBytes);
  DecodeTable(LedgerFile.Bytes, rows, PlayerLedger);
  SeenAsTable();
  LedgerChange.Open = true;
  return kDosOk;
}

int LedgerCommitChange(const Text& file_name) {
  if (!LedgerChange.Open) return kDosFileNotOpen;
  int rows = PlayerLedger.RowCount();
  bool any = LedgerChange.Missing || rows != LedgerFile.FileRows;
  for (int r = 1; r <= rows; ++r) {
    uint8_t* stored = RowBytes(LedgerFile.Bytes, r);
    if (r <= LedgerFile.FileRows && StoredAs(PlayerLedger.Rows[r], stored)) continue;
    EncodeRow(PlayerLedger.Rows[r], stored);
    any = true;
  }
  int error = kDosOk;
  if (any) {
    DosRemoveStaleReplacements(file_name);
    error = DosReplaceFile(file_name, LedgerFile.Bytes, rows * kLedgerRowBytes);
    if (error == kDosOk) {
      LedgerFile.FileRows = rows;
      SeenAsTable();
    }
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

void LedgerSetRowCount(PlayerLedgerTable& table, int rows) {
  if (rows < 1) rows = 1;
  if (rows > kLedgerRowsMax) rows = kLedgerRowsMax;
  for (int r = table.RowCount() + 1; r <= rows; ++r) MakeFree(table.Rows[r]);
  table.Count = rows;
}
