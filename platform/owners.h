// Who owns the files of a folder, and who the program runs as: for the
// sysop's check of a door folder, which tells an account that cannot write
// a file from one that can. Names are found as DosOpen finds them.
#pragma once

#include <cstdint>

#include "platform/text.h"

// The owner and the permission bits of a file or folder, the name itself
// (a symbolic link is not followed).
struct DosOwner {
  bool found = false;  // the name is there
  uint32_t uid = 0;
  int mode = 0;        // the permission bits, 0-07777
  bool folder = false;
};
DosOwner DosOwnerOf(const Text& name);
// The account the program acts as (its effective user).
uint32_t DosRunningUid();
// The account's name for messages ("bbs"), or "uid 1001" when it has none.
Text DosAccountName(uint32_t uid);
// Calls visit with each name in the folder ("." and ".." left out), in the
// order the folder holds them.
void DosForEachName(const Text& folder, void (*visit)(const Text& name, void* context), void* context);
