// The player ledger and its file, GAMEDAT.MAP, shared by the door on every
// node of a board.
//
// Several nodes may run a visit at the same moment, each holding the table
// in memory. So that one node's write never undoes another's, every write
// takes the ledger's lock, reads the file again under it and puts in only
// the rows this process changed; the file is then replaced as a whole, so a
// crash at any moment leaves either the old file or the new one. What
// "changed" means is kept in a snapshot: the table as this process last read
// or wrote it. A row of the table that differs from its snapshot row is a
// change of this process's own.
#include "casino/ledger.h"

#include <cstring>

#include "platform/dos.h"

PlayerLedgerTable PlayerLedger;

namespace {

// The file's bytes, and the table as this process last saw the file.
struct LedgerFileRecord {
  uint8_t Bytes[kLedgerBytes];
  PlayerLedgerTable Snapshot;
  bool SnapshotValid = false;
  PlayerLedgerTable Disk;  // the file as read under the lock
};
LedgerFileRecord LedgerFile;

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
  for (int r = 1; r <= kLedgerRows; ++r) MakeFree(LedgerFile.Snapshot.Rows[r]);
  LedgerFile.SnapshotValid = true;
}

// Rows that differ from the snapshot: this process's unsaved changes.
bool ChangedHere(int r) { return !SameRow(PlayerLedger.Rows[r], LedgerFile.Snapshot.Rows[r]); }

// Result of reading the file.
enum ReadOutcome { kReadOk, kReadMissing, kReadShort, kReadFailed };

// Reads the first 2500 bytes of the file into LedgerFile.Bytes. writable:
// the file must be open for writing too (a file we could read but not
// write would be replaced behind its owner's back).
ReadOutcome ReadLedgerFile(const Text& file_name, bool writable, int* error) {
  DosFile f;
  *error = DosOpen(f, file_name, writable ? kDosReadWrite : kDosRead);
  if (*error == kDosFileNotFound) return kReadMissing;
  if (*error != kDosOk) return kReadFailed;
  int got = 0;
  *error = DosRead(f, LedgerFile.Bytes, kLedgerBytes, &got);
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

// Ends the program with the run-time error report, the lock given back
// first so that the other nodes can go on.
[[noreturn]] void LedgerFail(DosLock& lock, int error) {
  DosUnlock(lock);
  DosRunError(error);
}

// Takes the lock and reads the file into LedgerFile.Disk. A missing file,
// or (when allowed) a short one, reads as the table in memory, so that the
// write that follows stores the whole table. Returns with the lock held.
void LockAndRead(DosLock& lock, const Text& file_name, bool short_is_whole, RowMask& mask) {
  int error = DosLockExclusive(lock, file_name);
  if (error != kDosOk) DosRunError(error);
  ReadOutcome outcome = ReadLedgerFile(file_name, true, &error);
  if (outcome == kReadOk) {
    DecodeTable(LedgerFile.Bytes, LedgerFile.Disk);
    return;
  }
  if (outcome == kReadMissing || (outcome == kReadShort && short_is_whole)) {
    LedgerFile.Disk = PlayerLedger;
    for (int r = 1; r <= kLedgerRows; ++r) mask.Row[r] = true;
    return;
  }
  LedgerFail(lock, error);
}

// After the file was read (and perhaps written) under the lock: every row
// just written, and every row this process had not changed, now shows what
// the file holds, in memory and in the snapshot. An unsaved change of ours
// keeps its row and its old snapshot row.
void UpdateFromDisk(const RowMask& written) {
  for (int r = 1; r <= kLedgerRows; ++r) {
    if (!written.Row[r] && ChangedHere(r)) continue;
    PlayerLedger.Rows[r] = LedgerFile.Disk.Rows[r];
    LedgerFile.Snapshot.Rows[r] = LedgerFile.Disk.Rows[r];
  }
}

// Puts the masked rows of memory into the file's table, replaces the file
// and brings memory and snapshot up to date. Gives the lock back.
void WriteAndUnlock(DosLock& lock, const Text& file_name, const RowMask& mask) {
  PlayerLedgerTable& disk = LedgerFile.Disk;
  for (int r = 1; r <= kLedgerRows; ++r)
    if (mask.Row[r]) disk.Rows[r] = PlayerLedger.Rows[r];
  EncodeTable(disk, LedgerFile.Bytes);
  // What a writer killed mid-write left beside the file goes now.
  DosRemoveStaleReplacements(file_name);
  int error = DosReplaceFile(file_name, LedgerFile.Bytes, kLedgerBytes);
  if (error != kDosOk) LedgerFail(lock, error);
  UpdateFromDisk(mask);
  DosUnlock(lock);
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
  RowMask mask{};
  for (int r = 1; r <= kLedgerRows; ++r) mask.Row[r] = ChangedHere(r);
  DosLock lock;
  LockAndRead(lock, file_name, true, mask);
  WriteAndUnlock(lock, file_name, mask);
}

void LoadLedger(const Text& file_name) {
  int error = kDosOk;
  ReadOutcome outcome = ReadLedgerFile(file_name, false, &error);
  if (outcome != kReadOk) DosRunError(error);
  DecodeTable(LedgerFile.Bytes, PlayerLedger);
  LedgerFile.Snapshot = PlayerLedger;
  LedgerFile.SnapshotValid = true;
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
  RowMask mask{};
  DosLock lock;
  LockAndRead(lock, file_name, false, mask);
  UpdateFromDisk(RowMask{});
  int16_t row = FindPlayer(user_name);
  if (row == 0) {
    row = FindFreeEntry();
    if (row != 0) {
      PlayerLedger.Rows[row].SetName(UpperCaseCopy(user_name.Left(kNameMax)));
      PlayerLedger.Rows[row].Balance = start_balance;
      mask.Row[row] = true;
    }
  }
  bool any = false;
  for (int r = 1; r <= kLedgerRows; ++r) any = any || mask.Row[r];
  if (any)
    WriteAndUnlock(lock, file_name, mask);
  else
    DosUnlock(lock);
  return row;
}

void SaveLedgerRow(const Text& file_name, int16_t row) {
  if (row < 1 || row > kLedgerRows) return;
  EnsureSnapshot();
  RowMask mask{};
  mask.Row[row] = true;
  DosLock lock;
  LockAndRead(lock, file_name, false, mask);
  WriteAndUnlock(lock, file_name, mask);
}

void LedgerForget() { LedgerFile.SnapshotValid = false; }
