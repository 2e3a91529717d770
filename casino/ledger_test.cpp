// The player ledger: GAMEDAT.MAP byte for byte, the lookups, the run-time
// error on a bad file, and the writes that are safe among the door's
// processes on several nodes (lock, re-read, own row only, atomic replace).
#include "casino/ledger.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/dos.h"
#include "table/dice.h"
#include "tests/model_reset.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Text kFile = "GAMEDAT.MAP";

// The 25 stored bytes of a row: length, the 20 name bytes as given (shorter
// is padded with zeros), balance least significant byte first.
Bytes Row(const std::string& name_bytes, uint8_t length, int32_t balance) {
  Bytes r(25, 0);
  r[0] = length;
  for (size_t i = 0; i < name_bytes.size() && i < 20; ++i) r[1 + i] = static_cast<uint8_t>(name_bytes[i]);
  uint32_t b = static_cast<uint32_t>(balance);
  for (int i = 0; i < 4; ++i) r[21 + i] = static_cast<uint8_t>(b >> (8 * i));
  return r;
}

// A free row as a fresh file holds it.
Bytes FreeRow() { return Row("none", 4, 0); }

// A whole file of free rows (a new ledger's 100 unless told).
Bytes FreshFile(int rows = 100) {
  Bytes f;
  for (int i = 0; i < rows; ++i) {
    Bytes r = FreeRow();
    f.insert(f.end(), r.begin(), r.end());
  }
  return f;
}

// One byte string after another.
Bytes Joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Puts a row's bytes into a file image (rows numbered from 1).
void SetRow(Bytes& file, int row, const Bytes& r) {
  std::copy(r.begin(), r.end(), file.begin() + 25 * (row - 1));
}
Bytes GetRow(const Bytes& file, int row) {
  return Bytes(file.begin() + 25 * (row - 1), file.begin() + 25 * row);
}

Bytes ReadHost(const char* path) {
  Bytes b;
  int fd = open(path, O_RDONLY);
  if (fd < 0) return b;
  uint8_t buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) b.insert(b.end(), buf, buf + n);
  close(fd);
  return b;
}

void WriteHost(const char* path, const Bytes& b) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
  close(fd);
}

// Hex of a byte string, for readable failures.
std::string Hex(const Bytes& b) {
  std::string s;
  char h[4];
  for (uint8_t c : b) {
    std::snprintf(h, sizeof h, "%02X ", c);
    s += h;
  }
  return s;
}

// What a child process did.
struct ChildResult {
  int status = 0;
  std::string err;
  int Code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

// Runs body in a forked child with stderr captured; returning from body is
// the program's normal end. parent, when given, runs first in the parent
// with the child's id.
ChildResult RunChild(const std::function<void()>& body, const std::function<void(pid_t)>& parent = {}) {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    dup2(p[1], 2);
    close(p[1]);
    body();
    std::exit(0);
  }
  close(p[1]);
  if (parent) parent(pid);
  ChildResult r;
  char buf[512];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) r.err.append(buf, static_cast<size_t>(n));
  close(p[0]);
  waitpid(pid, &r.status, 0);
  return r;
}

// The door's shutdown stand-in: shows that the termination chain ran.
void ShutdownTrace() { (void)!write(2, "[shutdown]", 10); }

// Each test runs in a fresh folder, with a process that has not yet seen
// any ledger file.
class Ledger : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(old_dir_, sizeof old_dir_), nullptr);
    std::strcpy(dir_, "/tmp/ledger_test.XXXXXX");
    ASSERT_NE(mkdtemp(dir_), nullptr);
    ASSERT_EQ(chdir(dir_), 0);
    ResetAllModels();  // no ledger seen yet, no visit's watch left from another test
  }
  void TearDown() override {
    ResetAllModels();
    ASSERT_EQ(chdir(old_dir_), 0);
    std::string cmd = std::string("rm -rf '") + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Names rows 1..n of the table in memory.
  static void Name(int row, const char* name, int32_t balance = 1000) {
    PlayerLedger.Rows[row].SetName(name);
    PlayerLedger.Rows[row].Balance = balance;
  }
  char old_dir_[4096];
  char dir_[64];
};

TEST_F(Ledger, AFreshLedgerIsOneHundredFreeRows) {
  EXPECT_FALSE(LedgerExists(kFile));
  ClearLedger();
  SaveLedger(kFile);
  Bytes file = ReadHost("GAMEDAT.MAP");
  ASSERT_EQ(file.size(), 2500u);
  EXPECT_EQ(Hex(GetRow(file, 1)), "04 6E 6F 6E 65 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ");
  EXPECT_EQ(file, FreshFile());
  EXPECT_TRUE(LedgerExists(kFile));
  EXPECT_EQ(FindFreeEntry(), 1);
}

TEST_F(Ledger, BalancesAreStoredLeastSignificantByteFirst) {
  struct Case {
    int32_t balance;
    const char* stored;
  };
  const Case cases[] = {
      {-60, "C4 FF FF FF "},        {1000, "E8 03 00 00 "},        {0, "00 00 00 00 "},
      {2350, "2E 09 00 00 "},       {32867, "63 80 00 00 "},       {-1, "FF FF FF FF "},
      {INT32_MAX, "FF FF FF 7F "}, {INT32_MIN, "00 00 00 80 "},
  };
  ClearLedger();
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) Name(i + 1, "P", cases[i].balance);
  SaveLedger(kFile);
  Bytes file = ReadHost("GAMEDAT.MAP");
  ClearLedger();
  LoadLedger(kFile);
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    Bytes row = GetRow(file, i + 1);
    EXPECT_EQ(Hex(Bytes(row.begin() + 21, row.end())), cases[i].stored) << cases[i].balance;
    EXPECT_EQ(PlayerLedger.Rows[i + 1].Balance, cases[i].balance);
  }
}

// The file's size says how many rows it holds: every row is read, the free
// rows past the 100th are enrolled into in turn, and a write keeps every
// row, none cut and none added.
TEST_F(Ledger, TheFilesSizeSaysHowManyRowsItHolds) {
  for (int rows : {100, 101, 1000, kLedgerRowsMax}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    LedgerForget();
    Bytes file = FreshFile(rows);
    for (int r = 1; r <= 100; ++r) {
      std::string name = "P" + std::to_string(r);
      SetRow(file, r, Row(name, static_cast<uint8_t>(name.size()), r));
    }
    SetRow(file, rows, Row("LAST", 4, 77));
    WriteHost("GAMEDAT.MAP", file);
    LoadLedger(kFile);
    EXPECT_EQ(PlayerLedger.RowCount(), rows);
    EXPECT_EQ(FindPlayer("last"), rows);
    EXPECT_EQ(PlayerLedger.Rows[rows].Balance, 77);
    int16_t row = LedgerFindOrEnrol(kFile, "NEWCOMER", 1000);
    EXPECT_EQ(row, rows > 101 ? 101 : 0);  // 100 rows taken, and the last
    if (row) SetRow(file, row, Row("NEWCOMER", 8, 1000));
    PlayerLedger.Rows[rows].Balance = 78;
    SaveLedgerRow(kFile, static_cast<int16_t>(rows));
    SetRow(file, rows, Row("LAST", 4, 78));
    PlayerLedger.Rows[50].Balance = 5000;
    SaveLedger(kFile);
    SetRow(file, 50, Row("P50", 3, 5000));
    EXPECT_EQ(ReadHost("GAMEDAT.MAP"), file);
  }
}

