// Fuzz target for the player ledger: arbitrary bytes as GAMEDAT.MAP.
//
// Input: byte 0 gives the caller's name length (low 5 bits, at most 25) and
// the spelling of the file name (bit 7: lower case on disk); then the name;
// the rest is the file. The target loads the file, checks the lookups
// against a plain scan, then finds or enrols the caller and saves the row,
// and checks that every other row of the file kept its bytes and the file
// its size. A file of no ledger's size (below 2500 bytes, or no whole
// number of rows) must end the program with run-time error 100 and be left
// as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "casino/ledger.h"
#include "platform/dos.h"
#include "table/dice.h"

namespace {

// The folder the target works in, made once (the current directory stays,
// so that the fuzzer's corpus and findings are where it was started), and
// the host paths of the file in its two spellings.
char WorkDir[64];
char UpperPath[96], LowerPath[96], LockPath[96];
// The ledger's name as the door passes it, here with the folder in front.
Text LedgerName;

// Removes the folder at the end of the run.
void RemoveWorkDir() {
  unlink(UpperPath);
  unlink(LowerPath);
  unlink(LockPath);
  rmdir(WorkDir);
}

// Stops the run with a finding.
[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "ledger_fuzz: %s\n", what);
  std::abort();
}

// The first cap bytes of the file as it is now; returns the length read, or
// cap + 1 when the file is longer.
int ReadBack(uint8_t* out, int cap) {
  int fd = open(UpperPath, O_RDONLY);
  if (fd < 0) fd = open(LowerPath, O_RDONLY);
  if (fd < 0) return -1;
  int total = 0;
  ssize_t n;
  while (total < cap && (n = read(fd, out + total, static_cast<size_t>(cap - total))) > 0)
    total += static_cast<int>(n);
  uint8_t extra;
  if (total == cap && read(fd, &extra, 1) == 1) total = cap + 1;
  close(fd);
  return total;
}

// The bytes a row of the given stored image holds.
const uint8_t* RowAt(const uint8_t* file, int row) { return file + 25 * (row - 1); }

