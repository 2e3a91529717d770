// Fuzz target for a whole visit: the caller's byte stream, with its timing,
// into the real door start-up and the casino's flow, in-process, over the
// in-memory caller line on COM1 and the manual clock, with dice from a seed
// taken from the input. Every ending (farewell, hang-up, time limit,
// inactivity, bankruptcy) throws DosHaltException here, so the process
// lives on to the next input.
//
// Input:
//   byte 0   bit 0: after the last record the caller hangs up (else it
//                   stays silent, so the inactivity limit ends the visit)
//            bits 1-2: the caller in the ledger: 0 new, 1 with $1000,
//                   2 bankrupt at -$60, 3 with $100
//            bits 3-4: time limit 30, 1, 0 or 5 minutes
//            bit 5: every other row of the ledger is taken
//            bit 6: no ledger file yet
//            bit 7: the caller's terminal speaks UTF-8 (DOOR_CHARSET=utf-8:
//                   every byte it sends goes through the UTF-8 key reader)
//   then records, each: a delay (in 50 ms steps after the previous record),
//   a length n and n bytes that the caller sends then (the last record may
//   be cut short). The terminal's answers to the probes are bytes like any.
//
// Checked after every visit: it ended with exit code 0, in time (the time
// limit and the inactivity limit hold whatever the caller sends); the
// ledger file is 2500 bytes, every row but the caller's is as it was, the
// caller is in it at most once and with the balance the visit ended with.
//
// Run it from any folder with absolute corpus paths, for instance:
//   build-fuzz/visit_fuzz -rss_limit_mb=1024 -max_total_time=3600 \
//       "$PWD/fuzz/corpus/visit"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "casino/flow.h"
#include "casino/ledger.h"
#include "casino/opening.h"
#include "console/ansi.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/serial.h"
#include "door/config.h"
#include "door/session.h"
#include "door/startup.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/random.h"
#include "platform/sysop_console.h"
#include "platform/uart.h"
#include "platform/video.h"

namespace {

// The door folder of every visit, and the folder the fuzzer was started in.
char WorkDir[64];
char StartDir[4096];

// The caller's name in the drop file, and as the ledger stores it.
constexpr const char* kCallerName = "Fuzz Caller";
constexpr const char* kStoredName = "FUZZ CALLER";

// What the caller still has to send: the records not yet due.
struct CallerScript {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t next = 0;         // offset of the next record
  uint64_t due_ms = 0;     // when the next record is sent
  bool hang_up = false;    // hang up after the last record
  bool hung_up = false;
  uint64_t last_ms = 0;    // when the last record was sent
  bool done = false;       // every record sent
};
CallerScript Script;

// VISIT_FUZZ_SHOW set: what the caller received is written to standard
// output at the end of each visit (to look at a finding or a seed).
bool Show = false;
std::string Shown;

// The longest a visit may last after the caller's last byte: an XOFF hold
// (three minutes), then a key wait's inactivity limit (three minute marks
// of more than 60 seconds) and its one-second pause, with room to spare.
constexpr uint64_t kEndWithinMs = (180 + 3 * 61 + 1 + 30) * 1000ULL;

// Stops the run with a finding.
[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "visit_fuzz: %s\n", what);
  std::abort();
}

// The delay before the record at offset at, in milliseconds.
uint64_t DelayOf(size_t at) { return at < Script.size ? Script.data[at] * 50ULL : 0; }

// The manual clock moved on: the records that are due go on the line, the
// door's output is taken off it, and a door that outlives its limits is a
// finding.
void OnClockAdvance(uint64_t now_ms) {
  while (!Script.done && now_ms >= Script.due_ms) {
    size_t at = Script.next;
    if (at + 1 >= Script.size) {
      Script.done = true;
      break;
    }
    size_t n = Script.data[at + 1];
    size_t avail = Script.size - (at + 2);
    if (n > avail) n = avail;
    if (n > 0) MemoryLineFeed(1, Script.data + at + 2, static_cast<int>(n));
    Script.last_ms = now_ms;
    Script.next = at + 2 + n;
    Script.due_ms = now_ms + DelayOf(Script.next);
  }
  if (Script.done && Script.hang_up && !Script.hung_up) {
    Script.hung_up = true;
    MemoryLineHangUp(1);
  }
  std::string sent = MemoryLineTake(1);
  if (Show) Shown += sent;
  if (Script.done && now_ms > Script.last_ms + kEndWithinMs) Finding("the door outlived its limits");
}

// Writes a file of the work folder.
void WriteFile(const char* name, const void* bytes, size_t n) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Finding("cannot write a file of the door folder");
  if (n && write(fd, bytes, n) != static_cast<ssize_t>(n)) Finding("short write");
  close(fd);
}