// A damaged length byte (above 20) reads as the whole 20-character field and
// is never read past; a row this node does not touch keeps it byte for byte.
TEST_F(Ledger, ADamagedLengthByteStaysInsideItsRowAndIsKept) {
  Bytes file = FreshFile();
  SetRow(file, 1, Row("ABCDEFGHIJKLMNOPQRSTUVWX", 255, 5));
  SetRow(file, 2, Row("ABCDEFGHIJKLMNOPQRST", 21, 6));
  WriteHost("GAMEDAT.MAP", file);
  LoadLedger(kFile);
  EXPECT_EQ(PlayerLedger.Rows[1].NameText(), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(FindPlayer("abcdefghijklmnopqrstuvwxyz"), 2);  // both rows match; the last wins
  EXPECT_EQ(LedgerFindOrEnrol(kFile, "Carol", 1000), 3);
  PlayerLedger.Rows[3].Balance = 900;
  SaveLedgerRow(kFile, 3);
  SaveLedger(kFile);
  SetRow(file, 3, Row("CAROL", 5, 900));
  EXPECT_EQ(Hex(ReadHost("GAMEDAT.MAP")), Hex(file));
}

TEST_F(Ledger, FindPlayerTakesTheHighestMatchOfTheWholeUpperCasedName) {
  ClearLedger();
  Name(1, "JANE DOE");
  Name(2, "BOB");
  Name(3, "BOB");
  Name(4, "ABCDEFGHIJKLMNOPQRST");  // a 25-character name, as enrolment cut it
  Name(5, "\x82LAN");               // code page 437 e acute, then LAN
  Name(6, "NONE");                  // a player called none: not a free row
  PlayerLedger.Rows[7].NameLength = 0;  // an empty name
  struct Case {
    const char* name;
    int row;
  };
  const Case cases[] = {
      {"jane doe", 1},  {"JANE DOE", 1}, {"Jane Doe", 1},
      {"jane doe ", 0},  // a trailing blank is another name
      {"JANE", 0},       {"Bob", 3},     {"ABCDEFGHIJKLMNOPQRSTUVWXY", 4},
      {"abcdefghijklmnopqrst", 4},        {"ABCDEFGHIJKLMNOPQRS", 0},
      {"\x82lan", 5},    {"\x90LAN", 0},  // capital E acute is not the small one
      {"none", 100},     {"NoNe", 100},   // free rows match; the last of them wins
      {"", 7},           {"BOBX", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FindPlayer(c.name), c.row) << c.name;
}

TEST_F(Ledger, FindFreeEntryTakesTheFirstRowNamedExactlyNone) {
  ClearLedger();
  for (int r = 1; r <= 4; ++r) Name(r, "TAKEN");
  EXPECT_EQ(FindFreeEntry(), 5);
  Name(5, "NONE");  // upper case is a player's name, not a free row
  EXPECT_EQ(FindFreeEntry(), 6);
  for (int r = 1; r <= 100; ++r) Name(r, "TAKEN");
  EXPECT_EQ(FindFreeEntry(), 0);
  Name(100, "none");
  EXPECT_EQ(FindFreeEntry(), 100);
}

TEST_F(Ledger, UpperCaseCopyChangesOnlyAToZ) {
  EXPECT_EQ(UpperCaseCopy("jane doe"), "JANE DOE");
  EXPECT_EQ(UpperCaseCopy("\x82" "a"), "\x82" "A");  // e acute stays, a becomes A
  // Every byte value: only a..z change, and the length stays.
  char all[255];
  for (int i = 0; i < 255; ++i) all[i] = static_cast<char>(i + 1);
  Text in(all, 255);
  Text out = UpperCaseCopy(in);
  ASSERT_EQ(out.size(), 255);
  for (int i = 0; i < 255; ++i) {
    int c = i + 1;
    int want = (c >= 'a' && c <= 'z') ? c - 32 : c;
    EXPECT_EQ(out[i], want) << c;
  }
  EXPECT_EQ(UpperCaseCopy(""), "");
}

TEST_F(Ledger, ExistsOnlyWhenTheFileOpensForReadingAndWriting) {
  EXPECT_FALSE(LedgerExists(kFile));
  EXPECT_FALSE(LedgerExists(""));
  EXPECT_FALSE(LedgerExists("NODIR\\GAMEDAT.MAP"));
  ASSERT_EQ(mkdir("GAMEDAT.MAP", 0755), 0);
  EXPECT_FALSE(LedgerExists(kFile));  // a folder is no ledger
  ASSERT_EQ(rmdir("GAMEDAT.MAP"), 0);
  WriteHost("gamedat.map", FreshFile());
  EXPECT_TRUE(LedgerExists(kFile));  // found without regard to case
}

// A bad file or an I/O error ends the program with the run-time error report
// and the error's number as exit code, after the termination chain ran; the
// file on disk is left as it was.
TEST_F(Ledger, ABadFileEndsTheProgramWithTheRunTimeError) {
  enum Op { kLoad, kSave, kSaveRow, kEnrol };
  struct Case {
    const char* what;
    std::function<void()> setup;
    Op op;
    const char* file;
    int code;
  };
  const Case cases[] = {
      {"load a short file", [] { WriteHost("GAMEDAT.MAP", Bytes(2499, 0)); }, kLoad, "GAMEDAT.MAP", 100},
      {"load an empty file", [] { WriteHost("GAMEDAT.MAP", Bytes()); }, kLoad, "GAMEDAT.MAP", 100},
      {"load a missing file", [] {}, kLoad, "GAMEDAT.MAP", 2},
      {"load in a missing folder", [] {}, kLoad, "NODIR\\GAMEDAT.MAP", 3},
      {"load a folder", [] { mkdir("GAMEDAT.MAP", 0755); }, kLoad, "GAMEDAT.MAP", 5},
      {"save in a missing folder", [] {}, kSave, "NODIR\\GAMEDAT.MAP", 3},
      {"save over a folder", [] { mkdir("GAMEDAT.MAP", 0755); }, kSave, "GAMEDAT.MAP", 5},
      {"save a row into a short file", [] { WriteHost("GAMEDAT.MAP", Bytes(100, 0)); }, kSaveRow,
       "GAMEDAT.MAP", 100},
      {"enrol into a short file", [] { WriteHost("GAMEDAT.MAP", Bytes(2000, 0)); }, kEnrol,
       "GAMEDAT.MAP", 100},
      // Larger than a new ledger but no whole number of rows, or more rows
      // than a ledger holds: never read, and never cut back.
      {"load a ledger with 4 bytes more",
       [] { WriteHost("GAMEDAT.MAP", Joined(FreshFile(), {'t', 'a', 'i', 'l'})); }, kLoad, "GAMEDAT.MAP", 100},
      {"save into 1000 rows and a part row",
       [] { WriteHost("GAMEDAT.MAP", Joined(FreshFile(1000), Bytes(24, 0))); }, kSave, "GAMEDAT.MAP", 100},
      {"save a row into a part row more",
       [] { WriteHost("GAMEDAT.MAP", Joined(FreshFile(101), Bytes(1, 0))); }, kSaveRow, "GAMEDAT.MAP", 100},
      {"enrol into more rows than a ledger holds",
       [] { WriteHost("GAMEDAT.MAP", FreshFile(kLedgerRowsMax + 1)); }, kEnrol, "GAMEDAT.MAP", 100},
  };
  for (const Case& c : cases) {
    std::system("rm -rf GAMEDAT.MAP");
    c.setup();
    Bytes before = ReadHost("GAMEDAT.MAP");
    ChildResult r = RunChild([&c] {
      DosAddExitHandler(ShutdownTrace);
      ClearLedger();
      Name(1, "BOB");
      switch (c.op) {
        case kLoad: LoadLedger(c.file); break;
        case kSave: SaveLedger(c.file); break;
        case kSaveRow: SaveLedgerRow(c.file, 1); break;
        case kEnrol: LedgerFindOrEnrol(c.file, "ALICE", 1000); break;
      }
      _exit(77);  // not reached
    });
    EXPECT_EQ(r.Code(), c.code) << c.what;
    char want[256];
    std::snprintf(want, sizeof want, "Runtime error %d: ", c.code);
    // A file of no ledger's size: the sysop is told what is wrong with it first.
    if (c.code == kDosDiskReadError)
      std::snprintf(want, sizeof want,
                    "GAMEDAT.MAP is %zu bytes: a ledger is a whole number of 25-byte rows, 2500 to 819175 bytes; file "
                    "left as it is.\nRuntime error 100: ",
                    before.size());
    EXPECT_EQ(r.err.rfind(want, 0), 0u) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("[shutdown]"), std::string::npos) << c.what;
    EXPECT_EQ(r.err.find("[shutdown]"), r.err.rfind("[shutdown]")) << c.what << ": twice";
    EXPECT_EQ(ReadHost("GAMEDAT.MAP"), before) << c.what;
  }
}

TEST_F(Ledger, AFullDiskLeavesTheOldFileAndEndsWithDiskWriteError) {
  Bytes file = FreshFile();
  SetRow(file, 1, Row("BOB", 3, 500));
  WriteHost("GAMEDAT.MAP", file);
  ChildResult r = RunChild([] {
    DosAddExitHandler(ShutdownTrace);
    LoadLedger(kFile);
    PlayerLedger.Rows[1].Balance = 900;
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {1000, 1000};  // the disk fills 1000 bytes in
    setrlimit(RLIMIT_FSIZE, &lim);
    SaveLedger(kFile);
    _exit(77);
  });
  EXPECT_EQ(r.Code(), 101);
  // The report, then the file it was about and why.
  EXPECT_EQ(r.err,
            "Runtime error 101: disk write error.\n"
            "GAMEDAT.MAP: cannot be written: larger than the file-size limit allows\n[shutdown]");
  EXPECT_EQ(ReadHost("GAMEDAT.MAP"), file);
  EXPECT_EQ(std::system("test $(ls -A | grep -v LCK | wc -l) -eq 1"), 0) << "a temporary file was left";
}

// One visit on one node, with nobody else about: the file holds exactly the
// bytes that a load-at-start, write-at-end ledger would leave, stale bytes
// after a shorter name included.
TEST_F(Ledger, ASingleVisitLeavesExactlyTheStoredFormsBytes) {
  Bytes want = FreshFile();
  // First visit: no file; created with free rows, loaded, the caller enrolled.
  ASSERT_FALSE(LedgerExists(kFile));
  ClearLedger();
  SaveLedger(kFile);
  LoadLedger(kFile);
  int16_t row = LedgerFindOrEnrol(kFile, "Bob", 1000);
  ASSERT_EQ(row, 1);
  SetRow(want, 1, Row("BOBe", 3, 1000));  // the "e" of "none" stays
  EXPECT_EQ(Hex(ReadHost("GAMEDAT.MAP")), Hex(want));
  // The rounds; each saves the caller's row.
  AddToBalance(PlayerLedger.Rows[row].Balance, 100);
  SaveLedgerRow(kFile, row);
  AddToBalance(PlayerLedger.Rows[row].Balance, -1160);
  SaveLedgerRow(kFile, row);
  SetRow(want, 1, Row("BOBe", 3, -60));
  EXPECT_EQ(Hex(ReadHost("GAMEDAT.MAP")), Hex(want));
  SaveLedger(kFile);  // the farewell
  EXPECT_EQ(Hex(ReadHost("GAMEDAT.MAP")), Hex(want));

  // Second visit in a fresh process: the bankrupt player is staked again
  // as the row is found, under the same lock; a new player with a
  // 25-character name is enrolled in row 2.
  LedgerForget();
  PlayerLedger = PlayerLedgerTable();
  ASSERT_TRUE(LedgerExists(kFile));
  LoadLedger(kFile);
  EXPECT_EQ(PlayerLedger.Rows[1].Balance, -60);
  EXPECT_EQ(LedgerFindOrEnrol(kFile, "bob", 1000), 1);
  EXPECT_EQ(PlayerLedger.Rows[1].Balance, 1000);
  SetRow(want, 1, Row("BOBe", 3, 1000));
  EXPECT_EQ(Hex(ReadHost("GAMEDAT.MAP")), Hex(want));
  EXPECT_EQ(LedgerFindOrEnrol(kFile, "abcdefghijklmnopqrstuvwxy", 1000), 2);
  SetRow(want, 2, Row("ABCDEFGHIJKLMNOPQRST", 20, 1000));
  SaveLedger(kFile);
  SetRow(want, 1, Row("BOBe", 3, 1000));
  EXPECT_EQ(Hex(ReadHost("GAMEDAT.MAP")), Hex(want));

  // The same rows through the plain operations: find, first free row, name,
  // save; a shorter name over a longer one keeps the longer one's tail.
  LedgerForget();
  LoadLedger(kFile);
  EXPECT_EQ(FindPlayer("ALEXANDRA"), 0);
  int16_t free_row = FindFreeEntry();
  ASSERT_EQ(free_row, 3);
  PlayerLedger.Rows[free_row].SetName(UpperCaseCopy("Alexandra"));
  PlayerLedger.Rows[free_row].Balance = 1000;
  SaveLedger(kFile);
  PlayerLedger.Rows[free_row].SetName("AL");
  SaveLedger(kFile);
  SetRow(want, 3, Row("ALEXANDRA", 2, 1000));
  EXPECT_EQ(Hex(ReadHost("GAMEDAT.MAP")), Hex(want));
}

TEST_F(Ledger, ACallerNamedNonePlaysOnTheLastFreeRowWithoutEnrolment) {
  ClearLedger();
  SaveLedger(kFile);
  LoadLedger(kFile);
  EXPECT_EQ(LedgerFindOrEnrol(kFile, "None", 1000), 100);
  PlayerLedger.Rows[100].Balance = 1000;
  SaveLedger(kFile);
  Bytes want = FreshFile();
  SetRow(want, 100, Row("none", 4, 1000));
  EXPECT_EQ(ReadHost("GAMEDAT.MAP"), want);
  EXPECT_EQ(FindFreeEntry(), 1);
}

TEST_F(Ledger, AFullLedgerEnrolsNobodyAndIsLeftAsItWas) {
  Bytes file;
  for (int r = 1; r <= 100; ++r) {
    Bytes row = Row("P" + std::to_string(r), static_cast<uint8_t>(1 + std::to_string(r).size()), r);
    file.insert(file.end(), row.begin(), row.end());
  }
  WriteHost("GAMEDAT.MAP", file);
  LoadLedger(kFile);
  EXPECT_EQ(LedgerFindOrEnrol(kFile, "NEWCOMER", 1000), 0);
  EXPECT_EQ(LedgerFindOrEnrol(kFile, "p42", 1000), 42);
  SaveLedger(kFile);
  EXPECT_EQ(ReadHost("GAMEDAT.MAP"), file);
}

// Lost updates between nodes: another node's enrolment and balances, written
// while this process held the table in memory, survive this process's
// writes; and two nodes never enrol into the same row.
TEST_F(Ledger, AnotherNodesWritesSurviveThisNodesSaves) {
  ClearLedger();
  SaveLedger(kFile);
  LoadLedger(kFile);
  ASSERT_EQ(LedgerFindOrEnrol(kFile, "ALICE", 1000), 1);

  // A visit on another node: the player is found or enrolled, plays to the
  // balance given, and leaves. The exit code is the player's row.
  auto other_node = [](const char* name, int32_t balance) {
    return RunChild([=] {
      LedgerForget();
      LoadLedger(kFile);
      int16_t row = LedgerFindOrEnrol(kFile, name, 1000);
      PlayerLedger.Rows[row].Balance = balance;
      SaveLedgerRow(kFile, row);
      SaveLedger(kFile);
      _exit(row);
    }).Code();
  };

  ASSERT_EQ(other_node("BOB", 1500), 2);
  // This node still believes row 2 is free; CAROL, enrolled here, takes
  // row 3, not BOB's row.
  EXPECT_EQ(PlayerLedger.Rows[2].NameText(), "none");
  EXPECT_EQ(LedgerFindOrEnrol(kFile, "Carol", 1000), 3);
  EXPECT_EQ(PlayerLedger.Rows[2].NameText(), "BOB");  // memory now shows the file

  ASSERT_EQ(other_node("DAVE", 700), 4);
  PlayerLedger.Rows[1].Balance = 1200;
  SaveLedger(kFile);  // this node's farewell keeps DAVE
  EXPECT_EQ(PlayerLedger.Rows[4].Balance, 700);

  ASSERT_EQ(other_node("bob", 1600), 2);
  PlayerLedger.Rows[1].Balance = 1300;
  SaveLedgerRow(kFile, 1);  // this node's round keeps BOB's new balance

  Bytes want = FreshFile();
  SetRow(want, 1, Row("ALICE", 5, 1300));
  SetRow(want, 2, Row("BOBe", 3, 1600));
  SetRow(want, 3, Row("CAROL", 5, 1000));
  SetRow(want, 4, Row("DAVE", 4, 700));
  EXPECT_EQ(Hex(ReadHost("GAMEDAT.MAP")), Hex(want));
}

// One player on two nodes at once: each node's write adds what its own
// rounds moved since it last read or wrote the row, so neither undoes the
// other. The steps run in the order given: "A" and "B" are the two nodes'
// in-memory rounds, "a" and "b" their row writes.
TEST_F(Ledger, OnePlayerOnTwoNodesKeepsBothNodesRounds) {
  struct Step {
    char who;        // 'A'/'B': a round of that many dollars; 'a'/'b': a write
    int32_t amount;  // the round's win or loss
  };
  struct Case {
    const char* what;
    int32_t start;
    std::vector<Step> steps;
    int32_t stored;  // the file's balance at the end
  };
  const Case cases[] = {
      {"A loses 500 and writes, then B wins 100 and writes", 1000, {{'A', -500}, {'a', 0}, {'B', 100}, {'b', 0}}, 600},
      {"both play, then both write", 1000, {{'A', 300}, {'B', -200}, {'b', 0}, {'a', 0}}, 1100},
      {"writes between every round", 1000,
       {{'A', 50}, {'a', 0}, {'B', 70}, {'b', 0}, {'A', -20}, {'a', 0}, {'B', 5}, {'b', 0}, {'a', 0}}, 1105},
      {"near the top the sum is held at the limit", INT32_MAX - 100,
       {{'A', 80}, {'B', 80}, {'a', 0}, {'b', 0}}, INT32_MAX},
      {"two losses together go below zero", 100, {{'A', -80}, {'B', -80}, {'b', 0}, {'a', 0}}, -60},
  };
  for (const Case& c : cases) {
    Bytes file = FreshFile();
    SetRow(file, 1, Row("ANN", 3, 7));
    SetRow(file, 2, Row("BOB", 3, c.start));
    WriteHost("GAMEDAT.MAP", file);
    // Each node runs in a child of its own, steered by a pipe: it loads the
    // ledger, then plays and writes as told.
    struct Node {
      pid_t pid;
      int command;
      int done;
    };
    auto start_node = [] {
      int cmd[2], ack[2];
      EXPECT_EQ(pipe(cmd), 0);
      EXPECT_EQ(pipe(ack), 0);
      fflush(nullptr);
      pid_t pid = fork();
      if (pid == 0) {
        close(cmd[1]);
        close(ack[0]);
        LedgerForget();
        LoadLedger(kFile);
        int16_t row = LedgerFindOrEnrol(kFile, "Bob", 1000);
        Step step;
        while (read(cmd[0], &step, sizeof step) == static_cast<ssize_t>(sizeof step) && step.who != 'q') {
          if (step.who >= 'A' && step.who <= 'Z')
            PlayerLedger.Rows[row].Balance = LedgerAddSaturating(PlayerLedger.Rows[row].Balance, step.amount);
          else
            SaveLedgerRow(kFile, row);
          (void)!write(ack[1], "k", 1);
        }
        _exit(0);
      }
      close(cmd[0]);
      close(ack[1]);
      return Node{pid, cmd[1], ack[0]};
    };
    Node a = start_node();
    Node b = start_node();
    for (const Step& step : c.steps) {
      Node& n = (step.who == 'A' || step.who == 'a') ? a : b;
      ASSERT_EQ(write(n.command, &step, sizeof step), static_cast<ssize_t>(sizeof step));
      char k;
      ASSERT_EQ(read(n.done, &k, 1), 1) << c.what;
    }
    for (Node* n : {&a, &b}) {
      const Step quit{'q', 0};  // the other node's child holds this pipe open too
      ASSERT_EQ(write(n->command, &quit, sizeof quit), static_cast<ssize_t>(sizeof quit));
      close(n->command);
      close(n->done);
      int status;
      waitpid(n->pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
    }
    Bytes after = ReadHost("GAMEDAT.MAP");
    EXPECT_EQ(Hex(GetRow(after, 2)), Hex(Row("BOB", 3, c.stored))) << c.what;
    EXPECT_EQ(GetRow(after, 1), Row("ANN", 3, 7)) << c.what;
  }
}

// The sysop's tool changes rows under the same lock while a visit is under
// way: a balance it sets stands, and the visit's later writes add only the
// visit's own rounds since its last write. A player the tool removed or
// renamed is not brought back nor overwritten by the visit; the visit plays
// on with its balance, unsaved.
TEST_F(Ledger, TheSysopsChangesStandAndARemovedPlayerStaysRemoved) {
  Bytes file = FreshFile();
  SetRow(file, 1, Row("ANN", 3, 1000));
  SetRow(file, 2, Row("BOB", 3, 1000));
  WriteHost("GAMEDAT.MAP", file);
  // The tool, in a process of its own: one change under the lock.
  auto tool = [](const std::function<void()>& change) {
    return RunChild([&] {
      LedgerForget();
      if (LedgerBeginChange(kFile, false) != kDosOk) _exit(1);
      change();
      _exit(LedgerCommitChange(kFile) == kDosOk ? 0 : 2);
    }).Code();
  };
  LoadLedger(kFile);
  int16_t ann = LedgerFindOrEnrol(kFile, "ann", 1000);
  int16_t bob = LedgerFindOrEnrol(kFile, "bob", 1000);
  ASSERT_EQ(ann, 1);
  ASSERT_EQ(bob, 2);

  // "set ANN 5000" after a round of +100 the visit has not written yet.
  PlayerLedger.Rows[ann].Balance += 100;
  ASSERT_EQ(tool([] { PlayerLedger.Rows[1].Balance = 5000; }), 0);
  SaveLedgerRow(kFile, ann);
  EXPECT_EQ(GetRow(ReadHost("GAMEDAT.MAP"), 1), Row("ANN", 3, 5100));
  EXPECT_EQ(PlayerLedger.Rows[ann].Balance, 5100);  // the visit now plays on from there
  // "add ANN -100", then a round of -50: both stand.
  ASSERT_EQ(tool([] { PlayerLedger.Rows[1].Balance -= 100; }), 0);
  PlayerLedger.Rows[ann].Balance -= 50;
  SaveLedger(kFile);
  EXPECT_EQ(GetRow(ReadHost("GAMEDAT.MAP"), 1), Row("ANN", 3, 4950));

  // BOB removed (the row freed), then renamed after a new enrolment there:
  // the visit's writes leave the row as the tool left it, and the visit's
  // own balance is not touched.
  struct Case {
    const char* what;
    Bytes row;
  };
  const Case cases[] = {
      {"removed", FreeRow()},
      {"renamed", Row("ROBERT", 6, 250)},
  };
  for (const Case& c : cases) {
    LedgerForget();
    SetRow(file, 2, Row("BOB", 3, 1000));
    WriteHost("GAMEDAT.MAP", file);
    LoadLedger(kFile);
    ASSERT_EQ(LedgerFindOrEnrol(kFile, "bob", 1000), 2);
    PlayerLedger.Rows[2].Balance += 300;
    Bytes row = c.row;
    ASSERT_EQ(tool([&] {
                if (row == FreeRow()) LedgerFreeRow(PlayerLedger.Rows[2]);
                else {
                  PlayerLedger.Rows[2].SetName("ROBERT");
                  PlayerLedger.Rows[2].Balance = 250;
                }
              }),
              0);
    Bytes tool_left = ReadHost("GAMEDAT.MAP");
    SaveLedgerRow(kFile, 2);
    EXPECT_EQ(Hex(ReadHost("GAMEDAT.MAP")), Hex(tool_left)) << c.what;
    EXPECT_EQ(PlayerLedger.Rows[2].NameText(), "BOB") << c.what;
    EXPECT_EQ(PlayerLedger.Rows[2].Balance, 1300) << c.what;
    PlayerLedger.Rows[2].Balance -= 300;  // back to the balance last seen: still not written
    SaveLedgerRow(kFile, 2);
    PlayerLedger.Rows[2].Balance += 1;
    SaveLedger(kFile);  // the farewell
    EXPECT_EQ(Hex(ReadHost("GAMEDAT.MAP")), Hex(tool_left)) << c.what;
    EXPECT_EQ(PlayerLedger.Rows[2].NameText(), "BOB") << c.what;
    // The other rows go on as usual.
    PlayerLedger.Rows[1].Balance += 10;
    SaveLedgerRow(kFile, 1);
    EXPECT_EQ(GetRow(ReadHost("GAMEDAT.MAP"), 1), Row("ANN", 3, 1010)) << c.what;
    EXPECT_EQ(GetRow(ReadHost("GAMEDAT.MAP"), 2), GetRow(tool_left, 2)) << c.what;
  }
}

// The file changes size while a visit plays: grown by the tool, the
// visit's writes keep every new row and the visit sees them free; put back
// by hand as a smaller file, the visit's row past its end is lost as a
// removed player's is, and the file stays as it was put.
TEST_F(Ledger, AVisitKeepsTheRowsTheFileHoldsWhenItsSizeChanges) {
  // Grown from a full 100 rows to 1000.
  Bytes file = FreshFile();
  for (int r = 1; r <= 100; ++r) SetRow(file, r, Row("P" + std::to_string(1000 + r), 5, 1000));
  WriteHost("GAMEDAT.MAP", file);
  LoadLedger(kFile);
  ASSERT_EQ(LedgerFindOrEnrol(kFile, "p1001", 1000), 1);
  ASSERT_EQ(RunChild([] {
              LedgerForget();
              if (LedgerBeginChange(kFile, false) != kDosOk) _exit(1);
              LedgerSetRowCount(PlayerLedger, 1000);
              _exit(LedgerCommitChange(kFile) == kDosOk ? 0 : 2);
            }).Code(),
            0);
  PlayerLedger.Rows[1].Balance += 50;
  SaveLedgerRow(kFile, 1);
  SetRow(file, 1, Row("P1001", 5, 1050));
  Bytes grown = Joined(file, FreshFile(900));
  EXPECT_EQ(ReadHost("GAMEDAT.MAP"), grown);
  EXPECT_EQ(LedgerFindOrEnrol(kFile, "newcomer", 1000), 101);
  SetRow(grown, 101, Row("NEWCOMER", 8, 1000));
  SaveLedger(kFile);
  EXPECT_EQ(ReadHost("GAMEDAT.MAP"), grown);

  // A 1000-row ledger replaced by a 100-row one while row 500 plays.
  LedgerForget();
  Bytes big = FreshFile(1000);
  SetRow(big, 500, Row("FIVE HUNDRED", 12, 700));
  WriteHost("GAMEDAT.MAP", big);
  LoadLedger(kFile);
  ASSERT_EQ(LedgerFindOrEnrol(kFile, "five hundred", 1000), 500);
  Bytes small = FreshFile();
  WriteHost("GAMEDAT.MAP", small);
  PlayerLedger.Rows[500].Balance += 100;
  SaveLedgerRow(kFile, 500);
  SaveLedger(kFile);
  EXPECT_EQ(ReadHost("GAMEDAT.MAP"), small);
  EXPECT_EQ(PlayerLedger.RowCount(), 100);
  EXPECT_EQ(PlayerLedger.Rows[500].Balance, 800);  // the visit plays on, unsaved
}

// The tool's reads and changes: only a regular file of a ledger's size is a
// ledger; anything else is refused and left untouched, and nothing ends the
// program.
TEST_F(Ledger, TheToolsReadsAndChangesRefuseWhatIsNoLedger) {
  static PlayerLedgerTable table;
  long size = 0;
  EXPECT_EQ(LedgerReadTable(kFile, table, &size), kDosFileNotFound);
  EXPECT_EQ(LedgerBeginChange(kFile, false), kDosFileNotFound);
  EXPECT_FALSE(LedgerChangeOpen());
  ASSERT_EQ(LedgerBeginChange(kFile, true), kDosOk);  // a missing file reads as a fresh one
  EXPECT_TRUE(LedgerChangeOpen());
  ASSERT_EQ(LedgerCommitChange(kFile), kDosOk);
  EXPECT_EQ(ReadHost("GAMEDAT.MAP"), FreshFile());
  EXPECT_EQ(LedgerReadTable(kFile, table, &size), kDosOk);
  EXPECT_EQ(size, 2500);
  EXPECT_EQ(table.Rows[100].NameText(), "none");
  for (size_t n : {size_t{2499}, size_t{2501}, size_t{100001}, size_t{kLedgerBytesMax + 25}}) {
    WriteHost("GAMEDAT.MAP", Bytes(n, 'x'));
    EXPECT_EQ(LedgerReadTable(kFile, table, &size), kLedgerWrongSize) << n;
    EXPECT_EQ(size, static_cast<long>(n));
    EXPECT_EQ(LedgerBeginChange(kFile, true), kLedgerWrongSize) << n;
    EXPECT_FALSE(LedgerChangeOpen());
    EXPECT_EQ(ReadHost("GAMEDAT.MAP"), Bytes(n, 'x'));
  }
  std::remove("GAMEDAT.MAP");
  ASSERT_EQ(mkfifo("GAMEDAT.MAP", 0600), 0);
  EXPECT_EQ(LedgerReadTable(kFile, table, &size), kDosAccessDenied);
  EXPECT_EQ(LedgerBeginChange(kFile, true), kDosAccessDenied);
  EXPECT_FALSE(LedgerChangeOpen());
}

TEST_F(Ledger, SavingOneRowLeavesTheOtherChangesForLater) {
  ClearLedger();
  SaveLedger(kFile);
  LoadLedger(kFile);
  ASSERT_EQ(LedgerFindOrEnrol(kFile, "ALICE", 1000), 1);
  ASSERT_EQ(LedgerFindOrEnrol(kFile, "BOB", 1000), 2);
  PlayerLedger.Rows[1].Balance = 1;
  PlayerLedger.Rows[2].Balance = 2;
  SaveLedgerRow(kFile, 1);
  Bytes file = ReadHost("GAMEDAT.MAP");
  EXPECT_EQ(GetRow(file, 1), Row("ALICE", 5, 1));
  EXPECT_EQ(GetRow(file, 2), Row("BOBe", 3, 1000));
  EXPECT_EQ(PlayerLedger.Rows[2].Balance, 2);  // still this node's change
  SaveLedger(kFile);
  EXPECT_EQ(GetRow(ReadHost("GAMEDAT.MAP"), 2), Row("BOBe", 3, 2));
  SaveLedgerRow(kFile, 0);  // no row: nothing happens
  SaveLedgerRow(kFile, 101);
  EXPECT_EQ(GetRow(ReadHost("GAMEDAT.MAP"), 2), Row("BOBe", 3, 2));
}

// Twenty nodes start at the same moment on one file (created by whichever
// gets there first), each enrolling its own player and booking ten rounds.
TEST_F(Ledger, TwentyNodesAtOnceLoseNothing) {
  for (bool file_exists : {false, true}) {
    std::system("rm -f GAMEDAT.MAP");
    if (file_exists) WriteHost("GAMEDAT.MAP", FreshFile());
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> nodes;
    for (int n = 1; n <= 20; ++n) {
      fflush(nullptr);
      pid_t pid = fork();
      if (pid == 0) {
        close(gate[1]);
        char c;
        (void)!read(gate[0], &c, 1);  // all start when the gate opens
        LedgerForget();
        ClearLedger();
        char name[16];
        std::snprintf(name, sizeof name, "Player %02d", n);
        if (!LedgerExists(kFile)) {
          ClearLedger();
          SaveLedger(kFile);
        }
        LoadLedger(kFile);
        int16_t row = LedgerFindOrEnrol(kFile, name, 1000);
        if (row == 0) _exit(1);
        for (int round = 1; round <= 10; ++round) {
          AddToBalance(PlayerLedger.Rows[row].Balance, static_cast<int16_t>(n));
          SaveLedgerRow(kFile, row);
        }
        AddToBalance(PlayerLedger.Rows[row].Balance, -1);
        SaveLedger(kFile);
        _exit(0);
      }
      nodes.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);  // open the gate
    for (pid_t pid : nodes) {
      int status;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    Bytes file = ReadHost("GAMEDAT.MAP");
    ASSERT_EQ(file.size(), 2500u);
    LedgerForget();
    LoadLedger(kFile);
    for (int n = 1; n <= 20; ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "PLAYER %02d", n);
      int16_t row = FindPlayer(name);
      ASSERT_GE(row, 1) << name;
      ASSERT_LE(row, 20) << name;
      EXPECT_EQ(PlayerLedger.Rows[row].Balance, 1000 + 10 * n - 1) << name;
    }
    for (int r = 21; r <= 100; ++r) EXPECT_EQ(GetRow(file, r), FreeRow()) << r;
    EXPECT_EQ(std::system("test $(ls -A | wc -l) -eq 2"), 0) << "temporary files left";
  }
}

// A writer killed at any moment leaves a whole file: the old one or the new
// one, never a short or a mixed one.
TEST_F(Ledger, AWriterKilledAtAnyMomentLeavesAWholeFile) {
  ClearLedger();
  for (int r = 1; r <= 100; ++r) Name(r, "ROW", 0);
  SaveLedger(kFile);
  std::mt19937 pick(12345);
  std::uniform_int_distribution<int> delay_us(0, 4000);
  int32_t last_seen = -1;
  for (int kill_round = 0; kill_round < 40; ++kill_round) {
    int started[2];
    ASSERT_EQ(pipe(started), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      close(started[0]);
      LedgerForget();
      LoadLedger(kFile);
      for (int32_t v = PlayerLedger.Rows[1].Balance + 1;; ++v) {
        for (int r = 1; r <= 100; ++r) PlayerLedger.Rows[r].Balance = v;
        SaveLedger(kFile);
        if (started[1] >= 0) {  // one write done: the parent picks its moment
          (void)!write(started[1], "w", 1);
          close(started[1]);
          started[1] = -1;
        }
      }
    }
    close(started[1]);
    char c;
    ASSERT_EQ(read(started[0], &c, 1), 1);
    close(started[0]);
    usleep(static_cast<useconds_t>(delay_us(pick)));
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    Bytes file = ReadHost("GAMEDAT.MAP");
    ASSERT_EQ(file.size(), 2500u) << "round " << kill_round;
    // Every row carries the same balance: the file is one write's, whole.
    Bytes first = GetRow(file, 1);
    for (int r = 2; r <= 100; ++r) {
      Bytes row = GetRow(file, r);
      ASSERT_TRUE(std::equal(row.begin() + 21, row.end(), first.begin() + 21)) << "round " << kill_round;
    }
    LedgerForget();
    LoadLedger(kFile);
    EXPECT_EQ(PlayerLedger.Rows[50].NameText(), "ROW");
    EXPECT_GE(PlayerLedger.Rows[1].Balance, last_seen);
    last_seen = PlayerLedger.Rows[1].Balance;
  }
  EXPECT_GE(last_seen, 40);
  // The next write takes away the temporary files the killed writers left,
  // and only those.
  std::ofstream("GAMEDAT.MAP.~x.1") << "not a temporary of ours";
  std::ofstream("GAMEDAT.MAP.BAK") << "kept";
  SaveLedger(kFile);
  std::vector<std::string> left;
  if (DIR* d = opendir(".")) {
    while (dirent* e = readdir(d))
      if (std::strncmp(e->d_name, "GAMEDAT.MAP", 11) == 0) left.push_back(e->d_name);
    closedir(d);
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"GAMEDAT.MAP", "GAMEDAT.MAP.BAK", "GAMEDAT.MAP.LCK",
                                            "GAMEDAT.MAP.~x.1"}));
}

