// DOS services of the PC model: files with DOS semantics and the runtime's
// I/O error numbers, the run-time error report, the termination-handler
// chain with Halt, drives and directories, the environment and running a
// program. The door calls these as a DOS program calls its runtime; only
// this layer knows it runs on Linux.
#pragma once

#include <cstdint>

#include "platform/text.h"

// I/O error numbers, as the DOS runtime reports them.
enum DosError : int {
  kDosOk = 0,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosInvalidDrive = 15,
  kDosLockBusy = 33,  // lock violation: another process holds the lock
  kDosDiskReadError = 100,
  kDosDiskWriteError = 101,
  kDosFileNotAssigned = 102,
  kDosFileNotOpen = 103,
  kDosFileNotOpenForInput = 104,
  kDosFileNotOpenForOutput = 105,
  kDosInvalidNumericFormat = 106,
};

// How a file is opened.
enum DosOpenMode : uint8_t {
  kDosRead,        // existing file, reading only
  kDosReadWrite,   // existing file, reading and writing
  kDosCreate,      // create, or cut an existing file to nothing; writing
};

// An open file: a host descriptor with a small read buffer, so that text
// readers can take one byte at a time cheaply.
struct DosFile {
  int fd = -1;
  DosOpenMode mode = kDosRead;
  uint8_t buffer[512];
  int buffered = 0;  // bytes in buffer
  int position = 0;  // next byte of buffer to hand out
  bool at_end = false;
  int64_t unread = -1;  // bytes the file may still give; -1: not bounded
};

// The most a file opened for reading gives: its end is where the file ended
// when it was opened, and never beyond this many bytes. The door's outside
// files (configuration, drop files, display files, pages) are far smaller;
// the largest, a board's USERS file, stays below it with 32767 records.
constexpr int64_t kDosReadLimit = 16 * 1024 * 1024;

// Maps a DOS-style name to the host path: "\" and "/" both separate, a drive
// prefix "C:" is dropped, and each component that does not exist as written
// is looked up without regard to letter case (DOOR.SYS, door.sys and Door.Sys
// are one file). The result is written to out (NUL-terminated); returns
// false when it does not fit.
bool DosHostPath(const Text& name, char* out, int out_size);
// The same as an absolute path with every link resolved, for a sysop's
// reading (the file must exist); false when it cannot be.
bool DosFullPath(const Text& name, char* out, int out_size);

// Opens name; returns kDosOk or the error number. Only a regular file
// opens: a directory, a device (/dev/zero, a terminal) or a FIFO is refused
// with kDosAccessDenied, at once and without blocking. A file opened for
// reading ends where it ended at the opening, and at kDosReadLimit at most.
int DosOpen(DosFile& file, const Text& name, DosOpenMode mode);
// Opens name as DosOpen does, but never through a symbolic link: a name
// that is one is refused with kDosAccessDenied (DosKindOf tells why). For
// the door's own files, which must be files of their own.
int DosOpenOwn(DosFile& file, const Text& name, DosOpenMode mode);
// What the name is, not through a symbolic link: for messages that say why
// a file was refused.
enum DosFileKind : uint8_t {
  kDosKindMissing,
  kDosKindRegular,
  kDosKindLink,
  kDosKindDirectory,
  kDosKindFifo,
  kDosKindDevice,
  kDosKindSocket,
  kDosKindOther,
};
DosFileKind DosKindOf(const Text& name);
// The permission bits (0-0777) of the regular file of that name, not
// through a link; -1 when it is missing or no regular file.
int DosFilePermissions(const Text& name);
// The size of the open file in bytes, or -1.
long DosFileSize(const DosFile& file);
// Reads up to n bytes; *got is the number read (0 at end of file).
int DosRead(DosFile& file, void* buf, int n, int* got);
// Next byte of the file, or -1 at end of file; a read error sets *error.
int DosGetByte(DosFile& file, int* error);
// Writes all n bytes or returns the error (kDosDiskWriteError on a full disk).
int DosWrite(DosFile& file, const void* buf, int n);
// Closes the file; the close's own error is returned.
int DosClose(DosFile& file);

