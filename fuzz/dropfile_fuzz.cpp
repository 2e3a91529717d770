// Fuzz target for the drop-file readers: arbitrary bytes as each BBS's
// drop file.
//
// Input: byte 0 chooses the reader (low 3 bits, 0-7: DOOR.SYS, DORINFO1.DEF,
// CALLINFO.BBS, SFDOORS.DAT, CHAIN.TXT, TRIBBS.SYS, PCBOARD.SYS, DOOR32.SYS) and the spelling of the file's name on disk (bit 3: small letters).
// For PCBOARD.SYS byte 1 is the length of PCBOARD.SYS, which follows, and
// the rest is USERS; for the others the rest is the file. The reader must
// come back, with the fields or with a message of the door's own ("■ "
// first); the texts a line-oriented reader stores never hold a line end or
// a Ctrl-Z; the time limit is never negative.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/dropfiles.h"
#include "door/session.h"
#include "platform/dos.h"
#include "platform/sysop_console.h"
#include "platform/video.h"

namespace {

// One BBS type and the name of its file.
struct ReaderEntry {
  const char* type;
  const char* file;
};

constexpr ReaderEntry kReaders[] = {
    {"GAP", "DOOR.SYS"},   {"RBBS", "DORINFO1.DEF"}, {"WC", "CALLINFO.BBS"}, {"SF", "SFDOORS.DAT"},
    {"WWIV", "CHAIN.TXT"}, {"TRIBBS", "TRIBBS.SYS"}, {"PCB", "PCBOARD.SYS"}, {"DOOR32", "DOOR32.SYS"},
};
constexpr int kPcboard = 6;

// The folder the target works in, made once; the current directory stays,
// so that the fuzzer's corpus and findings are where it was started.
char WorkDir[64];

// Host path of a file of the work folder, in capitals or small letters.
void PathOf(const char* file, bool lower, char* out, size_t size) {
  std::snprintf(out, size, "%s/%s", WorkDir, file);
  if (lower)
    for (char* p = out + std::strlen(WorkDir) + 1; *p; ++p) *p = static_cast<char>(std::tolower(*p));
}

// Removes every file the target may have written, and at the end the folder.
void ClearWorkDir() {
  char path[128];
  for (const ReaderEntry& e : kReaders)
    for (bool lower : {false, true}) {
      PathOf(e.file, lower, path, sizeof path);
      unlink(path);
    }
  for (bool lower : {false, true}) {
    PathOf("USERS", lower, path, sizeof path);
    unlink(path);
  }
}

void RemoveWorkDir() {
  ClearWorkDir();
  rmdir(WorkDir);
}

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "dropfile_fuzz: %s\n", what);
  std::abort();
}

void WriteFile(const char* file, bool lower, const uint8_t* data, size_t size) {
  char path[128];
  PathOf(file, lower, path, sizeof path);
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Finding("cannot write the input");
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) Finding("short write");
  close(fd);
}

// A text a line reader stored holds no line end and no Ctrl-Z.
void CheckLineText(const Text& text) {
  for (int i = 0; i < text.size(); ++i)
    if (text[i] == 13 || text[i] == 10 || text[i] == 26) Finding("a line end inside a stored text");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::strcpy(WorkDir, "/tmp/dropfile_fuzz.XXXXXX");
  if (!mkdtemp(WorkDir)) Finding("no work folder");
  std::atexit(RemoveWorkDir);
  // A console that shows nowhere: the failure messages stay off standard
  // error, which is the fuzzer's.
  int null_fd = open("/dev/null", O_WRONLY);
  SysopConsoleAttach(-1, null_fd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int choice = data[0] & 7;
  bool lower = (data[0] & 8) != 0;
  const ReaderEntry& entry = kReaders[choice];
  ClearWorkDir();
  if (choice == kPcboard) {
    if (size < 2) return 0;
    size_t sys_size = data[1];
    if (2 + sys_size > size) sys_size = size - 2;
    WriteFile(entry.file, lower, data + 2, sys_size);
    WriteFile("USERS", lower, data + 2 + sys_size, size - 2 - sys_size);
  } else {
    WriteFile(entry.file, lower, data + 1, size - 1);
  }

  DoorSessionReset();
  VideoReset();
  DropFileRequest request;
  request.type = BbsTypeOfKeyword(entry.type);
  request.location = Text(WorkDir) + "/";
  DropFileResult result = ReadDropFile(request, DoorSession);
  if (!result.ok) {
    if (result.message.size() < 2 || result.message[0] != 0xFE || result.message[1] != ' ')
      Finding("a failure without the door's message");
    return 0;
  }
  if (!result.message.empty()) Finding("a message with a reading that went well");
  if (DoorSession.TimeLimit < 0) Finding("a negative time limit");
  if (choice != kPcboard) {
    CheckLineText(DoorSession.UserName);
    CheckLineText(DoorSession.Alias);
    CheckLineText(DoorSession.Location);
    CheckLineText(DoorSession.Phone);
  }
  return 0;
}
