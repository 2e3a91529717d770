// DOS services on Linux: names mapped to host paths, files through plain
// descriptors with the runtime's error numbers, the termination chain with
// Halt and the signals that end the program, one drive C, the environment
// and running a program.
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/charset.h"
#include "platform/file_failure.h"
#include "platform/idle.h"
#include "platform/sysop_console.h"
#include "platform/sysop_terminal.h"
#include "platform/uart.h"
#include "platform/video.h"

namespace {

constexpr int kPathMax = 4096;

// The runtime's error number for a failed host call; fallback is the number
// for an I/O failure of the operation at hand (read or write).
int ErrorFromErrno(int err, int fallback) {
  switch (err) {
    case ENOENT: return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kDosPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST: return kDosAccessDenied;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    case EBADF: return kDosInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDosDiskWriteError;
    default: return fallback;
  }
}

// True when the host path names something that exists.
bool HostExists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

// The folder of a host path into dir ("." for a bare name, "/" for one
// at the root); returns where the last name starts in path.
const char* FolderOf(const char* path, char* dir, size_t dir_size) {
  std::snprintf(dir, dir_size, "%s", path);
  char* slash = std::strrchr(dir, '/');
  if (!slash) {
    std::snprintf(dir, dir_size, ".");
    return path;
  }
  const char* base = path + (slash - dir) + 1;
  if (slash == dir)
    dir[1] = 0;
  else
    *slash = 0;
  return base;
}

// The parent directory of a host path exists (to tell "file not found"
// from "path not found").
bool ParentExists(const char* path) {
  char dir[kPathMax];
  size_t n = std::strlen(path);
  if (n >= sizeof dir) return false;
  std::memcpy(dir, path, n + 1);
  char* slash = std::strrchr(dir, '/');
  if (!slash) return true;  // the current directory
  if (slash == dir) return true;  // the root
  *slash = 0;
  struct stat st;
  return stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}

// Error number of a failed open of path.
int OpenError(int err, const char* path) {
  if (err == ENOENT && !ParentExists(path)) return kDosPathNotFound;
  return ErrorFromErrno(err, kDosAccessDenied);
}

// OpenRegularFile's result for something that is there but no regular file.
constexpr int kNotRegular = -2;

// Opens path (without the caller's terminal becoming the door's, and
// without waiting: a FIFO with nobody at its other end would block the
// open) and keeps the descriptor only when it is a regular file, the one
// thing the door reads or writes as a file. The check is made on the open
// descriptor, so a name swapped between a look and the open cannot slip a
// device or a FIFO in. Returns the descriptor, back in blocking mode; -1
// with errno for a failed open; kNotRegular. The file's status, as the
// open descriptor shows it, goes to *opened when asked for.
int OpenRegularFile(const char* path, int flags, mode_t mode = 0666, struct stat* opened = nullptr) {
  // A device is not even opened (opening some has effects of its own, such
  // as a serial line's DTR); the descriptor's own check below is the one
  // that holds. Asked not to follow a link (O_NOFOLLOW), a name that is
  // one counts as no regular file.
  struct stat st;
  int looked = (flags & O_NOFOLLOW) ? lstat(path, &st) : stat(path, &st);
  if (looked == 0 && !S_ISREG(st.st_mode)) return kNotRegular;
  int fd;
  do {
    fd = open(path, flags | O_NOCTTY | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A FIFO opened for writing alone, with no reader, refuses at once; a
    // link that O_NOFOLLOW met is no regular file either.
    return errno == ENXIO || (errno == ELOOP && (flags & O_NOFOLLOW)) ? kNotRegular : -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kNotRegular;
  }
  // Of the status flags, only O_APPEND was asked for besides O_NONBLOCK.
  fcntl(fd, F_SETFL, flags & O_APPEND);
  if (opened) *opened = st;
  return fd;
}

// Appends s to out at *len; false when it does not fit.
bool PathAppend(char* out, int out_size, int* len, const char* s, size_t n) {
  if (*len + static_cast<int>(n) + 1 > out_size) return false;
  std::memcpy(out + *len, s, n);
  *len += static_cast<int>(n);
  out[*len] = 0;
  return true;
}

// Looks in directory dir (host path, "" for the current one) for an entry
// named like name without regard to ASCII letter case; copies the found
// spelling into found.
bool FindCaseless(const char* dir, const char* name, size_t n, char* found, size_t found_size) {
  DIR* d = opendir(*dir ? dir : ".");
  if (!d) return false;
  bool ok = false;
  while (struct dirent* e = readdir(d)) {
    if (std::strlen(e->d_name) == n && strncasecmp(e->d_name, name, n) == 0 &&
        n < found_size) {
      std::memcpy(found, e->d_name, n + 1);
      ok = true;
      break;
    }
  }
  closedir(d);
  return ok;
}

// The name after the first `at` characters of path, in capitals, when it
// is spelt otherwise and a file of that spelling exists; into found.
bool UpperSpellingExists(const char* path, size_t at, char* found, size_t found_size) {
  const char* name = path + at;
  size_t n = std::strlen(name);
  if (n >= found_size) return false;
  bool differs = false;
  for (size_t i = 0; i <= n; ++i) {
    char c = name[i];
    found[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    differs |= found[i] != c;
  }
  char upper[kPathMax];
  if (!differs || at + n >= sizeof upper) return false;
  std::memcpy(upper, path, at);
  std::memcpy(upper + at, found, n + 1);
  return HostExists(upper);
}

// Copies a DOS name into a host spelling: separators to "/", drive dropped.
bool PlainHostName(const Text& name, char* out, int out_size) {
  int start = 0;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    start = 2;
  int len = 0;
  for (int i = start; i < name.size(); ++i) {
    if (len + 2 > out_size) return false;
    char c = static_cast<char>(name[i]);
    out[len++] = c == '\\' ? '/' : c;
  }
  if (len + 1 > out_size) return false;
  out[len] = 0;
  return true;
}

// The termination chain. Each handler is taken off the chain before it is
// called, so every handler runs exactly once even when a handler itself
// ends the program, and a later ending finds nothing left to run.
struct ExitChainRecord {
  static constexpr int kMax = 32;
  DosExitHandler handlers[kMax];
  int count = 0;
  int running = 0;  // the chain is being run: the program is ending
  bool atexit_hooked = false;
  bool halt_throws = false;
};
ExitChainRecord ExitChain;

// Pending termination signal, noted by the handler for the main line.
volatile sig_atomic_t PendingSignal = 0;

// Runs (and empties) the chain, last added first.
void RunExitChain() {
  ++ExitChain.running;
  while (ExitChain.count > 0) {
    DosExitHandler h = ExitChain.handlers[--ExitChain.count];
    if (h) h();
  }
  --ExitChain.running;
}

// Leaves the caller's line, the screen and the terminal as the last moment
// saw them: what the door still holds for them goes out first.
void FinishDevices() {
  IdleFlush();
  UartFinish();
  VideoFlush();
  SysopConsoleClose();
}

// Normal end of the program (return from main, exit): the chain runs too.
void AtExitHook() {
  RunExitChain();
  FinishDevices();
}

// The end of an ending the door made itself (a signal, Halt).
void FinishOutput() {
  FinishDevices();
  std::fflush(nullptr);
}

// SIGTERM and SIGINT: noted only; the main line acts on it.
void OnTerminate(int sig) { PendingSignal = sig; }

// The signal being served by the ending under way.
int EndingSignal = 0;

DosReportHook ReportHook = nullptr;
bool StdioMayBeCaller = true;

// SIGHUP: the caller is gone; every line loses its carrier.
void OnHangUp(int) { UartHangUpTerminals(); }

// Writes the whole buffer to a descriptor, riding out interruptions.
int WriteAll(int fd, const void* buf, int n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t w = write(fd, p, static_cast<size_t>(n));
    if (w < 0) {
      if (errno == EINTR) continue;
      return ErrorFromErrno(errno, kDosDiskWriteError);
    }
    if (w == 0) return kDosDiskWriteError;
    p += w;
    n -= static_cast<int>(w);
  }
  return kDosOk;
}

// The one-line text of a run-time error number.
const char* RunErrorText(int code) {
  switch (code) {
    case kDosFileNotFound: return "file not found";
    case kDosPathNotFound: return "path not found";
    case kDosTooManyOpenFiles: return "too many open files";
    case kDosAccessDenied: return "file access denied";
    case kDosInvalidHandle: return "invalid file handle";
    case kDosInvalidDrive: return "invalid drive number";
    case kDosDiskReadError: return "disk read error";
    case kDosDiskWriteError: return "disk write error";
    case kDosFileNotAssigned: return "file not assigned";
    case kDosFileNotOpen: return "file not open";
    case kDosFileNotOpenForInput: return "file not open for input";
    case kDosFileNotOpenForOutput: return "file not open for output";
    case kDosInvalidNumericFormat: return "invalid numeric format";
    default: return "input/output error";
  }
}

}  // namespace

bool DosHostPath(const Text& name, char* out, int out_size) {
  char plain[kPathMax];
  if (!PlainHostName(name, plain, sizeof plain)) return false;
  if (plain[0] == 0 || HostExists(plain)) {
    if (static_cast<int>(std::strlen(plain)) + 1 > out_size) return false;
    std::strcpy(out, plain);
    return true;
  }
  // Most often only the file's own name is spelt otherwise than on disk
  // ("door.sys" for DOOR.SYS): when its folder exists as written, the name
  // alone is looked for (each folder above it exists as written then too).
  const char* slash = std::strrchr(plain, '/');
  if (slash && slash[1] != 0) {
    char folder[kPathMax];
    const char* name_part = FolderOf(plain, folder, sizeof folder);
    size_t folder_length = static_cast<size_t>(name_part - plain);  // with its slash
    if (HostExists(folder)) {
      char found[256];
      size_t n = std::strlen(name_part);
      // Boards mostly write their files' names in capitals: that spelling
      // is tried before the folder is read.
      const char* spelt = UpperSpellingExists(plain, folder_length, found, sizeof found) ||
                                  FindCaseless(folder, name_part, n, found, sizeof found)
                              ? found
                              : name_part;
      int len = 0;
      out[0] = 0;
      return PathAppend(out, out_size, &len, plain, folder_length) &&
             PathAppend(out, out_size, &len, spelt, std::strlen(spelt));
    }
  }
  // Component by component: a component missing as written is looked for
  // without regard to case; once one is missing altogether, the rest keep
  // their spelling (so a new file can be created under it).
  int len = 0;
  out[0] = 0;
  const char* p = plain;
  bool lookup = true;
  if (*p == '/') {
    if (!PathAppend(out, out_size, &len, "/", 1)) return false;
    while (*p == '/') ++p;
  }
  while (*p) {
    const char* end = std::strchr(p, '/');
    size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    int before = len;
    if (!PathAppend(out, out_size, &len, p, n)) return false;
    if (lookup && !HostExists(out)) {
      char found[256];
      out[before] = 0;
      char dir[kPathMax];
      std::memcpy(dir, out, before + 1);
      if (before > 1 && dir[before - 1] == '/') dir[before - 1] = 0;
      len = before;
      if (FindCaseless(dir, p, n, found, sizeof found)) {
        if (!PathAppend(out, out_size, &len, found, std::strlen(found))) return false;
      } else {
        if (!PathAppend(out, out_size, &len, p, n)) return false;
        lookup = false;
      }
    }
    if (!end) break;
    if (!PathAppend(out, out_size, &len, "/", 1)) return false;
    p = end;
    while (*p == '/') ++p;
  }
  return true;
}

namespace {

// DosOpen and DosOpenOwn: the open, through a symbolic link or not.
int OpenDosFile(DosFile& file, const Text& name, DosOpenMode mode, bool through_link) {
  file.fd = -1;
  file.mode = mode;
  file.buffered = 0;
  file.position = 0;
  file.at_end = false;
  file.unread = -1;
  FileFailureClear();
  char path[kPathMax];
  if (name.empty()) return kDosFileNotFound;
  if (!DosHostPath(name, path, sizeof path)) return kDosPathNotFound;
  int flags = O_CLOEXEC | (through_link ? 0 : O_NOFOLLOW);
  switch (mode) {
    case kDosRead: flags |= O_RDONLY; break;
    case kDosReadWrite: flags |= O_RDWR; break;
    case kDosCreate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
  }
  struct stat st;
  int fd = OpenRegularFile(path, flags, 0666, &st);
  if (fd == kNotRegular) {
    FileFailureNote(kDosAccessDenied, path, 0, kFileFailNotRegular);
    return kDosAccessDenied;
  }
  if (fd < 0) {
    int err = errno;
    int error = OpenError(err, path);
    FileFailureNote(error, path, err, kFileFailOpen);
    return error;
  }
  if (mode == kDosRead) file.unread = st.st_size < kDosReadLimit ? st.st_size : kDosReadLimit;
  file.fd = fd;
  return kDosOk;
}

}  // namespace

int DosOpen(DosFile& file, const Text& name, DosOpenMode mode) { return OpenDosFile(file, name, mode, true); }

int DosOpenOwn(DosFile& file, const Text& name, DosOpenMode mode) { return OpenDosFile(file, name, mode, false); }

DosFileKind DosKindOf(const Text& name) {
  char path[kPathMax];
  struct stat st;
  if (name.empty() || !DosHostPath(name, path, sizeof path) || lstat(path, &st) != 0) return kDosKindMissing;
  if (S_ISREG(st.st_mode)) return kDosKindRegular;
  if (S_ISLNK(st.st_mode)) return kDosKindLink;
  if (S_ISDIR(st.st_mode)) return kDosKindDirectory;
  if (S_ISFIFO(st.st_mode)) return kDosKindFifo;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return kDosKindDevice;
  if (S_ISSOCK(st.st_mode)) return kDosKindSocket;
  return kDosKindOther;
}

int DosFilePermissions(const Text& name) {
  char path[kPathMax];
  struct stat st;
  if (name.empty() || !DosHostPath(name, path, sizeof path) || lstat(path, &st) != 0) return -1;
  return S_ISREG(st.st_mode) ? static_cast<int>(st.st_mode & 0777) : -1;
}

long DosFileSize(const DosFile& file) {
  struct stat st;
  if (file.fd < 0 || fstat(file.fd, &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

int DosRead(DosFile& file, void* buf, int n, int* got) {
  *got = 0;
  if (file.fd < 0) return kDosFileNotOpen;
  if (file.mode == kDosCreate) return kDosFileNotOpenForInput;
  char* p = static_cast<char*>(buf);
  int have = file.buffered - file.position;
  if (have > 0) {
    int take = have < n ? have : n;
    std::memcpy(p, file.buffer + file.position, static_cast<size_t>(take));
    file.position += take;
    *got += take;
  }
  while (*got < n) {
    size_t want = static_cast<size_t>(n - *got);
    if (file.unread >= 0 && static_cast<int64_t>(want) > file.unread) want = static_cast<size_t>(file.unread);
    if (want == 0) {
      file.at_end = true;
      break;
    }
    ssize_t r = read(file.fd, p + *got, want);
    if (r < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      int error = ErrorFromErrno(err, kDosDiskReadError) == kDosInvalidHandle ? kDosInvalidHandle : kDosDiskReadError;
      FileFailureNoteDescriptor(error, file.fd, err, kFileFailRead);
      return error;
    }
    if (r == 0) {
      file.at_end = true;
      break;
    }
    *got += static_cast<int>(r);
    if (file.unread >= 0) file.unread -= r;
  }
  return kDosOk;
}

int DosGetByte(DosFile& file, int* error) {
  if (error) *error = kDosOk;
  if (file.position < file.buffered) return file.buffer[file.position++];
  if (file.fd < 0 || file.mode == kDosCreate) {
    if (error) *error = file.fd < 0 ? kDosFileNotOpen : kDosFileNotOpenForInput;
    return -1;
  }
  if (file.at_end) return -1;
  size_t want = sizeof file.buffer;
  if (file.unread >= 0 && static_cast<int64_t>(want) > file.unread) want = static_cast<size_t>(file.unread);
  for (;;) {
    ssize_t r = want == 0 ? 0 : read(file.fd, file.buffer, want);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (error) *error = kDosDiskReadError;
      return -1;
    }
    file.buffered = static_cast<int>(r);
    file.position = 0;
    if (r == 0) {
      file.at_end = true;
      return -1;
    }
    if (file.unread >= 0) file.unread -= r;
    return file.buffer[file.position++];
  }
}

int DosWrite(DosFile& file, const void* buf, int n) {
  if (file.fd < 0) return kDosFileNotOpen;
  if (file.mode == kDosRead) return kDosFileNotOpenForOutput;
  // Bytes read ahead into the buffer are not yet the caller's: the write
  // goes where the reader stands.
  int ahead = file.buffered - file.position;
  if (ahead > 0 && lseek(file.fd, -ahead, SEEK_CUR) < 0) return kDosDiskWriteError;
  file.buffered = file.position = 0;
  file.at_end = false;
  FileFailureClear();
  int error = WriteAll(file.fd, buf, n);
  if (error != kDosOk) FileFailureNoteDescriptor(error, file.fd, errno, kFileFailWrite);
  return error;
}

int DosClose(DosFile& file) {
  if (file.fd < 0) return kDosFileNotOpen;
  int rc = close(file.fd);
  int err = errno;
  int result = kDosOk;
  if (rc < 0 && err != EINTR)
    result = file.mode == kDosRead ? kDosDiskReadError : kDosDiskWriteError;
  file.fd = -1;
  file.buffered = file.position = 0;
  file.at_end = false;
  file.unread = -1;
  return result;
}

// A file the superuser has just made in the door's folder (the sysop's
// tool run as root) goes to the folder's owner, the account the door runs
// under, as if that account had made it: otherwise the door could not
// write the ledger, take its lock or append to its log afterwards. Only a
// file this process created, with no other name (a hard link to a file
// elsewhere is never given away), and only from root to another owner.
void GiveToFolderOwner(int fd, const char* path) {
  if (geteuid() != 0) return;
  char dir[kPathMax];
  FolderOf(path, dir, sizeof dir);
  struct stat folder, file;
  if (stat(dir, &folder) != 0 || fstat(fd, &file) != 0) return;
  if (!S_ISREG(file.st_mode) || file.st_nlink != 1) return;
  if (folder.st_uid != 0 && file.st_uid == 0) (void)fchown(fd, folder.st_uid, folder.st_gid);
}

namespace {

// Opens the lock file of name (name + ".LCK") as every taker of that lock
// opens it: never through a link (a dangling one would create its target),
// never blocking on a FIFO, made readable and writable by its owner only; a
// lock file we may not write is still locked read-only. *fd gets the
// descriptor; returns kDosOk or the error.
int OpenLockFile(const Text& name, int* fd_out) {
  *fd_out = -1;
  Text lock_name = name;
  lock_name += ".LCK";
  if (lock_name.size() != name.size() + 4) return kDosPathNotFound;
  char path[kPathMax];
  if (!DosHostPath(lock_name, path, sizeof path)) return kDosPathNotFound;
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  FileFailureClear();
  int fd;
  do {
    fd = open(path, O_RDWR | O_CREAT | O_EXCL | kFlags, 0600);
  } while (fd < 0 && errno == EINTR);
  bool created = fd >= 0;
  // Why the lock file could not be made, when it was not there: the
  // reason the sysop needs (the folder's rights), not the later open's.
  int create_err = fd < 0 && errno != EEXIST ? errno : 0;
  if (fd < 0 && errno == EEXIST) {
    do {
      fd = open(path, O_RDWR | kFlags);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0 && errno != ELOOP) {
    do {
      fd = open(path, O_RDONLY | kFlags);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) {
    int err = errno;
    if (err == ELOOP) {
      FileFailureNote(kDosAccessDenied, path, err, kFileFailLink);
      return kDosAccessDenied;
    }
    int error = OpenError(err, path);
    FileFailureNote(error, path, err == ENOENT && create_err != 0 ? create_err : err, kFileFailOpen);
    return error;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    FileFailureNote(kDosAccessDenied, path, 0, kFileFailNotRegular);
    return kDosAccessDenied;
  }
  // Whoever can open the lock file can hold it: others lose that right (on
  // this file alone, not on one it is a hard link to).
  if ((st.st_mode & 0007) != 0 && st.st_uid == geteuid() && st.st_nlink == 1) fchmod(fd, st.st_mode & 07770);
  if (created) GiveToFolderOwner(fd, path);
  *fd_out = fd;
  return kDosOk;
}

// The lock on an open lock file without waiting: kDosOk, kDosLockBusy or
// the error.
int TryLockOpen(int fd) {
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) return kDosOk;
  return errno == EWOULDBLOCK ? kDosLockBusy : ErrorFromErrno(errno, kDosAccessDenied);
}

// The process's place in the queue for a lock (one at a time). A waiter
// thread of its own sits in a blocking flock() on the lock file, where the
// kernel keeps the processes that want one lock in the order they asked and
// wakes only the first of them when it is freed; the main line meanwhile
// goes on with its watch in the idle wait, which the waiter wakes through
// an eventfd once the lock is taken. A place the main line leaves stays in
// the queue until the lock comes (a blocking flock() cannot be called
// back), and the waiter then gives the lock back at once; a later wait for
// the same lock takes that place up again.
enum class QueueState { kIdle, kWaiting, kDone };

struct LockQueueRecord {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t work = PTHREAD_COND_INITIALIZER;
  QueueState state = QueueState::kIdle;
  bool wanted = false;  // someone on the main line still waits for it
  int fd = -1;          // the lock file the waiter locks
  dev_t device = 0;     // which file that is
  ino_t inode = 0;
  int result = kDosOk;  // the waiter's flock(), once kDone
  int wake_fd = -1;     // eventfd: the lock was taken (or failed)
  bool thread_started = false;
  bool fork_handler = false;
};

LockQueueRecord LockQueue;

void* LockWaiterThread(void*) {
  pthread_mutex_lock(&LockQueue.mutex);
  for (;;) {
    while (LockQueue.state != QueueState::kWaiting) pthread_cond_wait(&LockQueue.work, &LockQueue.mutex);
    int fd = LockQueue.fd;
    pthread_mutex_unlock(&LockQueue.mutex);
    int rc;
    do {
      rc = flock(fd, LOCK_EX);
    } while (rc < 0 && errno == EINTR);
    int result = rc == 0 ? kDosOk : ErrorFromErrno(errno, kDosAccessDenied);
    pthread_mutex_lock(&LockQueue.mutex);
    if (LockQueue.wanted) {
      LockQueue.result = result;
      LockQueue.state = QueueState::kDone;
      uint64_t one = 1;
      (void)!write(LockQueue.wake_fd, &one, sizeof one);
    } else {
      // Nobody waits any more: the lock goes back at once.
      if (rc == 0) flock(fd, LOCK_UN);
      close(fd);
      LockQueue.fd = -1;
      LockQueue.state = QueueState::kIdle;
    }
  }
  return nullptr;
}

// A child made by fork() has no waiter thread and must not touch the
// parent's place (its descriptor shares the parent's lock): it starts with
// an empty queue of its own.
void LockQueueAfterFork() {
  pthread_mutex_init(&LockQueue.mutex, nullptr);
  pthread_cond_init(&LockQueue.work, nullptr);
  if (LockQueue.fd >= 0) close(LockQueue.fd);
  if (LockQueue.wake_fd >= 0) close(LockQueue.wake_fd);
  LockQueue.fd = LockQueue.wake_fd = -1;
  LockQueue.state = QueueState::kIdle;
  LockQueue.wanted = false;
  LockQueue.thread_started = false;
}

// The lock queue's part of the idle wait: while this process waits in the
// queue, the hand-over wakes the door.
int LockWatch(pollfd* fds, int room, uint32_t* wait_ms) {
  int fd = DosLockWakeFd();
  if (fd < 0 || room < 1) return 0;
  fds[0] = pollfd{fd, POLLIN, 0};
  return 1;
}

// The lock was handed over: the next DosLockPoll takes it.
void LockServe(const pollfd* fds, int count) {
  if (count > 0 && fds[0].revents) DosLockWakeClear();
}

// The waiter thread and its eventfd, made at the first wait; false when
// the host would not give them (the wait then tries without a place).
// Called with the mutex held.
bool LockWaiterReady() {
  if (LockQueue.thread_started) return true;
  if (!LockQueue.fork_handler) {
    pthread_atfork(nullptr, nullptr, LockQueueAfterFork);
    LockQueue.fork_handler = true;
  }
  if (LockQueue.wake_fd < 0) LockQueue.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (LockQueue.wake_fd < 0) return false;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  // Signals stay the main line's.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  pthread_t thread;
  LockQueue.thread_started = pthread_create(&thread, &attr, LockWaiterThread, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  pthread_attr_destroy(&attr);
  if (LockQueue.thread_started) IdleAddSource(IdleSource{LockWatch, LockServe});
  return LockQueue.thread_started;
}

// Empties the eventfd after the lock was handed over.
void ClearLockWake() {
  uint64_t count;
  if (LockQueue.wake_fd >= 0) (void)!read(LockQueue.wake_fd, &count, sizeof count);
}

}  // namespace

int DosTryLockExclusive(DosLock& lock, const Text& name) {
  lock.fd = -1;
  lock.queued = false;
  int fd;
  int error = OpenLockFile(name, &fd);
  if (error != kDosOk) return error;
  error = TryLockOpen(fd);
  if (error != kDosOk) {
    close(fd);
    return error;
  }
  lock.fd = fd;
  return kDosOk;
}

int DosLockOrQueue(DosLock& lock, const Text& name) {
  if (lock.queued) return DosLockPoll(lock, name);
  lock.fd = -1;
  int fd;
  int error = OpenLockFile(name, &fd);
  if (error != kDosOk) return error;
  error = TryLockOpen(fd);
  if (error == kDosOk) {
    lock.fd = fd;
    return kDosOk;
  }
  if (error != kDosLockBusy) {
    close(fd);
    return error;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return kDosLockBusy;
  }
  pthread_mutex_lock(&LockQueue.mutex);
  bool same = LockQueue.state != QueueState::kIdle && LockQueue.device == st.st_dev && LockQueue.inode == st.st_ino;
  if (same) {
    // A place this process holds already (left by an earlier wait, or the
    // wait of an ending that interrupted this one) is taken up again.
    LockQueue.wanted = true;
    lock.queued = true;
    close(fd);
  } else if (LockQueue.state == QueueState::kIdle && LockWaiterReady()) {
    LockQueue.fd = fd;
    LockQueue.device = st.st_dev;
    LockQueue.inode = st.st_ino;
    LockQueue.wanted = true;
    LockQueue.state = QueueState::kWaiting;
    ClearLockWake();
    pthread_cond_signal(&LockQueue.work);
    lock.queued = true;
  } else {
    close(fd);  // no place to be had now: the next poll tries again
  }
  pthread_mutex_unlock(&LockQueue.mutex);
  return kDosLockBusy;
}

int DosLockPoll(DosLock& lock, const Text& name) {
  if (!lock.queued) return DosLockOrQueue(lock, name);
  pthread_mutex_lock(&LockQueue.mutex);
  int result = kDosLockBusy;
  if (LockQueue.state == QueueState::kDone) {
    result = LockQueue.result;
    if (result == kDosOk)
      lock.fd = LockQueue.fd;
    else
      close(LockQueue.fd);
    LockQueue.fd = -1;
    LockQueue.state = QueueState::kIdle;
    LockQueue.wanted = false;
    ClearLockWake();
    lock.queued = false;
  } else if (LockQueue.state == QueueState::kIdle) {
    lock.queued = false;  // another wait of this process had it: ask again
  }
  pthread_mutex_unlock(&LockQueue.mutex);
  if (result == kDosLockBusy && !lock.queued) return DosLockOrQueue(lock, name);
  return result;
}

void DosLockLeave(DosLock& lock) {
  if (!lock.queued) return;
  lock.queued = false;
  pthread_mutex_lock(&LockQueue.mutex);
  if (LockQueue.state == QueueState::kWaiting) {
    LockQueue.wanted = false;
  } else if (LockQueue.state == QueueState::kDone) {
    if (LockQueue.result == kDosOk) flock(LockQueue.fd, LOCK_UN);
    close(LockQueue.fd);
    LockQueue.fd = -1;
    LockQueue.state = QueueState::kIdle;
    LockQueue.wanted = false;
    ClearLockWake();
  }
  pthread_mutex_unlock(&LockQueue.mutex);
}

void DosLockWakeClear() {
  pthread_mutex_lock(&LockQueue.mutex);
  ClearLockWake();
  pthread_mutex_unlock(&LockQueue.mutex);
}

int DosLockWakeFd() {
  pthread_mutex_lock(&LockQueue.mutex);
  bool waiting = LockQueue.wanted && LockQueue.state != QueueState::kIdle;
  int fd = waiting ? LockQueue.wake_fd : -1;
  pthread_mutex_unlock(&LockQueue.mutex);
  return fd;
}

void DosUnlock(DosLock& lock) {
  DosLockLeave(lock);
  if (lock.fd < 0) return;
  flock(lock.fd, LOCK_UN);
  close(lock.fd);
  lock.fd = -1;
}

namespace {

// Opens the log-like file at path for appending, its status into *st; -1
// when it cannot be.
int OpenAppend(const char* path, struct stat* st) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC;
  // There already (most often), or made here; a file another writer
  // rotates away between the two tries is made again, and one another
  // writer makes between them is opened.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = OpenRegularFile(path, kFlags, 0, st);
    if (fd >= 0) return fd;
    if (fd != -1 || errno != ENOENT) return -1;
    fd = OpenRegularFile(path, kFlags | O_CREAT | O_EXCL, 0640, st);
    if (fd >= 0) {
      GiveToFolderOwner(fd, path);
      return fd;
    }
    if (fd != -1 || errno != EEXIST) return -1;
  }
  return -1;
}

// The file at path has reached the size: rename it to path.1 under the
// lock, unless another writer did first (the name then is a new file).
void RotateIfStill(const Text& name, const char* path, int fd, int64_t rotate_at) {
  DosLock lock;
  if (DosTryLockExclusive(lock, name) != kDosOk) return;  // another node rotates
  struct stat now_there, ours;
  if (lstat(path, &now_there) == 0 && fstat(fd, &ours) == 0 && S_ISREG(now_there.st_mode) &&
      now_there.st_ino == ours.st_ino && now_there.st_dev == ours.st_dev && now_there.st_size >= rotate_at) {
    char old[kPathMax + 2];
    std::snprintf(old, sizeof old, "%s.1", path);
    rename(path, old);
  }
  DosUnlock(lock);
}

}  // namespace

int DosAppendRecord(const Text& name, const void* buf, int n, int64_t rotate_at) {
  char path[kPathMax];
  if (name.empty()) return kDosFileNotFound;
  if (!DosHostPath(name, path, sizeof path)) return kDosPathNotFound;
  struct stat st;
  int fd = OpenAppend(path, &st);
  if (fd < 0) return kDosAccessDenied;
  if (rotate_at > 0 && st.st_size >= rotate_at) {
    RotateIfStill(name, path, fd, rotate_at);
    close(fd);
    fd = OpenAppend(path, &st);
    if (fd < 0) return kDosAccessDenied;
  }
  ssize_t wrote;
  do {
    wrote = write(fd, buf, static_cast<size_t>(n));
  } while (wrote < 0 && errno == EINTR);
  close(fd);
  return wrote == n ? kDosOk : kDosDiskWriteError;
}

int DosLockHolder(const Text& name, Text* program) {
  if (program) *program = Text();
  Text lock_name = name;
  lock_name += ".LCK";
  char path[kPathMax];
  struct stat st;
  if (lock_name.size() != name.size() + 4 || !DosHostPath(lock_name, path, sizeof path) || lstat(path, &st) != 0)
    return 0;
  FILE* table = std::fopen("/proc/locks", "re");
  if (!table) return 0;
  // "1: FLOCK  ADVISORY  WRITE 1234 08:02:131 0 EOF"; a waiter's line has
  // "->" before its kind.
  char line[256];
  int pid = 0;
  while (pid == 0 && std::fgets(line, sizeof line, table)) {
    char kind[16], arrow[4];
    unsigned major_dev = 0, minor_dev = 0;
    unsigned long inode = 0;
    int holder = 0;
    if (std::sscanf(line, "%*d: %3s", arrow) == 1 && std::strcmp(arrow, "->") == 0) continue;
    if (std::sscanf(line, "%*d: %15s %*s %*s %d %x:%x:%lu", kind, &holder, &major_dev, &minor_dev, &inode) != 5)
      continue;
    if (holder > 0 && inode == st.st_ino && major_dev == major(st.st_dev) && minor_dev == minor(st.st_dev))
      pid = holder;
  }
  std::fclose(table);
  if (pid > 0 && program) {
    char comm_path[64], comm[64] = {};
    std::snprintf(comm_path, sizeof comm_path, "/proc/%d/comm", pid);
    if (FILE* f = std::fopen(comm_path, "re")) {
      if (std::fgets(comm, sizeof comm, f)) {
        comm[std::strcspn(comm, "\n")] = 0;
        *program = comm;
      }
      std::fclose(f);
    }
  }
  return pid;
}

int DosRenameFile(const Text& from, const Text& to) {
  char from_path[kPathMax], to_path[kPathMax];
  if (from.empty() || to.empty()) return kDosFileNotFound;
  if (!DosHostPath(from, from_path, sizeof from_path) || !DosHostPath(to, to_path, sizeof to_path))
    return kDosPathNotFound;
  struct stat st;
  if (lstat(from_path, &st) != 0) return OpenError(errno, from_path);
  if (!S_ISREG(st.st_mode)) return kDosAccessDenied;
  if (lstat(to_path, &st) == 0 && !S_ISREG(st.st_mode)) return kDosAccessDenied;
  if (rename(from_path, to_path) != 0) return ErrorFromErrno(errno, kDosAccessDenied);
  return kDosOk;
}

int DosEraseFile(const Text& name) {
  char path[kPathMax];
  if (name.empty()) return kDosFileNotFound;
  if (!DosHostPath(name, path, sizeof path)) return kDosPathNotFound;
  struct stat st;
  if (lstat(path, &st) != 0) return OpenError(errno, path);
  if (!S_ISREG(st.st_mode)) return kDosAccessDenied;
  if (unlink(path) != 0) return ErrorFromErrno(errno, kDosAccessDenied);
  return kDosOk;
}

int DosReplaceFile(const Text& name, const void* buf, int n, int permissions_cap) {
  char path[kPathMax];
  if (name.empty()) return kDosFileNotFound;
  if (!DosHostPath(name, path, sizeof path)) return kDosPathNotFound;
  // Only a regular file is replaced: a symbolic link stays the sysop's (the
  // new file would take its place and drop it), a folder or a FIFO is no
  // file of ours.
  struct stat st;
  bool existed = lstat(path, &st) == 0;
  FileFailureClear();
  if (existed && !S_ISREG(st.st_mode)) {
    FileFailureNote(kDosAccessDenied, path, 0, kFileFailNotRegular);
    return kDosAccessDenied;
  }
  // The new file is never more readable than the one it replaces, nor than
  // the cap; it is made with those rights from the start, so no other
  // process can open it wider while it is written.
  mode_t mode = (existed ? st.st_mode & 0777 : 0666) & static_cast<mode_t>(permissions_cap & 0777);
  char temp[kPathMax + 64];
  static unsigned serial = 0;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    std::snprintf(temp, sizeof temp, "%s.~%ld.%u", path, static_cast<long>(getpid()), ++serial);
    fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST && errno != EINTR) {
      int err = errno;
      int error = OpenError(err, path);
      FileFailureNote(error, path, err, kFileFailReplace);
      return error;
    }
  }
  if (fd < 0) {
    FileFailureNote(kDosAccessDenied, path, EEXIST, kFileFailReplace);
    return kDosAccessDenied;
  }
  // The new file keeps the owner and permissions of the file it replaces
  // (the owner where this process may give it away: it runs as root),
  // never set-user or set-group rights; a file with other names keeps its
  // owner to itself: the new one is the folder's.
  if (existed && st.st_nlink == 1) {
    if (st.st_uid != geteuid() || st.st_gid != getegid()) (void)fchown(fd, st.st_uid, st.st_gid);
    fchmod(fd, mode);
  } else {
    GiveToFolderOwner(fd, temp);
  }
  int err = WriteAll(fd, buf, n);
  int host_err = err != kDosOk ? errno : 0;
  if (err == kDosOk && fsync(fd) < 0) {
    host_err = errno;
    err = ErrorFromErrno(errno, kDosDiskWriteError);
  }
  if (close(fd) < 0 && err == kDosOk && errno != EINTR) {
    host_err = errno;
    err = kDosDiskWriteError;
  }
  // The new contents could not be written, or not be put in the old one's place.
  FileFailureKind failed = kFileFailWrite;
  if (err == kDosOk && rename(temp, path) != 0) {
    host_err = errno;
    err = ErrorFromErrno(errno, kDosAccessDenied);
    failed = kFileFailReplace;
  }
  if (err != kDosOk) {
    FileFailureNote(err, path, host_err, failed);
    unlink(temp);
    return err;
  }
  // The rename itself reaches the disk with the directory.
  char dir[kPathMax];
  FolderOf(path, dir, sizeof dir);
  int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return kDosOk;
}

// A replacement's temporary name for base: base, ".~", digits, ".", digits.
static bool IsReplacementOf(const char* entry, const char* base, size_t base_len) {
  if (std::strncmp(entry, base, base_len) != 0) return false;
  const char* p = entry + base_len;
  if (p[0] != '.' || p[1] != '~') return false;
  p += 2;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') ++p;
  if (p == digits || *p != '.') return false;
  digits = ++p;
  while (*p >= '0' && *p <= '9') ++p;
  return p != digits && *p == 0;
}

void DosRemoveStaleReplacements(const Text& name) {
  char path[kPathMax];
  if (name.empty() || !DosHostPath(name, path, sizeof path)) return;
  char dir[kPathMax];
  const char* base = FolderOf(path, dir, sizeof dir);
  size_t base_len = std::strlen(base);
  DIR* d = opendir(dir);
  if (!d) return;
  int dfd = dirfd(d);
  while (struct dirent* e = readdir(d))
    if (IsReplacementOf(e->d_name, base, base_len)) unlinkat(dfd, e->d_name, 0);
  closedir(d);
}

bool DosFileCanOpen(const Text& name, DosOpenMode mode) {
  char path[kPathMax];
  if (name.empty() || !DosHostPath(name, path, sizeof path)) return false;
  struct stat st;
  bool exists = stat(path, &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return false;
  if (mode == kDosCreate && !exists) {
    char dir[kPathMax];
    FolderOf(path, dir, sizeof dir);
    return access(dir, W_OK | X_OK) == 0;
  }
  if (!exists) return false;
  int flags = O_CLOEXEC | (mode == kDosRead ? O_RDONLY : mode == kDosReadWrite ? O_RDWR : O_WRONLY);
  int fd = OpenRegularFile(path, flags);
  if (fd < 0) return false;
  close(fd);
  return true;
}

DosNameKind DosNameKindOf(const Text& name) {
  char path[kPathMax];
  struct stat st;
  if (name.empty() || !DosHostPath(name, path, sizeof path) || stat(path, &st) != 0) return kDosNameMissing;
  return S_ISDIR(st.st_mode) ? kDosNameFolder : kDosNameOther;
}

bool DosFolderWritable(const Text& folder) {
  char dir[kPathMax];
  if (folder.empty()) {
    std::strcpy(dir, ".");
  } else if (!DosHostPath(folder, dir, sizeof dir)) {
    return false;
  }
  char probe[kPathMax + 64];
  std::snprintf(probe, sizeof probe, "%s/.~probe.%ld", dir, static_cast<long>(getpid()));
  int fd;
  do {
    fd = open(probe, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  close(fd);
  unlink(probe);
  return true;
}

bool DosSameFile(const Text& a, const Text& b) {
  char path_a[kPathMax], path_b[kPathMax];
  if (!DosHostPath(a, path_a, sizeof path_a) || !DosHostPath(b, path_b, sizeof path_b)) return false;
  struct stat st_a, st_b;
  if (stat(path_a, &st_a) != 0 || stat(path_b, &st_b) != 0) return false;
  return st_a.st_dev == st_b.st_dev && st_a.st_ino == st_b.st_ino;
}

bool DosInCurrentFolder(const Text& name, Text* base) {
  char path[kPathMax], dir[kPathMax];
  if (!DosHostPath(name, path, sizeof path)) return false;
  const char* last = FolderOf(path, dir, sizeof dir);
  if (base) *base = Text(last);
  struct stat folder, current;
  if (stat(dir, &folder) != 0 || stat(".", &current) != 0) return false;
  return folder.st_dev == current.st_dev && folder.st_ino == current.st_ino;
}

bool DosFullPath(const Text& name, char* out, int out_size) {
  char path[kPathMax], resolved[PATH_MAX];
  if (name.empty() || !DosHostPath(name, path, sizeof path) || !realpath(path, resolved)) return false;
  if (static_cast<int>(std::strlen(resolved)) + 1 > out_size) return false;
  std::strcpy(out, resolved);
  return true;
}

bool DosIsFolder(const Text& name) { return DosNameKindOf(name) == kDosNameFolder; }

namespace {

// The endings' part of the idle wait: a signal that came while the door
// worked ends it before it sleeps, and one that cut a sleep short ends it
// at once.
int SignalWatch(pollfd* fds, int room, uint32_t* wait_ms) {
  DosPollSignals();
  return 0;
}

void SignalServe(const pollfd* fds, int count) { DosPollSignals(); }

}  // namespace

void DosInstallSignals() {
  IdleAddSource(IdleSource{SignalWatch, SignalServe});
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = OnTerminate;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = OnHangUp;
  sigaction(SIGHUP, &sa, nullptr);
  sa.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &sa, nullptr);
  sigaction(SIGXFSZ, &sa, nullptr);
}

void DosPollSignals() {
  int sig = PendingSignal;
  // A signal while the program is already ending (a handler that waits) lets
  // that ending finish: the handler itself must not be cut short.
  if (!sig || ExitChain.running) return;
  PendingSignal = 0;
  EndingSignal = sig;
  RunExitChain();
  FinishOutput();
  // The board sees the program end by the signal it sent.
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void DosAddExitHandler(DosExitHandler handler) {
  if (!ExitChain.atexit_hooked) {
    ExitChain.atexit_hooked = true;
    std::atexit(AtExitHook);
  }
  if (ExitChain.count < ExitChainRecord::kMax) ExitChain.handlers[ExitChain.count++] = handler;
}

bool DosEnding() { return ExitChain.running > 0; }

void DosRemoveExitHandler(DosExitHandler handler) {
  for (int i = ExitChain.count - 1; i >= 0; --i) {
    if (ExitChain.handlers[i] != handler) continue;
    for (int j = i; j + 1 < ExitChain.count; ++j) ExitChain.handlers[j] = ExitChain.handlers[j + 1];
    --ExitChain.count;
    return;
  }
}

void DosHalt(int code) {
  RunExitChain();
  if (ExitChain.halt_throws) throw DosHaltException{code};
  FinishOutput();
  // No static destructors: a line thread still running must not take the
  // exit code away.
  _exit(code & 0xFF);
}

// Standard error is the terminal the sysop's screen is drawn on: a line
// written there would show twice (and land over the screen).
static bool StderrIsSysopScreen() {
  int out = SysopTerminalOutputFd();
  struct stat console, err;
  if (out < 0 || fstat(out, &console) != 0 || fstat(2, &err) != 0) return false;
  return S_ISCHR(console.st_mode) && S_ISCHR(err.st_mode) && console.st_rdev == err.st_rdev;
}

// The line on the local screen and standard error, then to the hook.
static void ReportToSysop(const char* line, bool failure) {
  Text shown("\r\n");
  shown += line;
  shown += "\r\n";
  VideoWriteText(shown);
  if (!StderrIsSysopScreen()) DosWriteStandardError(Text(line));
  if (ReportHook) ReportHook(line, failure);
}

// A failure line the door's own code reports says what went wrong: the
// file failure it is about needs no second line from the run-time error.
void DosReportLine(const char* line) {
  FileFailureClear();
  ReportToSysop(line, true);
}

void DosReportNotice(const char* line) { ReportToSysop(line, false); }

void DosSetReportHook(DosReportHook hook) { ReportHook = hook; }

int DosEndingSignal() { return EndingSignal; }

void DosSetStdioMayBeCaller(bool may_be_caller) { StdioMayBeCaller = may_be_caller; }

// Standard error reaches the caller's screen: a terminal or a socket that
// is one of the caller's (a file or a pipe goes to a log, read in UTF-8).
static bool StderrIsCallerLine() {
  struct stat err;
  if (fstat(2, &err) != 0 || !(S_ISCHR(err.st_mode) || S_ISSOCK(err.st_mode))) return false;
  return SysopConsoleIsCallerTerminal(2, StdioMayBeCaller);
}

void DosWriteStandardError(const Text& line) {
  char out[Text::kMax * 3 + 2];
  int n = 0;
  // Bells before the text ring the sysop's terminal; a log and the
  // caller's line get the text alone.
  bool caller = StderrIsCallerLine();
  int text = 0;
  while (text < line.size() && line[text] == '\a') ++text;
  if (!caller && isatty(2)) text = 0;
  if (caller) {
    // The caller's terminal takes code page 437 and needs the carriage return.
    std::memcpy(out, line.c_str() + text, static_cast<size_t>(line.size() - text));
    n = line.size() - text;
    out[n++] = '\r';
  } else {
    n = Cp437ToUtf8(reinterpret_cast<const uint8_t*>(line.c_str()) + text, line.size() - text, out,
                    static_cast<int>(sizeof out) - 1, ControlsAs::kControls);
  }
  out[n++] = '\n';
  std::fflush(stderr);
  std::fwrite(out, 1, static_cast<size_t>(n), stderr);
  std::fflush(stderr);
}

const char* DosErrorText(int code) { return RunErrorText(code); }

void DosRunError(int code) {
  // The failure's own line is taken before anything else runs: writing the
  // report's lines to the log is file work too.
  char named[512];
  bool have_name = FileFailureLine(code, named, sizeof named);
  char line[80];
  std::snprintf(line, sizeof line, "Runtime error %d: %s.", code, RunErrorText(code));
  DosReportLine(line);
  if (have_name) DosReportLine(named);
  DosHalt(code);
}

void DosNoteFileProblem(const Text& name, int error, const char* reason) {
  char path[kPathMax];
  if (name.empty() || !DosHostPath(name, path, sizeof path)) std::snprintf(path, sizeof path, "%s", name.c_str());
  FileFailureNoteReason(error, path, reason);
}

void DosSetHaltThrows(bool throws) { ExitChain.halt_throws = throws; }

int DosGetDrive() { return 2; }

int DosProcessId() { return static_cast<int>(getpid()); }

int DosSetDrive(int drive) { return drive == 2 ? kDosOk : kDosInvalidDrive; }

int DosGetDir(Text& dir) {
  char cwd[kPathMax];
  if (!getcwd(cwd, sizeof cwd)) return ErrorFromErrno(errno, kDosPathNotFound);
  size_t n = std::strlen(cwd);
  if (n + 2 > static_cast<size_t>(Text::kMax)) return kDosPathNotFound;
  dir = "C:";
  for (size_t i = 0; i < n; ++i) dir.Push(cwd[i] == '/' ? '\\' : static_cast<uint8_t>(cwd[i]));
  return kDosOk;
}

int DosChDir(const Text& dir) {
  char path[kPathMax];
  if (dir.empty() || !DosHostPath(dir, path, sizeof path)) return kDosPathNotFound;
  FileFailureClear();
  if (chdir(path) < 0) {
    int err = errno;
    int error = err == EACCES ? kDosAccessDenied : kDosPathNotFound;
    FileFailureNote(error, path, err, kFileFailEnter);
    return error;
  }
  return kDosOk;
}

Text DosGetEnv(const char* name) {
  const char* v = std::getenv(name);
  if ((!v || !*v) && std::strcmp(name, "COMSPEC") == 0) v = std::getenv("SHELL");
  return v ? Text(v) : Text();
}

void DosSetEnv(const char* name, const Text& value) { setenv(name, value.c_str(), 1); }

bool DosFindAccount(const char* name, unsigned* uid, unsigned* gid) {
  // /etc/passwd read directly: the programs are linked static, and the
  // name service modules are not loaded for this.
  FILE* f = std::fopen("/etc/passwd", "re");
  if (!f || !name || !*name) {
    if (f) std::fclose(f);
    return false;
  }
  char row[1024];
  size_t n = std::strlen(name);
  bool found = false;
  while (!found && std::fgets(row, sizeof row, f)) {
    if (std::strncmp(row, name, n) != 0 || row[n] != ':') continue;
    // name:password:uid:gid:...
    char* p = std::strchr(row + n + 1, ':');
    if (!p) continue;
    char* end = nullptr;
    unsigned long u = std::strtoul(p + 1, &end, 10);
    if (end == p + 1 || *end != ':') continue;
    char* end2 = nullptr;
    unsigned long g = std::strtoul(end + 1, &end2, 10);
    if (end2 == end + 1 || *end2 != ':') continue;
    *uid = static_cast<unsigned>(u);
    *gid = static_cast<unsigned>(g);
    found = true;
  }
  std::fclose(f);
  return found;
}

void DosAccountName(unsigned uid, char* out, int out_size) {
  FileFailureAccountName(uid, out, static_cast<size_t>(out_size));
}

unsigned DosEffectiveUser() { return static_cast<unsigned>(geteuid()); }

int DosGiveFile(const char* host_path, unsigned uid, unsigned gid) {
  return lchown(host_path, uid, gid) == 0 ? 0 : errno;
}

bool DosProgramFolder(char* out, int out_size) {
  char self[kPathMax];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  self[n] = 0;
  char* slash = std::strrchr(self, '/');
  if (!slash) return false;
  *slash = 0;
  if (static_cast<int>(std::strlen(self)) + 1 > out_size) return false;
  std::strcpy(out, self);
  return true;
}

namespace {

// The keyboard signals a cooked terminal raises while a program runs on
// it; the door ignores them meanwhile, as a shell's caller does.
constexpr int kExecSignals[] = {SIGINT, SIGQUIT, SIGTSTP};

// Where the standard input, output and error of a program the door runs
// come from: the sysop's terminal, opened afresh by name in the child (a
// description of its own, blocking; made the child's controlling terminal
// when it is not the door's), or the console's descriptors as they are when
// they are no terminal; /dev/null for what is missing. Never the caller's
// line. Worked out before fork, so the child only makes system calls.
struct ExecHandles {
  char terminal[256] = {};  // empty: no terminal to open
  bool door_terminal = false;
  int input = -1;
  int output = -1;
};

// The handles for the program, from the sysop console as it stands.
ExecHandles ExecHandlesFromConsole() {
  ExecHandles handles;
  int out = SysopTerminalOutputFd();
  if (out >= 0 && isatty(out) && ttyname_r(out, handles.terminal, sizeof handles.terminal) == 0) {
    handles.door_terminal = tcgetsid(out) == getsid(0);
  } else {
    handles.terminal[0] = 0;
    if (out >= 0) {
      handles.input = SysopTerminalInputFd();
      handles.output = out;
    }
  }
  return handles;
}

// In the child before exec: descriptors 0-2 as the handles say, every other
// descriptor closed on exec.
void ExecChildStandardHandles(const ExecHandles& handles) {
  int wanted[3] = {handles.input, handles.output, handles.output};
  if (handles.terminal[0]) {
    if (!handles.door_terminal) setsid();
    int fd = open(handles.terminal, O_RDWR | (handles.door_terminal ? O_NOCTTY : 0));
    wanted[0] = wanted[1] = wanted[2] = fd;
  }
  int null_fd = open("/dev/null", O_RDWR);
  int high[3];
  for (int i = 0; i < 3; ++i) high[i] = fcntl(wanted[i] >= 0 ? wanted[i] : null_fd, F_DUPFD, 10);
  for (int i = 0; i < 3; ++i) {
    if (high[i] >= 0) dup2(high[i], i);
    else close(i);
  }
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 4096; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
}

// The foreground process group of the sysop's terminal when it is the
// door's controlling terminal, or -1.
pid_t ConsoleForeground() {
  int out = SysopTerminalOutputFd();
  if (out < 0 || !isatty(out) || tcgetsid(out) != getsid(0)) return -1;
  return tcgetpgrp(out);
}

// Gives the terminal's foreground back to the group that had it before the
// program ran (an interactive shell takes it and may fail to return it).
void ConsoleTakeForeground(pid_t foreground) {
  int out = SysopTerminalOutputFd();
  if (foreground < 0 || out < 0 || tcgetpgrp(out) == foreground) return;
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTTOU, &ignore, &old);
  tcsetpgrp(out, foreground);
  sigaction(SIGTTOU, &old, nullptr);
}

}  // namespace

int DosExec(const Text& program, const Text& arguments) {
  char path[kPathMax];
  if (program.empty()) return kDosFileNotFound;
  bool has_dir = program.Find('/') >= 0 || program.Find('\\') >= 0 || program.Find(':') >= 0;
  if (has_dir) {
    if (!DosHostPath(program, path, sizeof path)) return kDosPathNotFound;
  } else {
    std::memcpy(path, program.c_str(), static_cast<size_t>(program.size()) + 1);
  }
  // The argument text, split at blanks, as the program's arguments.
  char args[Text::kMax + 1];
  std::memcpy(args, arguments.c_str(), static_cast<size_t>(arguments.size()) + 1);
  char* argv[Text::kMax / 2 + 3];
  int argc = 0;
  argv[argc++] = path;
  for (char* p = args; *p;) {
    while (*p == ' ' || *p == '\t') *p++ = 0;
    if (!*p) break;
    argv[argc++] = p;
    while (*p && *p != ' ' && *p != '\t') ++p;
  }
  argv[argc] = nullptr;
  // A pipe closed by a successful exec tells the parent whether it started.
  int report[2];
  if (pipe2(report, O_CLOEXEC) < 0) return kDosTooManyOpenFiles;
  std::fflush(nullptr);
  // The door's own handlers are out of the way while the program runs: the
  // terminal's keyboard signals are ignored here, and the child starts with
  // the system's defaults.
  struct sigaction ignore = {}, saved[3] = {};
  ignore.sa_handler = SIG_IGN;
  for (int i = 0; i < 3; ++i) sigaction(kExecSignals[i], &ignore, &saved[i]);
  pid_t foreground = ConsoleForeground();
  ExecHandles handles = ExecHandlesFromConsole();
  // What the door has for the caller goes out first (the program may run
  // for long), and meanwhile the caller's bytes still arrive in the ring.
  IdleFlush();
  UartLeaveInputToHardware();
  pid_t pid = fork();
  if (pid < 0) {
    for (int i = 0; i < 3; ++i) sigaction(kExecSignals[i], &saved[i], nullptr);
    close(report[0]);
    close(report[1]);
    return 8;  // not enough memory
  }
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    signal(SIGTSTP, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    ExecChildStandardHandles(handles);
    if (has_dir) execv(path, argv);
    else execvp(path, argv);
    int err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int child_err = 0;
  ssize_t r;
  do {
    r = read(report[0], &child_err, sizeof child_err);
  } while (r < 0 && errno == EINTR);
  close(report[0]);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ConsoleTakeForeground(foreground);
  for (int i = 0; i < 3; ++i) sigaction(kExecSignals[i], &saved[i], nullptr);
  if (r == static_cast<ssize_t>(sizeof child_err)) {
    if (child_err == ENOENT) return kDosFileNotFound;
    return ErrorFromErrno(child_err, kDosAccessDenied);
  }
  return kDosOk;
}
