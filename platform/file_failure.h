// Why the last file operation of the DOS layer failed, in the words a
// sysop acts on: which file, and the reason with the owner, the mode and
// the account the door runs as where permissions are the cause
// ("GAMEDAT.MAP.LCK: permission denied (owner root, mode 0600; this door
// runs as bbs)"). The DOS layer notes each failure of an open, a lock, a
// replacement, a read, a write or a change of folder as it happens; the
// run-time error report adds the note of the failure it reports. Only
// platform/ uses this header.
#pragma once

#include <cstddef>

// What was being done when it failed.
enum FileFailureKind {
  kFileFailOpen,        // opening (or making) the file at the path
  kFileFailNotRegular,  // the path is there but is no plain file
  kFileFailLink,        // the path is a symbolic link, which is not followed
  kFileFailRead,        // reading it
  kFileFailWrite,       // writing it
  kFileFailReplace,     // making its replacement beside it, or renaming that over it
  kFileFailEnter,       // entering the folder at the path
};

// Forgets the last failure (each noted operation starts with this).
void FileFailureClear();
// Notes a failure: the runtime's error number, the host path, errno (0
// where the kind says all) and what was being done.
void FileFailureNote(int error, const char* path, int err, FileFailureKind kind);
// The same for an open descriptor, whose path is looked up.
void FileFailureNoteDescriptor(int error, int fd, int err, FileFailureKind kind);
// Notes a reason the caller states itself ("holds 1200 bytes, not 2500").
void FileFailureNoteReason(int error, const char* path, const char* reason);
// The line for the last failure when it ended with this error number;
// false when there is none (or it was of another error).
bool FileFailureLine(int error, char* out, size_t out_size);
// The account the process runs as, for messages ("bbs", or "uid 1001").
void FileFailureAccountName(unsigned uid, char* out, size_t out_size);