// Exclusive advisory lock shared by every process using the same name (the
// door on all of a board's nodes): taken on a lock file beside the named file
// (name + ".LCK") and held until DosUnlock. The lock file is created readable
// and writable by its owner only, never through a symbolic link, and must be
// a regular file; an existing one loses any permission for others (the
// group's are left as the sysop set them, for nodes that run under several
// accounts). Every taker locks that file as a whole (flock), so programs of
// older builds that only try it exclude this one and are excluded by it.
struct DosLock {
  int fd = -1;
  bool queued = false;  // holds this process's place in the lock's queue
};
// One try that never waits: kDosOk, kDosLockBusy while another process
// holds the lock, or the lock file's error.
int DosTryLockExclusive(DosLock& lock, const Text& name);
// A wait in turn. DosLockOrQueue takes the lock when it is free (kDosOk) and
// otherwise puts the process in the lock's queue (kDosLockBusy): the host
// hands the lock to the waiting processes in the order they asked, the
// moment it is freed, and the idle wait wakes when it is this process's.
// DosLockPoll, called after each idle turn, gives kDosOk once the lock is
// held, kDosLockBusy while the wait goes on, or the error. DosLockLeave (or
// DosUnlock) ends a wait that is given up. One process keeps one place: a
// second wait for the same lock shares it, and a wait for another lock
// while one goes on tries once a turn instead.
int DosLockOrQueue(DosLock& lock, const Text& name);
int DosLockPoll(DosLock& lock, const Text& name);
void DosLockLeave(DosLock& lock);
// Gives the lock back (and ends a wait for it).
void DosUnlock(DosLock& lock);
// For the idle wait: the descriptor that becomes readable when a queued
// lock was taken (-1 when no wait goes on), and its clearing.
int DosLockWakeFd();
void DosLockWakeClear();

// The process that holds the lock of name (on name + ".LCK"), as the host's
// table of locks tells it: its process id, and its program's name into
// *program when given; 0 when no holder is known. For a message while a
// wait goes on; the holder may have let go by the time it is read.
int DosLockHolder(const Text& name, Text* program = nullptr);

// Renames a regular file (never what a link points to: the link itself
// would move, so a link is refused), replacing a regular file of the new
// name; kDosOk or the error.
int DosRenameFile(const Text& from, const Text& to);
// Removes a regular file (a link, a folder and the like are refused).
int DosEraseFile(const Text& name);

// Replaces the named file with the n bytes given, atomically: a temporary
// file beside it is written, flushed to disk and renamed over the name, so a
// crash or a full disk leaves either the old contents or the new ones. Only
// a regular file is replaced (a symbolic link, a folder or a FIFO there
// gives kDosAccessDenied, untouched). The new file has the replaced one's
// permissions (a new name: 0666 less the umask), cut to permissions_cap,
// and is never more readable than that at any moment.
int DosReplaceFile(const Text& name, const void* buf, int n, int permissions_cap = 0777);
// Removes the temporary files that replacements of the named file left
// behind (a writer killed before its rename). Only for a file whose writers
// all take one lock (DosTryLockExclusive) and only while holding it: then no
// replacement is under way and every such file is stale.
void DosRemoveStaleReplacements(const Text& name);

// Appends the n bytes to the named file in a single write, for a log that
// the door on many nodes appends to at once: every record lands whole,
// never torn or mixed with another's. The file is created (mode 0640, less
// by the umask) when missing, is never opened through a symbolic link and
// only as a regular file. When it has grown to rotate_at bytes or more (0:
// never), the writer that notices renames it to name + ".1" (the one old
// generation kept, replacing the one before) under name's lock, so two
// nodes never rotate twice, and appends to a new file. Returns kDosOk or
// the error.
int DosAppendRecord(const Text& name, const void* buf, int n, int64_t rotate_at);

// True when the named file exists and can be opened in the given mode (as
// DosOpen opens it: a regular file, never waiting).
bool DosFileCanOpen(const Text& name, DosOpenMode mode);
// What a name is on the host, found as DosOpen finds it (a link counts as
// what it leads to): nothing, a folder, or something else (a file, a FIFO,
// a device).
enum DosNameKind : uint8_t { kDosNameMissing, kDosNameFolder, kDosNameOther };
DosNameKind DosNameKindOf(const Text& name);
// True when a new file can be made in the folder (tried, not guessed from
// the permission bits, which say nothing for the superuser).
bool DosFolderWritable(const Text& folder);
// True when both names are one existing file: the same device and inode,
// a symbolic link taken as the file it leads to.
bool DosSameFile(const Text& a, const Text& b);
// True when the name's folder is the current directory (by what the folder
// is, not by how the name spells it); *base gets the name's last part.
bool DosInCurrentFolder(const Text& name, Text* base);
// True when the name is a folder that exists (a link to one counts).
bool DosIsFolder(const Text& name);