// The bytes of a file, at most cap (cap + 1 when longer); -1 when missing.
int ReadFile(const char* name, uint8_t* out, int cap) {
  int fd = open(name, O_RDONLY);
  if (fd < 0) return -1;
  int total = 0;
  ssize_t got;
  while (total < cap && (got = read(fd, out + total, static_cast<size_t>(cap - total))) > 0)
    total += static_cast<int>(got);
  uint8_t extra;
  if (total == cap && read(fd, &extra, 1) == 1) total = cap + 1;
  close(fd);
  return total;
}

// One stored row: the name, blank-free, and the balance.
void PutRow(uint8_t* file, int row, const char* name, int32_t balance) {
  uint8_t* p = file + 25 * (row - 1);
  size_t n = std::strlen(name);
  std::memset(p, 0, 25);
  p[0] = static_cast<uint8_t>(n);
  std::memcpy(p + 1, name, n);
  uint32_t b = static_cast<uint32_t>(balance);
  for (int i = 0; i < 4; ++i) p[21 + i] = static_cast<uint8_t>(b >> (8 * i));
}

// Copies a display file or page from the source tree's data/ folder, when
// it is there (a missing display file is simply not shown).
void CopyDataFile(const char* data_dir, const char* name) {
  std::string from = std::string(data_dir) + "/" + name;
  int in = open(from.c_str(), O_RDONLY);
  if (in < 0) return;
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = read(in, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  close(in);
  std::string to = std::string(WorkDir) + "/" + name;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) Finding("cannot copy a display file");
  if (write(out, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) Finding("short copy");
  close(out);
}

// Removes the work folder at the end of the run.
void RemoveWorkDir() {
  std::string command = std::string("rm -rf '") + WorkDir + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "visit_fuzz: %s stays\n", WorkDir);
}

// A hash of the input for the dice seed.
uint64_t Fnv(const uint8_t* data, size_t size) {
  uint64_t h = 1469598103934665603ULL;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ULL;
  return h;
}

