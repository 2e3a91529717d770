// Fuzz target for the door configuration file and the hand-over to the drop
// file it names.
//
// Input: byte 0 chooses the command line (bit 0: "/L" as parameter 2, a
// local logon with a name typed after two empty answers; bit 1: no
// parameter at all). Then the configuration file up to the first NUL byte,
// in which every "@" stands for the target's work folder (so that line 2 can
// name the folder where the drop files are); after the NUL, the bytes that
// are written as every drop file and as USERS. The reading must come back,
// either with a name (local) or a drop directory that ends in a separator,
// or with a message of the door's own ("■ " first). Line 2 may name the
// drop file itself ("@/door.sys").
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "door/config.h"
#include "door/session.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/sysop_console.h"
#include "platform/video.h"

namespace {

constexpr const char* kDropNames[] = {"door.sys",   "dorinfo1.def", "callinfo.bbs", "sfdoors.dat",
                                      "CHAIN.TXT",  "TRIBBS.SYS",   "pcboard.sys",  "USERS"};

char WorkDir[64];
std::string ConfigPath;

void RemoveWorkDir() {
  for (const char* name : kDropNames) unlink((std::string(WorkDir) + "/" + name).c_str());
  unlink(ConfigPath.c_str());
  rmdir(WorkDir);
}

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "config_fuzz: %s\n", what);
  std::abort();
}

void WriteFile(const std::string& path, const void* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Finding("cannot write the input");
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) Finding("short write");
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::strcpy(WorkDir, "/tmp/config_fuzz.XXXXXX");
  if (!mkdtemp(WorkDir)) Finding("no work folder");
  ConfigPath = std::string(WorkDir) + "/DOOR.CFG";
  std::atexit(RemoveWorkDir);
  int null_fd = open("/dev/null", O_WRONLY);
  SysopConsoleAttach(-1, null_fd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool local = (data[0] & 1) != 0;
  bool no_parameter = (data[0] & 2) != 0;
  const uint8_t* rest = data + 1;
  size_t rest_size = size - 1;
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(rest, 0, rest_size));
  size_t config_size = nul ? static_cast<size_t>(nul - rest) : rest_size;

  std::string config;
  for (size_t i = 0; i < config_size; ++i) {
    if (rest[i] == '@') {
      config += WorkDir;
    } else {
      config += static_cast<char>(rest[i]);
    }
  }
  WriteFile(ConfigPath, config.data(), config.size());
  const uint8_t* drop = nul ? nul + 1 : rest + rest_size;
  size_t drop_size = static_cast<size_t>(rest + rest_size - drop);
  for (const char* name : kDropNames) WriteFile(std::string(WorkDir) + "/" + name, drop, drop_size);

  static char program[] = "casino";
  static char local_flag[] = "/L";
  char* argv[4] = {program, ConfigPath.data(), local ? local_flag : nullptr, nullptr};
  int argc = no_parameter ? 1 : (local ? 3 : 2);
  DoorSetCommandLine(argc, argv);
  DoorSessionReset();
  VideoReset();
  KeyboardClear();
  if (local) KeyboardInjectText("\r\rPat\r");
  DoorReadResult result = ReadDoorConfig();
  if (!result.ok) {
    if (result.message.size() < 2 || result.message[0] != 0xFE || result.message[1] != ' ')
      Finding("a failure without the door's message");
    return 0;
  }
  if (no_parameter) Finding("no parameter and no failure");
  if (local) {
    if (!(DoorSession.UserName == "Pat")) Finding("the local logon did not take the typed name");
  } else {
    uint8_t last = DoorSession.DropPath.Last();
    // A directory of 255 characters has no room left for its separator; a
    // drop file named bare is in the current directory, the empty one.
    if (!DoorSession.DropPath.empty() && last != '\\' && last != '/' && last != ':' &&
        DoorSession.DropPath.size() < Text::kMax)
      Finding("the drop directory does not end in a separator");
  }
  return 0;
}