// The lock held by another process that never lets go, as by a node stopped
// while it held it: here this test process holds it on a descriptor of its
// own. Returns the descriptor (-1 when the lock could not be taken).
int HoldTheLock() {
  int fd = open("GAMEDAT.MAP.LCK", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// Handlers for the lock tests: the manual clock's time at the ending, and a
// row write made by the ending itself (the door's write of the caller's row
// when a visit ends without its farewell).
void ClockTrace() {
  char t[32];
  int n = std::snprintf(t, sizeof t, "[%us]", ClockMilliseconds() / 1000);
  (void)!write(2, t, static_cast<size_t>(n));
}
void SaveRowAtEnd() {
  SaveLedgerRow(kFile, 1);
  (void)!write(2, "[after]", 7);
}
// The caller's presence as the door's watch reports it.
bool CallerGone() { return false; }

// A write that finds the lock taken waits on the manual clock (so its
// bounds take no real time) and never for ever: with the caller on the line
// it gives up after kLedgerLockWaitMs with the disk write error; once the
// caller is gone, or when the program is already ending, after
// kLedgerLockGraceMs, the visit ending with exit code 0. Each time the sysop
// gets one line saying so, the termination chain runs once and the file is
// left as it was.
TEST_F(Ledger, AWaitForALockThatNeverComesIsBounded) {
  Bytes file = FreshFile();
  SetRow(file, 1, Row("BOB", 3, 1000));
  WriteHost("GAMEDAT.MAP", file);
  const std::string line = "GAMEDAT.MAP.LCK is held by another process: the ledger was not written.\n";
  struct Case {
    const char* what;
    bool caller_gone;
    bool in_ending;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {"caller on the line", false, false, 101, line + "Runtime error 101: disk write error.\n[30s][shutdown]"},
      {"caller gone", true, false, 0, line + "[2s][shutdown]"},
      {"the ending's own write", false, true, 0, line + "[after][2s][shutdown]"},
  };
  int holder = HoldTheLock();
  ASSERT_GE(holder, 0);
  for (const Case& c : cases) {
    ChildResult r = RunChild([&c, holder] {
      close(holder);  // the lock is the parent's, not this copy's
      ClockSetManual(true);
      DosAddExitHandler(ShutdownTrace);
      DosAddExitHandler(ClockTrace);
      LoadLedger(kFile);
      PlayerLedger.Rows[1].Balance = 1500;
      if (c.caller_gone) LedgerSetWatch(CallerGone);
      if (c.in_ending) {
        DosAddExitHandler(SaveRowAtEnd);
        DosHalt(0);
      }
      SaveLedgerRow(kFile, 1);
      _exit(77);  // not reached
    });
    EXPECT_EQ(r.Code(), c.code) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(ReadHost("GAMEDAT.MAP"), file) << c.what;
  }
  close(holder);
}

// The lock for the bulletins waits no longer than the grace time, with the
// caller still on the line, and gives up without ending anything.
TEST_F(Ledger, TheBulletinsLockWaitsOnlyTheGraceTime) {
  int holder = HoldTheLock();
  ASSERT_GE(holder, 0);
  ChildResult r = RunChild([holder] {
    close(holder);  // the lock is the parent's, not this copy's
    ClockSetManual(true);
    uint32_t start = ClockMilliseconds();
    DosLock lock;
    int error = LedgerLock(lock, kFile);
    uint32_t waited = ClockMilliseconds() - start;
    _exit(error == kDosLockBusy && waited >= kLedgerLockGraceMs && waited < kLedgerLockGraceMs + 200 ? 0 : 1);
  });
  EXPECT_EQ(r.Code(), 0) << r.err;
  close(holder);
}

// On the real clock: a lock that comes during the wait gets the row
// written; SIGTERM during the wait ends the program at once through the
// termination chain, the sysop told that the row was not written.
TEST_F(Ledger, AWaitForTheLockKeepsTheDoorsWatch) {
  Bytes file = FreshFile();
  SetRow(file, 1, Row("BOB", 3, 1000));
  for (bool terminate : {false, true}) {
    WriteHost("GAMEDAT.MAP", file);
    int holder = HoldTheLock();
    ASSERT_GE(holder, 0);
    auto started = std::chrono::steady_clock::now();
    double waited_s = 0;
    ChildResult r = RunChild(
        [holder] {
          close(holder);  // the lock is the parent's, not this copy's
          DosInstallSignals();
          DosAddExitHandler(ShutdownTrace);
          LoadLedger(kFile);
          PlayerLedger.Rows[1].Balance += 250;
          (void)!write(2, "<", 1);
          SaveLedgerRow(kFile, 1);
          (void)!write(2, ">", 1);
        },
        [&](pid_t pid) {
          usleep(500 * 1000);  // the child is waiting by now (or soon)
          if (terminate) {
            kill(pid, SIGTERM);
          } else {
            close(holder);
            holder = -1;
          }
          started = std::chrono::steady_clock::now();
        });
    waited_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (holder >= 0) close(holder);
    if (terminate) {
      EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGTERM) << r.status;
      EXPECT_EQ(r.err, "<GAMEDAT.MAP.LCK is held by another process: the ledger was not written.\n[shutdown]");
      EXPECT_EQ(ReadHost("GAMEDAT.MAP"), file);
    } else {
      EXPECT_EQ(r.Code(), 0);
      EXPECT_EQ(r.err, "<>[shutdown]");
      EXPECT_EQ(GetRow(ReadHost("GAMEDAT.MAP"), 1), Row("BOB", 3, 1250));
    }
    EXPECT_LT(waited_s, 1.5) << (terminate ? "SIGTERM" : "the lock freed") << " served late";
  }
}

// GAMEDAT.MAP that is no regular file (a FIFO) and a lock file that is a
// symbolic link: refused at once with the ledger's usual run-time error, no
// file made where a link points.
TEST_F(Ledger, WhatIsNoRegularFileIsRefusedAtOnce) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    bool load;  // LoadLedger, else the first visit's create path
    const char* named;  // the line that names the file
  };
  const char* kFifo = "GAMEDAT.MAP: a FIFO, not a plain file";
  const char* kLink = "GAMEDAT.MAP.LCK: a symbolic link, which the door does not follow";
  const Case cases[] = {
      {"load a FIFO", [] { mkfifo("GAMEDAT.MAP", 0600); }, true, kFifo},
      {"create over a FIFO", [] { mkfifo("GAMEDAT.MAP", 0600); }, false, kFifo},
      {"a dangling link for the lock file", [] { symlink("VICTIM", "GAMEDAT.MAP.LCK"); }, false, kLink},
      {"a link to a file for the lock file",
       [] {
         WriteHost("VICTIM", Bytes(3, 'v'));
         symlink("VICTIM", "GAMEDAT.MAP.LCK");
       },
       false, kLink},
  };
  for (const Case& c : cases) {
    std::system("rm -rf GAMEDAT.MAP GAMEDAT.MAP.LCK VICTIM");
    c.setup();
    ChildResult r = RunChild([&c] {
      alarm(20);  // a blocked open ends the child instead of the test run
      DosAddExitHandler(ShutdownTrace);
      if (c.load) {
        LoadLedger(kFile);
      } else {
        if (!LedgerExists(kFile)) {
          ClearLedger();
          SaveLedger(kFile);
        }
        LoadLedger(kFile);
      }
      _exit(77);
    });
    EXPECT_EQ(r.Code(), kDosAccessDenied) << c.what << " " << r.status;
    EXPECT_EQ(r.err, std::string("Runtime error 5: file access denied.\n") + c.named + "\n[shutdown]") << c.what;
    struct stat st;
    if (std::string(c.what).find("dangling") != std::string::npos) {
      EXPECT_NE(lstat("VICTIM", &st), 0) << "the link's target was made";
    }
    if (std::string(c.what).find("to a file") != std::string::npos) {
      EXPECT_EQ(ReadHost("VICTIM"), Bytes(3, 'v'));
    }
  }
}