// Termination: a chain of handlers that runs exactly once on every ending of
// the program (normal end, DosHalt, a run-time error, SIGTERM, SIGINT), the
// handler added last running first. SIGPIPE is ignored; SIGHUP is passed to
// the line layer (the caller's carrier drops).
// SIGXFSZ is ignored too: a write past the file-size limit fails with the
// disk write error instead of killing the program.
using DosExitHandler = void (*)();
void DosInstallSignals();
// Called by the idle wait on the main line: performs a pending SIGTERM or
// SIGINT ending (handlers, then the end of the process). Signal handlers
// themselves only note the signal.
void DosPollSignals();
void DosAddExitHandler(DosExitHandler handler);
// True while the termination chain runs: the program is ending, and a
// wait inside a handler should be short.
bool DosEnding();
void DosRemoveExitHandler(DosExitHandler handler);
// Ends the program with the exit code, after the handlers ran.
[[noreturn]] void DosHalt(int code);
// The text of a run-time error number, as its report gives it ("file
// access denied").
const char* DosErrorText(int code);
// The runtime's one-line error report ("Runtime error 101 ...") on the local
// screen and on standard error, then DosHalt(code). When the last file
// operation failed with this error, a second line names the file and the
// reason ("GAMEDAT.MAP.LCK: permission denied (owner root, mode 0600; this
// door runs as bbs)"); both lines go to the log as well.
[[noreturn]] void DosRunError(int code);
// A reason for the next run-time error of that number that the caller
// found itself, about the named file ("holds 1200 bytes, not 2500").
void DosNoteFileProblem(const Text& name, int error, const char* reason);
// One line for the sysop where the run-time error report goes: the local
// screen, and standard error unless that is the sysop's screen.
void DosReportLine(const char* line);
// The same for a notice that is no failure (a setting refused, the door
// going on without it).
void DosReportNotice(const char* line);
// A function that DosReportLine and DosReportNotice hand each line to as
// well (the door's log), or nullptr for none; failure tells which.
using DosReportHook = void (*)(const char* line, bool failure);
void DosSetReportHook(DosReportHook hook);
// The termination signal (SIGTERM, SIGINT) that is ending the program, 0
// when none is: for the handlers of the chain to tell how the program ended.
int DosEndingSignal();
// A failure message (code page 437 text, no line end) on standard error,
// in the form that fits where it goes: code page 437 with CR LF when
// standard error is the caller's terminal (judged by
// SysopConsoleIsCallerTerminal, never by names), UTF-8 with LF otherwise
// (the sysop's terminal, a board's log file or pipe). Until the door knows
// which line the caller is on, standard input/output counts as possibly
// the caller's: DosSetStdioMayBeCaller tells it otherwise.
void DosWriteStandardError(const Text& line);
void DosSetStdioMayBeCaller(bool may_be_caller);
// In tests: DosHalt throws DosHaltException instead of ending the process,
// after the handlers ran, so that an ending can be checked in-process.
struct DosHaltException {
  int code;
};
void DosSetHaltThrows(bool throws);

// Drives and directories. The host has one drive, C (number 2, with A = 0).
int DosGetDrive();
int DosSetDrive(int drive);
// The current directory; returns kDosOk or the error.
int DosGetDir(Text& dir);
int DosChDir(const Text& dir);

// This process's number, for lines that the door on every node writes to
// one file.
int DosProcessId();

// The environment: COMSPEC falls back to SHELL on a host without it.
Text DosGetEnv(const char* name);
// Sets a variable of the program's environment (seen by every later
// DosGetEnv, and by the programs it runs).
void DosSetEnv(const char* name, const Text& value);

// Accounts, for laying out a door folder that the board's account owns.
// The account of that name (uid and primary group); false when there is
// none.
bool DosFindAccount(const char* name, unsigned* uid, unsigned* gid);
// The account this process runs as, by name ("bbs", or "uid 1001").
void DosAccountName(unsigned uid, char* out, int out_size);
unsigned DosEffectiveUser();
// Gives the host path (never through a link) to the account; 0 or errno.
int DosGiveFile(const char* host_path, unsigned uid, unsigned gid);
// The folder the running program was started from (its own file's).
bool DosProgramFolder(char* out, int out_size);

// Runs the program with the argument text and waits for it; returns the
// error number when it could not be started, else kDosOk.
int DosExec(const Text& program, const Text& arguments);
