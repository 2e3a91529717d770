// Owners of files and the program's own account.
#include "platform/owners.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/dos.h"

namespace {

constexpr int kPathMax = 4096;

// The host path of a name, or false.
bool HostPath(const Text& name, char* out) {
  // An empty name stands for the current directory, so it skips the DosHostPath lookup.
  if (name.empty()) {
    std::strcpy(out, ".");
    return true;
  }
  return DosHostPath(name, out, kPathMax);
}

}  // namespace

DosOwner DosOwnerOf(const Text& name) {
  DosOwner owner;
  char path[kPathMax];
  struct stat st;
  // Any lstat failure, such as a parent folder that may not be searched, also leaves found false
  // with the other defaults.
  if (!HostPath(name, path) || lstat(path, &st) != 0) return owner;
  owner.found = true;
  owner.uid = st.st_uid;
  // The mask drops the file type bits: 0100644 becomes 0644.
  owner.mode = static_cast<int>(st.st_mode & 07777);
  owner.folder = S_ISDIR(st.st_mode);
  return owner;
}

uint32_t DosRunningUid() { return geteuid(); }

Text DosAccountName(uint32_t uid) {
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  // An unknown uid can return 0 with found left null, so both are tested; errors also fall through
  // to the number.
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    return Text(found->pw_name);
  char text[32];
  std::snprintf(text, sizeof text, "uid %u", uid);
  return Text(text);
}

void DosForEachName(const Text& folder, void (*visit)(const Text& name, void* context), void* context) {
  char path[kPathMax];
  if (!HostPath(folder, path)) return;
  DIR* dir = opendir(path);
  // A folder that cannot be opened looks like an empty one to the caller.
  if (!dir) return;
  while (struct dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // The Text is a temporary, so visit must not keep a reference to it.
    visit(Text(entry->d_name), context);
  }
  closedir(dir);
}