// GAMEDAT.MAP that is a symbolic link to a private file (of any size) or to
// nothing: the door's first-visit steps end with a line that says so and
// the access-denied report; the link and its target stay as they were and
// no file is made that holds the target's bytes. The tool's reads refuse
// it too.
TEST_F(Ledger, ALedgerThatIsASymbolicLinkIsRefusedAndLeftAlone) {
  const std::string target = std::string(dir_) + ".private";
  struct Case {
    const char* what;
    size_t size;  // of the private file; 0: the link leads nowhere
  };
  const Case cases[] = {{"a ledger-sized private file", 2500}, {"a short private file", 100},
                        {"a long private file", 6000}, {"a dangling link", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::system("rm -rf ./* ./.[!.]*");
    unlink(target.c_str());
    Bytes secret = FreshFile();
    SetRow(secret, 1, Row("SECRET", 6, 777));
    secret.resize(c.size, 's');
    if (c.size > 0) {
      WriteHost(target.c_str(), secret);
      ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    }
    ASSERT_EQ(symlink(target.c_str(), "GAMEDAT.MAP"), 0);
    ChildResult r = RunChild([] {
      DosAddExitHandler(ShutdownTrace);
      if (!LedgerExists(kFile)) {
        ClearLedger();
        SaveLedger(kFile);
      }
      LoadLedger(kFile);
      LedgerFindOrEnrol(kFile, "Eve", 1000);
      _exit(77);
    });
    EXPECT_EQ(r.Code(), kDosAccessDenied) << r.status;
    EXPECT_EQ(r.err,
              "GAMEDAT.MAP is a symbolic link: the ledger must be a file of its own; link left as it is.\n"
              "Runtime error 5: file access denied.\n[shutdown]");
    char link_text[256] = {};
    ASSERT_GT(readlink("GAMEDAT.MAP", link_text, sizeof link_text - 1), 0);
    EXPECT_EQ(std::string(link_text), target);
    struct stat st;
    if (c.size > 0) {
      EXPECT_EQ(ReadHost(target.c_str()), secret);
      ASSERT_EQ(stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
    } else {
      EXPECT_NE(lstat(target.c_str(), &st), 0) << "the link's target was made";
    }
    // Beside the link, at most the lock file (empty, the owner's alone).
    DIR* d = opendir(".");
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == ".." || name == "GAMEDAT.MAP") continue;
      EXPECT_EQ(name, "GAMEDAT.MAP.LCK");
      ASSERT_EQ(stat(name.c_str(), &st), 0);
      EXPECT_EQ(st.st_size, 0);
      EXPECT_EQ(st.st_mode & 0077, 0u);
    }
    closedir(d);
    PlayerLedgerTable table;
    EXPECT_EQ(LedgerReadTable(kFile, table), kDosAccessDenied);
    EXPECT_EQ(LedgerBeginChange(kFile, true), kDosAccessDenied);
    EXPECT_FALSE(LedgerChangeOpen());
  }
  unlink(target.c_str());
}

