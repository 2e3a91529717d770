// Writing the board's score files: each drawn (casino/bulletin.h, casino/
// webpage.h) and replaced on its own.
#include "casino/scoreboards.h"

#include "casino/bulletin.h"
#include "casino/ledger.h"
#include "casino/webpage.h"
#include "platform/dos.h"

namespace {

constexpr const char* kFileNames[kBulletinFiles] = {"CASINO10.ANS", "CASINO10.ASC", "CASINO10.JSON",
                                                     "CASINO10.HTML"};

}  // namespace

const char* BulletinFileName(int index) { return index >= 0 && index < kBulletinFiles ? kFileNames[index] : ""; }

int WriteBulletins(const Text& ledger_file, int* errors) {
  static PlayerLedgerTable table;
  static BulletinBuffer buffer;
  for (int i = 0; i < kBulletinFiles && errors; ++i) errors[i] = kDosOk;
  DosLock lock;
  int error = LedgerLock(lock, ledger_file);
  if (error != kDosOk) return error;
  error = LedgerReadTable(ledger_file, table);
  // The bulletins show what the ledger holds: none is more readable than
  // the ledger (the owner may always write them).
  int cap = DosFilePermissions(ledger_file);
  cap = cap < 0 ? 0 : cap | 0200;
  // Each file on its own: one that cannot be written (a folder of that
  // name, say) keeps none of the others from being brought up to date.
  int first = error;
  for (int i = 0; i < kBulletinFiles && error == kDosOk; ++i) {
    if (i == 0) BuildBulletinAnsi(table, buffer);
    if (i == 1) BuildBulletinAscii(table, buffer);
    if (i == 2) BuildPlayersJson(table, kBulletinPlayers, buffer);
    if (i == 3) BuildTopTenPage(table, buffer);
    int e = BulletinWriteIfChanged(kFileNames[i], buffer, cap);
    if (errors) errors[i] = e;
    if (first == kDosOk) first = e;
  }
  DosUnlock(lock);
  return first;
}
