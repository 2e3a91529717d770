// The player ledger: GAMEDAT.MAP byte for byte, the lookups, the run-time
// error on a bad file, and the writes that are safe among the door's
// processes on several nodes (lock, re-read, own row only, atomic replace).
#include "casino/ledger.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

#include "platform/dos.h"
#include "table/dice.h"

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

// A whole file of free rows.
Bytes FreshFile() {
  Bytes f;
  for (int i = 0; i < 100; ++i) {
    Bytes r = FreeRow();
    f.insert(f.end(), r.begin(), r.end());
  }
  return f;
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
// the program's normal end.
ChildResult RunChild(const std::function<void()>& body) {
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
    LedgerForget();
    PlayerLedger = PlayerLedgerTable();
  }
  void TearDown() override {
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

TEST_F(Ledger, LoadTakesTheFirst2500BytesAndTheNextSaveCutsTheRest) {
  Bytes file = FreshFile();
  SetRow(file, 100, Row("LAST", 4, 77));
  Bytes longer = file;
  longer.insert(longer.end(), {'t', 'a', 'i', 'l'});
  WriteHost("GAMEDAT.MAP", longer);
  LoadLedger(kFile);
  EXPECT_EQ(PlayerLedger.Rows[100].NameText(), "LAST");
  EXPECT_EQ(PlayerLedger.Rows[100].Balance, 77);
  SaveLedger(kFile);
  EXPECT_EQ(ReadHost("GAMEDAT.MAP"), file);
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
    char want[64];
    std::snprintf(want, sizeof want, "Runtime error %d: ", c.code);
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
  EXPECT_EQ(r.err, "Runtime error 101: disk write error.\n[shutdown]");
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

  // Second visit in a fresh process: the bankrupt player is staked again;
  // a new player with a 25-character name is enrolled in row 2.
  LedgerForget();
  PlayerLedger = PlayerLedgerTable();
  ASSERT_TRUE(LedgerExists(kFile));
  LoadLedger(kFile);
  EXPECT_EQ(LedgerFindOrEnrol(kFile, "bob", 1000), 1);
  EXPECT_EQ(PlayerLedger.Rows[1].Balance, -60);
  PlayerLedger.Rows[1].Balance = 1000;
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

}  // namespace