// A file-size limit below the ledger's size: the write fails with the disk
// write error instead of SIGXFSZ killing the door, and the file stays whole.
TEST_F(Ledger, AFileSizeLimitIsTheDiskWriteErrorNotASignal) {
  Bytes file = FreshFile();
  SetRow(file, 1, Row("BOB", 3, 500));
  WriteHost("GAMEDAT.MAP", file);
  ChildResult r = RunChild([] {
    DosInstallSignals();  // as the door starts; SIGXFSZ is not set aside here
    DosAddExitHandler(ShutdownTrace);
    LoadLedger(kFile);
    PlayerLedger.Rows[1].Balance = 900;
    struct rlimit lim = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &lim);
    SaveLedgerRow(kFile, 1);
    _exit(77);
  });
  EXPECT_EQ(r.Code(), 101) << r.status;
  EXPECT_EQ(r.err,
            "Runtime error 101: disk write error.\n"
            "GAMEDAT.MAP: cannot be written: larger than the file-size limit allows\n[shutdown]");
  EXPECT_EQ(ReadHost("GAMEDAT.MAP"), file);
}

// A reader of the file, locked or not, never finds it empty, short or
// absent once it was first made: the first visit creates it whole through
// the same replace as every later write, and nothing else writes or
// removes it. Here a node creates the ledger and writes row after row
// while this process reads the file as fast as it can.
TEST_F(Ledger, AReaderNeverFindsTheFileEmptyOrAbsentOnceItWasMade) {
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  fflush(nullptr);
  pid_t writer = fork();
  if (writer == 0) {
    close(go[1]);
    char c;
    (void)!read(go[0], &c, 1);
    LedgerForget();
    if (!LedgerExists(kFile)) {
      ClearLedger();
      SaveLedger(kFile);
    }
    LoadLedger(kFile);
    int16_t row = LedgerFindOrEnrol(kFile, "WRITER", 1000);
    for (int i = 0; i < 400; ++i) {
      PlayerLedger.Rows[row].Balance += 1;
      SaveLedgerRow(kFile, row);
    }
    _exit(0);
  }
  close(go[0]);
  close(go[1]);  // the writer starts
  int reads = 0, absent_before = 0;
  bool made = false;
  int status = 0;
  for (;;) {
    bool done = waitpid(writer, &status, WNOHANG) == writer;
    int fd = open("GAMEDAT.MAP", O_RDONLY);
    if (fd < 0) {
      ASSERT_FALSE(made) << "absent after it was made: " << std::strerror(errno);
      ++absent_before;
    } else {
      uint8_t buf[4096];
      ssize_t n, total = 0;
      while ((n = read(fd, buf, sizeof buf)) > 0) total += n;
      close(fd);
      ASSERT_EQ(total, 2500) << "read " << reads;
      made = true;
      ++reads;
    }
    if (done) break;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(reads, 0);
  LedgerForget();
  LoadLedger(kFile);
  EXPECT_EQ(PlayerLedger.Rows[FindPlayer("WRITER")].Balance, 1400);
}

}  // namespace