// The program's command line: "casino DOOR.CFG".
char Arg0[] = "casino";
char Arg1[] = "DOOR.CFG";
char* Argv[] = {Arg0, Arg1, nullptr};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!getcwd(StartDir, sizeof StartDir)) Finding("no current folder");
  std::strcpy(WorkDir, "/tmp/visit_fuzz.XXXXXX");
  if (!mkdtemp(WorkDir)) Finding("no work folder");
  std::atexit(RemoveWorkDir);
  // The source tree's data/ beside this file's folder.
  std::string here = __FILE__;
  std::string data_dir = here.substr(0, here.rfind('/')) + "/../data";
  for (const char* name : {"DRUVO1.ANS", "DRUVO1.RIP", "DRUVO2.ANS", "DRUVO2.RIP", "QX02.ANS",
                           "QX02.RIP", "MINS.ANS", "MINS.RIP", "INSL.TXT", "INS1.TXT", "INS2.TXT",
                           "INS3.TXT", "INS4.TXT", "INS5.TXT", "INS6.TXT"})
    CopyDataFile(data_dir.c_str(), name);
  // The instructions' first page must be there: without it "I" ends the
  // visit with a run-time error, as it should, but that is no finding.
  std::string first_page = std::string(WorkDir) + "/INSL.TXT";
  struct stat st;
  if (stat(first_page.c_str(), &st) != 0) {
    int fd = open(first_page.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      const char page[] = "The first page.\r\n";
      if (write(fd, page, sizeof page - 1) < 0) Finding("no first page");
      close(fd);
    }
  }
  setenv("DOOR_CONSOLE", "none", 1);
  for (const char* name : {"DOOR_COM1", "DOOR_COM2", "DOOR_COM3", "DOOR_COM4"}) unsetenv(name);
  DosSetHaltThrows(true);
  Show = std::getenv("VISIT_FUZZ_SHOW") != nullptr;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t flags = data[0];
  if (chdir(WorkDir) != 0) Finding("cannot enter the work folder");

  // The door folder as the board leaves it.
  static constexpr int16_t kTimeLimits[4] = {30, 1, 0, 5};
  int16_t time_limit = kTimeLimits[(flags >> 3) & 3];
  const char config[] = "GAP\r\n.\\\r\nDruvo's Casino\r\nfuzz\r\n0\r\n";
  WriteFile("DOOR.CFG", config, sizeof config - 1);
  std::string door_sys = "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\n";
  door_sys += std::string(kCallerName) + "\r\nOslo\r\n\r\n\r\n\r\n20\r\n\r\n\r\n\r\n";
  door_sys += std::to_string(time_limit) + "\r\nGR\r\n";
  WriteFile("DOOR.SYS", door_sys.data(), door_sys.size());
  static constexpr int32_t kStored[4] = {0, 1000, -60, 100};
  int stored_kind = (flags >> 1) & 3;
  bool full = (flags & 0x20) != 0;
  bool no_file = (flags & 0x40) != 0;
  bool utf8 = (flags & 0x80) != 0;
  uint8_t before[2500];
  for (int r = 1; r <= 100; ++r) PutRow(before, r, "none", 0);
  int caller_row = 0;
  if (stored_kind != 0) {
    caller_row = 37;
    PutRow(before, caller_row, kStoredName, kStored[stored_kind]);
  }
  if (full)
    for (int r = 1; r <= 100; ++r)
      if (r != caller_row) {
        char name[24];
        std::snprintf(name, sizeof name, "PLAYER %d", r);
        PutRow(before, r, name, 500 + r);
      }
  unlink("GAMEDAT.MAP.LCK");
  if (no_file && stored_kind == 0 && !full)
    unlink("GAMEDAT.MAP");
  else
    WriteFile("GAMEDAT.MAP", before, sizeof before);

  // The PC at power-on, the caller's line in memory, the manual clock.
  DoorSessionReset();
  VideoReset();
  KeyboardClear();
  SysopConsoleReset();
  LocalAnsiReset();
  DoorOutputReset();
  InChat = false;
  ComReset();
  UartReset();
  std::string error;
  UartAttachLinesFromEnvironment(&error);
  UartSetCharsetSetting(utf8 ? CallerCharset::kUtf8 : CallerCharset::kCp437);
  UartAttachMemoryLine(1);
  DoorSession.RipOn = false;
  LedgerForget();
  PlayerLedger = PlayerLedgerTable();
  CasinoVisit = CasinoVisitRecord();
  RandomClearForced();
  RandomSetFixedSeed(true, Fnv(data, size));
  Script = CallerScript();
  Script.data = data + 1;
  Script.size = size - 1;
  Script.hang_up = (flags & 1) != 0;
  Script.due_ms = DelayOf(0);
  ClockSetManual(true);
  ClockSetTimeOfDay(12, 0, 0);
  ClockSetAdvanceHook(OnClockAdvance);
  DoorSetCommandLine(2, Argv);

  int code = -1;
  try {
    DoorStartup();
    CasinoRun();
    DosHalt(0);
  } catch (const DosHaltException& halt) {
    code = halt.code;
  }
  ClockSetAdvanceHook(nullptr);
  if (Show) {
    Shown += MemoryLineTake(1);
    std::printf("%s\n--- exit code %d after %llu ms\n", Shown.c_str(), code,
                static_cast<unsigned long long>(ClockMilliseconds()));
    Shown.clear();
  }
  ClockSetManual(false);
  if (code != 0) Finding("the visit did not end with exit code 0");

  // The ledger: 2500 bytes, the other rows as they were, the caller at most
  // once and with the balance the visit ended with.
  uint8_t after[2501];
  int n = ReadFile("GAMEDAT.MAP", after, 2500);
  if (n >= 0) {
    if (n != 2500) Finding("the ledger is not 2500 bytes");
    int row = 0;
    for (int r = 1; r <= 100; ++r) {
      const uint8_t* p = after + 25 * (r - 1);
      bool caller = p[0] == std::strlen(kStoredName) && std::memcmp(p + 1, kStoredName, p[0]) == 0;
      if (caller) {
        if (row != 0) Finding("the caller is in the ledger twice");
        row = r;
        continue;
      }
      if (std::memcmp(p, before + 25 * (r - 1), 25) != 0) Finding("another player's row changed");
    }
    if (caller_row != 0 && row != caller_row) Finding("a known caller moved");
    if (full && caller_row == 0 && row != 0) Finding("enrolled into a full ledger");
    if (row != 0 && CasinoVisit.CurrentRow == row) {
      const uint8_t* p = after + 25 * (row - 1);
      int32_t balance = static_cast<int32_t>(p[21] | (p[22] << 8) | (p[23] << 16) |
                                             (static_cast<uint32_t>(p[24]) << 24));
      if (balance != PlayerLedger.Rows[row].Balance) Finding("the ledger lost the visit's balance");
    }
  } else if (!no_file || stored_kind != 0 || full) {
    Finding("the ledger file went away");
  }
  if (chdir(StartDir) != 0) Finding("cannot go back to the start folder");
  return 0;
}
