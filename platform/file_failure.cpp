// The reasons of failed file operations, for the run-time error report.
#include "platform/file_failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kLineMax = 512;

// Formats into out, cutting what does not fit (paths can be long; the
// line stays a line).
void Put(char* out, size_t out_size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(out, out_size, format, args);
  va_end(args);
}

struct FailureRecord {
  bool set = false;
  int error = 0;
  char line[kLineMax] = {};
};
FailureRecord Failure;

// The name of an id in a file of "name:x:id:..." lines (/etc/passwd,
// /etc/group), read directly: the door is linked static, and the system's
// name service modules are not loaded for this.
bool NameInTable(const char* table, unsigned id, char* out, size_t out_size) {
  FILE* f = std::fopen(table, "re");
  if (!f) return false;
  char row[1024];
  bool found = false;
  while (!found && std::fgets(row, sizeof row, f)) {
    char* first = std::strchr(row, ':');
    if (!first) continue;
    char* second = std::strchr(first + 1, ':');
    if (!second) continue;
    char* end = nullptr;
    unsigned long value = std::strtoul(second + 1, &end, 10);
    if (end == second + 1 || *end != ':' || value != id) continue;
    *first = 0;
    Put(out, out_size, "%s", row);
    found = true;
  }
  std::fclose(f);
  return found;
}

void GroupName(unsigned gid, char* out, size_t out_size) {
  if (!NameInTable("/etc/group", gid, out, out_size)) Put(out, out_size, "gid %u", gid);
}

// "owner root, mode 0600", with the group where it is granted more than
// everyone else (then it may be what lets the door in).
void Ownership(const struct stat& st, char* out, size_t out_size) {
  char owner[64], group[64];
  FileFailureAccountName(st.st_uid, owner, sizeof owner);
  unsigned mode = static_cast<unsigned>(st.st_mode) & 07777;
  if (((mode >> 3) & 07 & ~mode) != 0) {
    GroupName(st.st_gid, group, sizeof group);
    Put(out, out_size, "owner %s, group %s, mode %04o", owner, group, mode);
  } else {
    Put(out, out_size, "owner %s, mode %04o", owner, mode);
  }
}

void Runner(char* out, size_t out_size) {
  char me[64];
  FileFailureAccountName(static_cast<unsigned>(geteuid()), me, sizeof me);
  Put(out, out_size, "this door runs as %s", me);
}

// The folder of a path, absolute where it can be resolved.
void FolderOfPath(const char* path, char* out, size_t out_size) {
  char dir[PATH_MAX];
  Put(dir, sizeof dir, "%s", path);
  char* slash = std::strrchr(dir, '/');
  if (!slash)
    Put(dir, sizeof dir, ".");
  else if (slash == dir)
    dir[1] = 0;
  else
    *slash = 0;
  char resolved[PATH_MAX];
  Put(out, out_size, "%s", realpath(dir, resolved) ? resolved : dir);
}

// What an errno means, in the words of these messages.
const char* ErrnoWords(int err) {
  switch (err) {
    case ENOENT: return "no such file";
    case EACCES:
    case EPERM: return "permission denied";
    case EROFS: return "the file system is read-only";
    case ENOSPC: return "no space left on the disk";
    case EDQUOT: return "the disk quota is used up";
    case EFBIG: return "larger than the file-size limit allows";
    case EIO: return "input/output error";
    case ENOTDIR: return "a part of the path is not a folder";
    case ENAMETOOLONG: return "the name is too long";
    case ELOOP: return "a symbolic link, which the door does not follow";
    case EISDIR: return "a folder, not a plain file";
    case EMFILE:
    case ENFILE: return "too many open files";
    default: return nullptr;
  }
}

// The kind of thing at the path, when it is no plain file.
const char* WhatIsThere(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  return "no plain file";
}

