// The board's score files beside the ledger: the three bulletins and the
// web page of the top ten (CASINO10.ANS, .ASC, .JSON and .HTML), written
// by the sysop's tool and by the door at the end of a visit that moved a
// balance. Each file is replaced atomically, under the ledger's lock, and
// only when its contents changed.
#pragma once

#include "platform/text.h"

// Reads the ledger under its lock and writes the bulletins beside it where
// their contents changed, each on its own: one that cannot be written
// leaves the others to be written. None is made more readable than the
// ledger. Returns kDosOk or the first error (the ledger's read errors and
// kLedgerWrongSize included); errors, when given, gets each file's own
// (kDosOk for one not tried because the ledger could not be read); never
// ends the program.
int WriteBulletins(const Text& ledger_file, int* errors = nullptr);
// The names of the bulletin files (index 0-3: ANS, ASC, JSON, HTML).
constexpr int kBulletinFiles = 4;
const char* BulletinFileName(int index);