// Checks FindPlayer and FindFreeEntry against a plain scan of the table.
void CheckLookups(const Text& name) {
  Text key = UpperCaseCopy(name.Left(20));
  int want_player = 0, want_free = 0;
  for (int r = 1; r <= PlayerLedger.RowCount(); ++r) {
    const PlayerEntry& e = PlayerLedger.Rows[r];
    if (e.NameText().size() > 20) Finding("a name longer than its field");
    if (UpperCaseCopy(e.NameText()) == key) want_player = r;
    if (want_free == 0 && e.NameText() == "none") want_free = r;
  }
  if (FindPlayer(name) != want_player) Finding("FindPlayer is not the highest match");
  if (FindFreeEntry() != want_free) Finding("FindFreeEntry is not the first free row");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::strcpy(WorkDir, "/tmp/ledger_fuzz.XXXXXX");
  if (!mkdtemp(WorkDir)) Finding("no work folder");
  std::snprintf(UpperPath, sizeof UpperPath, "%s/GAMEDAT.MAP", WorkDir);
  std::snprintf(LowerPath, sizeof LowerPath, "%s/gamedat.map", WorkDir);
  std::snprintf(LockPath, sizeof LockPath, "%s/GAMEDAT.MAP.LCK", WorkDir);
  LedgerName = UpperPath;
  std::atexit(RemoveWorkDir);
  DosSetHaltThrows(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int name_len = data[0] & 0x1F;
  if (name_len > 25) name_len = 25;
  if (static_cast<size_t>(1 + name_len) > size) return 0;
  bool lower_on_disk = (data[0] & 0x80) != 0;
  Text name(reinterpret_cast<const char*>(data + 1), static_cast<size_t>(name_len));
  const uint8_t* file = data + 1 + name_len;
  size_t file_size = size - 1 - static_cast<size_t>(name_len);

  unlink(UpperPath);
  unlink(LowerPath);
  int fd = open(lower_on_disk ? LowerPath : UpperPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Finding("cannot write the input");
  if (file_size && write(fd, file, file_size) != static_cast<ssize_t>(file_size)) Finding("short write");
  close(fd);

  LedgerForget();
  PlayerLedger.Count = 0;
  if (!LedgerExists(LedgerName)) Finding("the ledger file is not seen");

  if (!LedgerSizeFits(static_cast<long>(file_size))) {
    // The same path for every file of a wrong size: checked once per run,
    // so that the report line does not flood the fuzzer's output.
    static bool checked = false;
    if (checked) return 0;
    checked = true;
    try {
      LoadLedger(LedgerName);
    } catch (const DosHaltException& e) {
      if (e.code != kDosDiskReadError) Finding("a file of a wrong size gave another error");
      static uint8_t left[kLedgerBytesMax + 1];
      if (ReadBack(left, static_cast<int>(file_size)) != static_cast<int>(file_size) ||
          std::memcmp(left, file, file_size) != 0)
        Finding("a file of a wrong size was changed");
      return 0;
    }
    Finding("a file of a wrong size was loaded");
  }

  const int rows = static_cast<int>(file_size) / kLedgerRowBytes;
  static uint8_t before[kLedgerBytesMax];
  std::memcpy(before, file, file_size);
  static uint8_t after[kLedgerBytesMax];
  try {
    LoadLedger(LedgerName);
    CheckLookups(name);
    int16_t found = FindPlayer(name);
    int16_t free_row = FindFreeEntry();
    int16_t row = LedgerFindOrEnrol(LedgerName, name, 1000);
    if (found && row != found) Finding("a known player was enrolled again");
    if (!found && row != free_row) Finding("enrolled outside the first free row");
    // Only an enrolment, or the new stake of a known player whose balance
    // is 0 or less, writes; the file keeps its size.
    bool enrolled = row != 0 && found == 0;
    bool restaked = false;
    if (found) {
      const uint8_t* b = RowAt(before, found) + 21;
      int32_t balance = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                             static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
      restaked = balance <= 0;
    }
    bool wrote = enrolled || restaked;
    if (ReadBack(after, static_cast<int>(file_size)) != static_cast<int>(file_size))
      Finding("the file has the wrong size after enrolment");
    if (PlayerLedger.RowCount() != rows) Finding("the table does not hold the file's rows");
    for (int r = 1; r <= rows; ++r)
      if ((r != row || !wrote) && std::memcmp(RowAt(before, r), RowAt(after, r), 25) != 0)
        Finding("a row changed that is not the caller's");
    if (restaked) {
      const uint8_t* stored = RowAt(after, row);
      if (std::memcmp(stored, RowAt(before, row), 21) != 0) Finding("a new stake changed the name");
      if (stored[21] != 0xE8 || stored[22] != 0x03 || stored[23] || stored[24])
        Finding("the new stake is not the start balance");
    }
    if (enrolled) {
      const uint8_t* stored = RowAt(after, row);
      Text want = UpperCaseCopy(name.Left(20));
      if (stored[0] != want.size() || std::memcmp(stored + 1, want.c_str(), want.size()) != 0)
        Finding("the enrolled name is not stored upper-cased");
      if (std::memcmp(stored + 1 + want.size(), RowAt(before, row) + 1 + want.size(),
                      20 - want.size()) != 0)
        Finding("the bytes after the enrolled name changed");
      if (stored[21] != 0xE8 || stored[22] != 0x03 || stored[23] || stored[24])
        Finding("the start balance is not stored");
    }
    if (row) {
      // A loss as the games book it (a stored balance may be the lowest one).
      AddToBalance(PlayerLedger.Rows[row].Balance, -60);
      SaveLedgerRow(LedgerName, row);
      SaveLedger(LedgerName);
      if (ReadBack(after, static_cast<int>(file_size)) != static_cast<int>(file_size))
        Finding("the file changed its size at a save");
      for (int r = 1; r <= rows; ++r)
        if (r != row && std::memcmp(RowAt(before, r), RowAt(after, r), 25) != 0)
          Finding("a save changed another row");
      CheckLookups(name);
    }
  } catch (const DosHaltException&) {
    Finding("a whole file ended the program");
  }
  return 0;
}