// A permission failure: the file's own rights when it is there, else the
// folder's: the file could not be made there (it is missing), or the
// folder could not be searched (the file cannot even be looked at).
void PermissionLine(const char* path, char* out, size_t out_size) {
  char who[96], owner[160];
  Runner(who, sizeof who);
  struct stat st;
  if (lstat(path, &st) == 0) {
    Ownership(st, owner, sizeof owner);
    Put(out, out_size, "%s: permission denied (%s; %s)", path, owner, who);
    return;
  }
  bool missing = errno == ENOENT;
  char folder[PATH_MAX];
  FolderOfPath(path, folder, sizeof folder);
  struct stat dir;
  if (stat(folder, &dir) == 0) {
    Ownership(dir, owner, sizeof owner);
    Put(out, out_size, "%s: cannot be %s in %s: permission denied (folder %s; %s)", path,
                  missing ? "made" : "reached", folder, owner, who);
  } else {
    Put(out, out_size, "%s: permission denied on the way to %s (%s)", path, folder, who);
  }
}

// The folder a replacement is made in does not let this account write.
void ReplaceLine(const char* path, char* out, size_t out_size) {
  char folder[PATH_MAX], who[96], owner[160];
  FolderOfPath(path, folder, sizeof folder);
  Runner(who, sizeof who);
  struct stat dir;
  if (stat(folder, &dir) != 0) {
    Put(out, out_size, "%s: cannot be replaced: permission denied (%s)", path, who);
    return;
  }
  Ownership(dir, owner, sizeof owner);
  Put(out, out_size, "%s: cannot be replaced: %s is not writable (folder %s; %s)", path, folder, owner,
                who);
}

}  // namespace

void FileFailureAccountName(unsigned uid, char* out, size_t out_size) {
  if (!NameInTable("/etc/passwd", uid, out, out_size)) Put(out, out_size, "uid %u", uid);
}

void FileFailureClear() { Failure.set = false; }

void FileFailureNote(int error, const char* path, int err, FileFailureKind kind) {
  Failure.set = true;
  Failure.error = error;
  char* out = Failure.line;
  size_t n = sizeof Failure.line;
  struct stat st;
  switch (kind) {
    case kFileFailNotRegular:
      Put(out, n, "%s: %s, not a plain file", path, lstat(path, &st) == 0 ? WhatIsThere(st) : "no plain file");
      return;
    case kFileFailLink:
      Put(out, n, "%s: %s", path, ErrnoWords(ELOOP));
      return;
    case kFileFailEnter:
      if (err == EACCES || err == EPERM) {
        char who[96], owner[160];
        Runner(who, sizeof who);
        if (stat(path, &st) == 0) {
          Ownership(st, owner, sizeof owner);
          Put(out, n, "%s: the folder cannot be entered: permission denied (%s; %s)", path, owner, who);
          return;
        }
      }
      Put(out, n, "%s: the folder cannot be entered: %s", path,
                    err == ENOENT ? "no such folder" : ErrnoWords(err) ? ErrnoWords(err) : std::strerror(err));
      return;
    default:
      break;
  }
  if (err == EACCES || err == EPERM) {
    if (kind == kFileFailReplace)
      ReplaceLine(path, out, n);
    else
      PermissionLine(path, out, n);
    return;
  }
  if (err == ENOENT && kind == kFileFailOpen) {
    char folder[PATH_MAX];
    FolderOfPath(path, folder, sizeof folder);
    struct stat dir;
    if (stat(folder, &dir) != 0)
      Put(out, n, "%s: no such folder %s", path, folder);
    else
      Put(out, n, "%s: no such file", path);
    return;
  }
  const char* doing = kind == kFileFailRead ? "cannot be read: " : kind == kFileFailWrite ? "cannot be written: "
                      : kind == kFileFailReplace ? "cannot be replaced: " : "";
  const char* words = ErrnoWords(err);
  Put(out, n, "%s: %s%s", path, doing, words ? words : std::strerror(err));
}

void FileFailureNoteDescriptor(int error, int fd, int err, FileFailureKind kind) {
  char link[64], path[PATH_MAX];
  Put(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t got = readlink(link, path, sizeof path - 1);
  if (got <= 0) Put(path, sizeof path, "descriptor %d", fd);
  else path[got] = 0;
  FileFailureNote(error, path, err, kind);
}

void FileFailureNoteReason(int error, const char* path, const char* reason) {
  Failure.set = true;
  Failure.error = error;
  Put(Failure.line, sizeof Failure.line, "%s: %s", path, reason);
}

bool FileFailureLine(int error, char* out, size_t out_size) {
  if (!Failure.set || Failure.error != error) return false;
  Put(out, out_size, "%s", Failure.line);
  return true;
}
