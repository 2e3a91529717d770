// DOS file layer: error numbers, names with either separator and any letter
// case, the atomic replace and the lock; the termination chain on every
// kind of ending, the run-time error report, and the signals.
#include "platform/dos.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/video.h"

namespace {

// A fresh folder that the test runs in; the old current directory comes back
// afterwards.
class DosFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(old_dir_, sizeof old_dir_), nullptr);
    std::strcpy(dir_, "/tmp/dos_test.XXXXXX");
    ASSERT_NE(mkdtemp(dir_), nullptr);
    ASSERT_EQ(chdir(dir_), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_dir_), 0);
    std::string cmd = std::string("rm -rf '") + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Writes a host file with the given bytes.
  static void Put(const char* path, const std::string& bytes) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  // The whole of a host file ("<missing>" when it cannot be read).
  static std::string Get(const char* path) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) return "<missing>";
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
  }
  char old_dir_[4096];
  char dir_[64];
};

// What a child process did: how it ended and what it wrote to stderr.
struct ChildResult {
  int status = 0;
  std::string err;
  bool Exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
  bool Signalled(int sig) const { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }
};

// Runs body in a forked child with stderr captured; a body that returns
// ends the child through exit(0), the normal end of a program.
// parent, when given, runs first in the parent with the child's id.
ChildResult RunChild(const std::function<void()>& body,
                     const std::function<void(pid_t, int err_fd, std::string& err)>& parent = {}) {
  int pipe_fd[2];
  EXPECT_EQ(pipe(pipe_fd), 0);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fd[0]);
    dup2(pipe_fd[1], 2);
    close(pipe_fd[1]);
    body();
    std::exit(0);
  }
  close(pipe_fd[1]);
  ChildResult r;
  if (parent) parent(pid, pipe_fd[0], r.err);
  char buf[512];
  ssize_t n;
  while ((n = read(pipe_fd[0], buf, sizeof buf)) > 0) r.err.append(buf, static_cast<size_t>(n));
  close(pipe_fd[0]);
  waitpid(pid, &r.status, 0);
  return r;
}

// Exit handlers that leave a trace on stderr, so the parent can count them.
void HandlerA() { (void)!write(2, "A", 1); }
void HandlerB() { (void)!write(2, "B", 1); }
// A handler that waits (and so looks for signals) while a SIGTERM comes in.
void HandlerSignalled() {
  raise(SIGTERM);
  DosPollSignals();
  (void)!write(2, "T", 1);
}
// A handler that itself ends the program, as a shutdown that fails might.
void HandlerHalts() {
  (void)!write(2, "H", 1);
  DosHalt(7);
}

TEST_F(DosFolder, OpenReportsTheRuntimeErrorNumbers) {
  Put("DATA.BIN", "abc");
  ASSERT_EQ(mkdir("SUB", 0755), 0);
  struct Case {
    const char* name;
    DosOpenMode mode;
    int error;
  };
  const Case cases[] = {
      {"DATA.BIN", kDosRead, kDosOk},
      {"DATA.BIN", kDosReadWrite, kDosOk},
      {"MISSING.TXT", kDosRead, kDosFileNotFound},
      {"MISSING.TXT", kDosReadWrite, kDosFileNotFound},
      {"NODIR\\FILE.TXT", kDosRead, kDosPathNotFound},
      {"NODIR\\FILE.TXT", kDosCreate, kDosPathNotFound},
      {"DATA.BIN\\FILE.TXT", kDosRead, kDosPathNotFound},  // a file used as a folder
      {"SUB", kDosRead, kDosAccessDenied},                 // a folder opened as a file
      {"SUB", kDosCreate, kDosAccessDenied},
      {"", kDosRead, kDosFileNotFound},
      // Only regular files open, and at once: a FIFO with nobody at its
      // other end, and a device that never runs dry, under any name.
      {"PIPE", kDosRead, kDosAccessDenied},
      {"PIPE", kDosReadWrite, kDosAccessDenied},
      {"PIPE", kDosCreate, kDosAccessDenied},
      {"ZERO.LNK", kDosRead, kDosAccessDenied},
      {"ZERO.LNK", kDosCreate, kDosAccessDenied},
      {"/dev/zero", kDosRead, kDosAccessDenied},
      {"/dev/null", kDosReadWrite, kDosAccessDenied},
  };
  ASSERT_EQ(mkfifo("PIPE", 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", "ZERO.LNK"), 0);
  alarm(20);  // an open that blocks ends the test
  for (const Case& c : cases) {
    DosFile f;
    EXPECT_EQ(DosOpen(f, c.name, c.mode), c.error) << c.name << " mode " << int(c.mode);
    if (c.error == kDosOk) EXPECT_EQ(DosClose(f), kDosOk);
    else EXPECT_EQ(f.fd, -1);
  }
  alarm(0);
}

// A file opened for reading ends where it ended at the opening: one that
// keeps growing behind the reader cannot keep it reading.
TEST_F(DosFolder, ReadingEndsWhereTheFileEndedAtTheOpening) {
  Put("GROWS.TXT", "abc");
  DosFile bytes, block;
  ASSERT_EQ(DosOpen(bytes, "GROWS.TXT", kDosRead), kDosOk);
  ASSERT_EQ(DosOpen(block, "GROWS.TXT", kDosRead), kDosOk);
  int fd = open("GROWS.TXT", O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "def", 3), 3);
  close(fd);
  std::string seen;
  int error = kDosOk;
  for (int c; (c = DosGetByte(bytes, &error)) >= 0;) seen += static_cast<char>(c);
  EXPECT_EQ(seen, "abc");
  EXPECT_EQ(error, kDosOk);
  char buf[16];
  int got = 0;
  EXPECT_EQ(DosRead(block, buf, sizeof buf, &got), kDosOk);
  EXPECT_EQ(std::string(buf, got), "abc");
  DosClose(bytes);
  DosClose(block);
  // Read and write opens are not bounded: the file is the door's own.
  DosFile both;
  ASSERT_EQ(DosOpen(both, "GROWS.TXT", kDosReadWrite), kDosOk);
  EXPECT_EQ(DosRead(both, buf, sizeof buf, &got), kDosOk);
  EXPECT_EQ(std::string(buf, got), "abcdef");
  DosClose(both);
}

TEST_F(DosFolder, ReadWriteCloseOnTheWrongFileGiveTheirNumbers) {
  Put("DATA.BIN", "abc");
  DosFile closed;
  char buf[4];
  int got = -1, error = -1;
  EXPECT_EQ(DosRead(closed, buf, 4, &got), kDosFileNotOpen);
  EXPECT_EQ(DosWrite(closed, "x", 1), kDosFileNotOpen);
  EXPECT_EQ(DosGetByte(closed, &error), -1);
  EXPECT_EQ(error, kDosFileNotOpen);
  EXPECT_EQ(DosClose(closed), kDosFileNotOpen);

  DosFile reader;
  ASSERT_EQ(DosOpen(reader, "DATA.BIN", kDosRead), kDosOk);
  EXPECT_EQ(DosWrite(reader, "x", 1), kDosFileNotOpenForOutput);
  EXPECT_EQ(DosClose(reader), kDosOk);

  DosFile writer;
  ASSERT_EQ(DosOpen(writer, "NEW.BIN", kDosCreate), kDosOk);
  EXPECT_EQ(DosRead(writer, buf, 4, &got), kDosFileNotOpenForInput);
  EXPECT_EQ(DosGetByte(writer, &error), -1);
  EXPECT_EQ(error, kDosFileNotOpenForInput);
  EXPECT_EQ(DosClose(writer), kDosOk);
}

TEST_F(DosFolder, CreateCutsTheFileAndReadsComeBackWhole) {
  Put("DATA.BIN", "old contents that are longer");
  DosFile f;
  ASSERT_EQ(DosOpen(f, "DATA.BIN", kDosCreate), kDosOk);
  EXPECT_EQ(DosWrite(f, "new", 3), kDosOk);
  EXPECT_EQ(DosClose(f), kDosOk);
  EXPECT_EQ(Get("DATA.BIN"), "new");

  // Bytes and blocks mixed: the block read continues where the bytes stopped.
  ASSERT_EQ(DosOpen(f, "DATA.BIN", kDosRead), kDosOk);
  int error = -1;
  EXPECT_EQ(DosGetByte(f, &error), 'n');
  EXPECT_EQ(error, kDosOk);
  char buf[8] = {};
  int got = 0;
  EXPECT_EQ(DosRead(f, buf, 8, &got), kDosOk);
  EXPECT_EQ(got, 2);
  EXPECT_EQ(std::string(buf, 2), "ew");
  EXPECT_EQ(DosGetByte(f, &error), -1);  // end of file is no error
  EXPECT_EQ(error, kDosOk);
  EXPECT_EQ(DosClose(f), kDosOk);
}

TEST_F(DosFolder, WriteAfterReadingBytesGoesWhereTheReaderStands) {
  Put("DATA.BIN", "abcdef");
  DosFile f;
  ASSERT_EQ(DosOpen(f, "DATA.BIN", kDosReadWrite), kDosOk);
  int error;
  EXPECT_EQ(DosGetByte(f, &error), 'a');
  EXPECT_EQ(DosGetByte(f, &error), 'b');
  EXPECT_EQ(DosWrite(f, "XY", 2), kDosOk);
  EXPECT_EQ(DosClose(f), kDosOk);
  EXPECT_EQ(Get("DATA.BIN"), "abXYef");
}

TEST_F(DosFolder, NamesTakeEitherSeparatorAndAnyLetterCase) {
  ASSERT_EQ(mkdir("Doors", 0755), 0);
  Put("Doors/Door.Sys", "drop file");
  const char* names[] = {"Doors/Door.Sys", "DOORS\\DOOR.SYS", "doors/door.sys", "dOoRs\\dOoR.sYs",
                         "C:DOORS\\DOOR.SYS", "c:Doors/DOOR.SYS", ".\\DOORS\\door.sys"};
  for (const char* name : names) {
    DosFile f;
    ASSERT_EQ(DosOpen(f, name, kDosRead), kDosOk) << name;
    char buf[16] = {};
    int got = 0;
    EXPECT_EQ(DosRead(f, buf, 16, &got), kDosOk);
    EXPECT_EQ(std::string(buf, got), "drop file") << name;
    DosClose(f);
    EXPECT_TRUE(DosFileCanOpen(name, kDosReadWrite)) << name;
  }
  // A new file is created in the folder found without regard to case, under
  // the spelling given.
  DosFile f;
  ASSERT_EQ(DosOpen(f, "DOORS\\NEW.TXT", kDosCreate), kDosOk);
  DosClose(f);
  EXPECT_EQ(Get("Doors/NEW.TXT"), "");
  // An absolute name with a drive: the drive's root is the host's root.
  char abs_name[256];
  std::snprintf(abs_name, sizeof abs_name, "C:%s\\DOORS\\DOOR.SYS", dir_);
  for (char* p = abs_name; *p; ++p)
    if (*p == '/') *p = '\\';
  ASSERT_EQ(DosOpen(f, abs_name, kDosRead), kDosOk) << abs_name;
  DosClose(f);
}

TEST_F(DosFolder, AWrittenSpellingThatExistsIsTakenAsItIs) {
  Put("door.sys", "lower");
  Put("DOOR.SYS", "upper");
  DosFile f;
  char buf[8];
  int got;
  ASSERT_EQ(DosOpen(f, "DOOR.SYS", kDosRead), kDosOk);
  DosRead(f, buf, 8, &got);
  DosClose(f);
  EXPECT_EQ(std::string(buf, got), "upper");
  ASSERT_EQ(DosOpen(f, "door.sys", kDosRead), kDosOk);
  DosRead(f, buf, 8, &got);
  DosClose(f);
  EXPECT_EQ(std::string(buf, got), "lower");
  // Spelt neither way, the name in capitals is the one taken, whatever
  // order the folder lists its entries in.
  ASSERT_EQ(mkdir("SUB", 0755), 0);
  Put("SUB/Door.Sys", "mixed");
  Put("SUB/DOOR.SYS", "upper");
  Put("SUB/door.SYS", "other");
  ASSERT_EQ(DosOpen(f, "SUB\\dOOR.sys", kDosRead), kDosOk);
  DosRead(f, buf, 8, &got);
  DosClose(f);
  EXPECT_EQ(std::string(buf, got), "upper");
}

TEST_F(DosFolder, FileCanOpenTellsWhatAnOpenWouldDo) {
  Put("DATA.BIN", "x");
  ASSERT_EQ(mkdir("SUB", 0755), 0);
  EXPECT_TRUE(DosFileCanOpen("data.bin", kDosRead));
  EXPECT_TRUE(DosFileCanOpen("DATA.BIN", kDosReadWrite));
  EXPECT_FALSE(DosFileCanOpen("MISSING", kDosRead));
  EXPECT_FALSE(DosFileCanOpen("SUB", kDosReadWrite));
  EXPECT_FALSE(DosFileCanOpen("", kDosRead));
  ASSERT_EQ(mkfifo("PIPE", 0644), 0);
  alarm(20);  // an open that blocks ends the test
  EXPECT_FALSE(DosFileCanOpen("PIPE", kDosRead));
  EXPECT_FALSE(DosFileCanOpen("PIPE", kDosCreate));
  EXPECT_FALSE(DosFileCanOpen("/dev/zero", kDosRead));
  alarm(0);
  EXPECT_TRUE(DosFileCanOpen("MISSING", kDosCreate));  // the folder takes new files
  EXPECT_FALSE(DosFileCanOpen("NODIR\\MISSING", kDosCreate));
}

TEST_F(DosFolder, ReplaceFileSwapsTheWholeFileAndLeavesNoTemporary) {
  Put("ledger.dat", "old");
  ASSERT_EQ(chmod("ledger.dat", 0640), 0);
  EXPECT_EQ(DosReplaceFile("LEDGER.DAT", "brand new", 9), kDosOk);
  EXPECT_EQ(Get("ledger.dat"), "brand new");  // the existing spelling is kept
  EXPECT_EQ(Get("LEDGER.DAT"), "<missing>");
  struct stat st;
  ASSERT_EQ(stat("ledger.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(DosReplaceFile("FRESH.DAT", "abc", 3), kDosOk);
  EXPECT_EQ(Get("FRESH.DAT"), "abc");
  EXPECT_EQ(DosReplaceFile("NODIR\\X.DAT", "abc", 3), kDosPathNotFound);
  EXPECT_EQ(std::system("test $(ls -A | wc -l) -eq 2"), 0) << "a temporary file was left";
}

// The new file is never more readable than the one it replaces (a file of
// other names too), nor than the cap; umask 022 would make a new file 0644.
TEST_F(DosFolder, ReplaceFileNeverWidensTheRights) {
  struct Case {
    const char* what;
    int mode;    // of the file replaced; -1: none there
    int links;   // its names
    int cap;
    int expect;
  };
  const Case cases[] = {
      {"private file", 0600, 1, 0777, 0600},
      {"group-readable file", 0640, 1, 0777, 0640},
      {"file readable by others, capped", 0644, 1, 0640, 0640},
      {"private file of two names", 0600, 2, 0777, 0600},
      {"new file", -1, 1, 0777, 0644},
      {"new file, capped", -1, 1, 0600, 0600},
  };
  umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::system("rm -f ./*");
    if (c.mode >= 0) {
      Put("SOURCE.DAT", "old");
      ASSERT_EQ(chmod("SOURCE.DAT", static_cast<mode_t>(c.mode)), 0);
      if (c.links > 1) {
        ASSERT_EQ(link("SOURCE.DAT", "OTHER.NAME"), 0);
      }
    }
    ASSERT_EQ(DosReplaceFile("SOURCE.DAT", "new", 3, c.cap), kDosOk);
    struct stat st;
    ASSERT_EQ(lstat("SOURCE.DAT", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(c.expect));
    EXPECT_EQ(Get("SOURCE.DAT"), "new");
    if (c.links > 1) {
      EXPECT_EQ(Get("OTHER.NAME"), "old");
    }
  }
}

// A symbolic link (to a private file, or dangling) and a folder are not
// replaced: the link stays the sysop's, its target is neither written nor
// opened wider, and nothing is left beside them. DosOpenOwn does not open
// through a link either, and DosKindOf tells what each name is.
TEST_F(DosFolder, ReplaceFileAndOpenOwnLeaveLinksAlone) {
  Put("private.dat", "secret");
  ASSERT_EQ(chmod("private.dat", 0600), 0);
  ASSERT_EQ(symlink("private.dat", "LINKED.DAT"), 0);
  ASSERT_EQ(symlink("nowhere.dat", "DANGLING.DAT"), 0);
  ASSERT_EQ(mkdir("FOLDER.DAT", 0755), 0);
  ASSERT_EQ(mkfifo("PIPE.DAT", 0600), 0);
  for (const char* name : {"LINKED.DAT", "DANGLING.DAT", "FOLDER.DAT", "PIPE.DAT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(DosReplaceFile(name, "new", 3), kDosAccessDenied);
    for (DosOpenMode mode : {kDosRead, kDosReadWrite}) {
      DosFile f;
      EXPECT_EQ(DosOpenOwn(f, name, mode), kDosAccessDenied);
      EXPECT_EQ(f.fd, -1);
    }
    EXPECT_EQ(DosFilePermissions(name), -1);
  }
  EXPECT_EQ(DosKindOf("LINKED.DAT"), kDosKindLink);
  EXPECT_EQ(DosKindOf("DANGLING.DAT"), kDosKindLink);
  EXPECT_EQ(DosKindOf("FOLDER.DAT"), kDosKindDirectory);
  EXPECT_EQ(DosKindOf("PIPE.DAT"), kDosKindFifo);
  EXPECT_EQ(DosKindOf("/dev/null"), kDosKindDevice);
  EXPECT_EQ(DosKindOf("private.dat"), kDosKindRegular);
  EXPECT_EQ(DosKindOf("MISSING.DAT"), kDosKindMissing);
  EXPECT_EQ(DosFilePermissions("private.dat"), 0600);
  char target[64] = {};
  ASSERT_GT(readlink("LINKED.DAT", target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "private.dat");
  EXPECT_EQ(Get("private.dat"), "secret");
  struct stat st;
  ASSERT_EQ(stat("private.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(Get("nowhere.dat"), "<missing>");
  EXPECT_EQ(std::system("test $(ls -A | wc -l) -eq 5"), 0) << "a temporary file was left";
  DosFile f;
  ASSERT_EQ(DosOpenOwn(f, "private.dat", kDosRead), kDosOk);
  EXPECT_EQ(DosClose(f), kDosOk);
}

TEST_F(DosFolder, ReplaceFileThatCannotBeWrittenKeepsTheOldFile) {
  Put("LEDGER.DAT", "old contents");
  // The file size limit stands in for a full disk: the write fails part way.
  ChildResult r = RunChild([] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {4, 4};
    setrlimit(RLIMIT_FSIZE, &lim);
    _exit(DosReplaceFile("LEDGER.DAT", "new contents", 12));
  });
  EXPECT_TRUE(r.Exited(kDosDiskWriteError)) << r.status;
  EXPECT_EQ(Get("LEDGER.DAT"), "old contents");
  EXPECT_EQ(std::system("test $(ls -A | wc -l) -eq 1"), 0) << "a temporary file was left";
}

TEST_F(DosFolder, LockIsExclusiveAmongProcessesAndNeverWaits) {
  DosLock lock;
  ASSERT_EQ(DosTryLockExclusive(lock, "SHARED.DAT"), kDosOk);
  auto other_process_try = [] {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      DosLock mine;
      _exit(DosTryLockExclusive(mine, "shared.dat"));  // the same lock, any case
    }
    int status;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(other_process_try(), kDosLockBusy);
  DosUnlock(lock);
  EXPECT_EQ(other_process_try(), kDosOk);
  // A reader's shared lock (any user who can open the file) holds it too.
  int reader = open("SHARED.DAT.LCK", O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(flock(reader, LOCK_SH), 0);
  EXPECT_EQ(other_process_try(), kDosLockBusy);
  close(reader);
  EXPECT_EQ(DosTryLockExclusive(lock, "NODIR\\SHARED.DAT"), kDosPathNotFound);
}

// How many processes wait in the kernel's queue for the lock file at path
// (the blocked requests /proc/locks lists for its inode).
int WaitersFor(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  std::string text;
  int fd = open("/proc/locks", O_RDONLY);
  if (fd < 0) return -1;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fd);
  std::string inode = ":" + std::to_string(st.st_ino) + " ";
  int waiters = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) ++waiters;
    at = end + 1;
  }
  return waiters;
}

// Waits until that many processes wait for the lock (10 s at most).
bool AwaitWaiters(const char* path, int count) {
  for (int i = 0; i < 10000; ++i) {
    if (WaitersFor(path) >= count) return true;
    usleep(1000);
  }
  return false;
}

// The lock waited for in turn, as the ledger waits for it but without a
// door around: sleeps on the wake descriptor between polls. Returns the
// last poll's result (kDosLockBusy when limit_ms ran out).
int AwaitQueuedLock(DosLock& lock, const Text& name, int limit_ms = 20000) {
  int error = DosLockOrQueue(lock, name);
  for (int waited = 0; error == kDosLockBusy && waited < limit_ms; waited += 100) {
    pollfd p{DosLockWakeFd(), POLLIN, 0};
    if (p.fd >= 0) {
      poll(&p, 1, 100);
    } else {
      usleep(100 * 1000);
    }
    error = DosLockPoll(lock, name);
  }
  return error;
}

// Writes one byte to a pipe, reads one: the children's signals.
void Tell(int fd, char c) { (void)!write(fd, &c, 1); }
char Hear(int fd) {
  char c = 0;
  return read(fd, &c, 1) == 1 ? c : 0;
}

// Processes that find the lock taken get it in the order they asked, each
// once the one before lets go.
TEST_F(DosFolder, QueuedWaitsAreServedInTheOrderTheyAsked) {
  DosLock held;
  ASSERT_EQ(DosTryLockExclusive(held, "SHARED.DAT"), kDosOk);
  int order[2];
  ASSERT_EQ(pipe(order), 0);
  constexpr int kWaiters = 6;
  std::vector<pid_t> children;
  for (int i = 0; i < kWaiters; ++i) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      close(order[0]);
      DosLock mine;
      if (AwaitQueuedLock(mine, "SHARED.DAT") != kDosOk) _exit(1);
      Tell(order[1], static_cast<char>('a' + i));
      DosUnlock(mine);
      _exit(0);
    }
    children.push_back(pid);
    // The next one asks once this one is in the queue.
    ASSERT_TRUE(AwaitWaiters("SHARED.DAT.LCK", i + 1)) << "waiter " << i;
  }
  close(order[1]);
  DosUnlock(held);
  std::string served;
  while (char c = Hear(order[0])) served += c;
  close(order[0]);
  EXPECT_EQ(served, "abcdef");
  for (pid_t pid : children) {
    int status;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

// A wait given up leaves its place in the queue until the lock comes; the
// lock then goes on to the next process at once, or back to this process
// when it asked again meanwhile (it keeps its place).
TEST_F(DosFolder, AWaitGivenUpPassesTheLockOnOrIsTakenUpAgain) {
  struct Case {
    bool asks_again;
    const char* served;
  };
  for (const Case& c : {Case{false, "C"}, Case{true, "BC"}}) {
    DosLock held;
    ASSERT_EQ(DosTryLockExclusive(held, "SHARED.DAT"), kDosOk);
    int order[2], go_b[2], asked[2];
    ASSERT_EQ(pipe(order), 0);
    ASSERT_EQ(pipe(go_b), 0);
    ASSERT_EQ(pipe(asked), 0);
    fflush(nullptr);
    pid_t b = fork();
    if (b == 0) {
      close(order[0]);
      close(go_b[1]);
      DosLock mine;
      if (DosLockOrQueue(mine, "SHARED.DAT") != kDosLockBusy) _exit(1);
      DosLockLeave(mine);
      if (DosLockWakeFd() != -1) _exit(2);  // nothing wakes a wait given up
      if (Hear(go_b[0]) == 'y') {
        if (DosLockOrQueue(mine, "SHARED.DAT") != kDosLockBusy) _exit(3);
        Tell(asked[1], 'w');
        if (AwaitQueuedLock(mine, "SHARED.DAT") != kDosOk) _exit(4);
        Tell(order[1], 'B');
        DosUnlock(mine);
      }
      _exit(0);
    }
    close(go_b[0]);
    ASSERT_TRUE(AwaitWaiters("SHARED.DAT.LCK", 1));
    fflush(nullptr);
    pid_t cp = fork();
    if (cp == 0) {
      close(order[0]);
      DosLock mine;
      if (AwaitQueuedLock(mine, "SHARED.DAT") != kDosOk) _exit(1);
      Tell(order[1], 'C');
      DosUnlock(mine);
      _exit(0);
    }
    close(order[1]);
    ASSERT_TRUE(AwaitWaiters("SHARED.DAT.LCK", 2));
    if (c.asks_again) {
      Tell(go_b[1], 'y');
      EXPECT_EQ(Hear(asked[0]), 'w');  // B asked again; its place stays where it was
    }
    DosUnlock(held);
    std::string served;
    if (c.asks_again) {
      while (char ch = Hear(order[0])) served += ch;
    } else {
      served += Hear(order[0]);
      Tell(go_b[1], 'n');
    }
    close(go_b[1]);
    close(order[0]);
    close(asked[0]);
    close(asked[1]);
    EXPECT_EQ(served, c.served) << (c.asks_again ? "asked again" : "given up");
    for (pid_t pid : {b, cp}) {
      int status;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
  }
}

// A child forked while its parent waits in the queue has a queue of its
// own: it waits for the lock on its own and gets it after the parent.
TEST_F(DosFolder, AForkedChildWaitsForTheLockOnItsOwn) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer starts no thread in a child forked from a process with threads";
#endif
  int holder_go[2], served[2];
  ASSERT_EQ(pipe(holder_go), 0);
  ASSERT_EQ(pipe(served), 0);
  DosLock held;
  ASSERT_EQ(DosTryLockExclusive(held, "SHARED.DAT"), kDosOk);
  fflush(nullptr);
  pid_t parent = fork();
  if (parent == 0) {
    close(served[0]);
    DosLock mine;
    if (DosLockOrQueue(mine, "SHARED.DAT") != kDosLockBusy) _exit(1);
    if (!AwaitWaiters("SHARED.DAT.LCK", 1)) _exit(2);
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      DosLock own;
      int error = AwaitQueuedLock(own, "SHARED.DAT");
      Tell(served[1], error == kDosOk ? 'c' : 'x');
      DosUnlock(own);
      _exit(0);
    }
    if (!AwaitWaiters("SHARED.DAT.LCK", 2)) _exit(3);
    Tell(served[1], 'q');  // both wait
    if (AwaitQueuedLock(mine, "SHARED.DAT") != kDosOk) _exit(4);
    Tell(served[1], 'p');
    DosUnlock(mine);
    int status;
    waitpid(child, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 5);
  }
  close(served[1]);
  EXPECT_EQ(Hear(served[0]), 'q');
  DosUnlock(held);
  std::string order;
  while (char c = Hear(served[0])) order += c;
  close(served[0]);
  EXPECT_EQ(order, "pc");
  int status;
  waitpid(parent, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(holder_go[0]);
  close(holder_go[1]);
}

// Takers that wait in turn and takers of an older build that only try, once
// every millisecond, on one lock: never two at once. Each marks its hold
// with a file only one can make, and adds one to a count with a pause
// between reading and writing it, so an overlap shows in either.
TEST_F(DosFolder, TakersInTurnAndTakersThatOnlyTryNeverHoldTheLockTogether) {
  Put("COUNT", "0");
  constexpr int kEach = 40;
  std::vector<pid_t> takers;
  for (int i = 0; i < 6; ++i) {
    bool in_turn = i % 2 == 0;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      for (int n = 0; n < kEach; ++n) {
        DosLock lock;
        if (in_turn) {
          if (AwaitQueuedLock(lock, "SHARED.DAT") != kDosOk) _exit(1);
        } else {
          while (DosTryLockExclusive(lock, "SHARED.DAT") == kDosLockBusy) usleep(1000);
          if (lock.fd < 0) _exit(1);
        }
        int mark = open("HELD", O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (mark < 0) _exit(2);  // another taker holds it too
        close(mark);
        int count = std::atoi(Get("COUNT").c_str());
        usleep(200);
        Put("COUNT", std::to_string(count + 1));
        unlink("HELD");
        DosUnlock(lock);
      }
      _exit(0);
    }
    takers.push_back(pid);
  }
  for (pid_t pid : takers) {
    int status;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(Get("COUNT"), std::to_string(6 * kEach));
}

// The lock file: created for its owner alone, never through a link, only a
// regular file; an existing one loses others' permissions, keeps the group's.
TEST_F(DosFolder, LockFileIsTheOwnersAloneAndNeverALink) {
  umask(0);
  DosLock lock;
  ASSERT_EQ(DosTryLockExclusive(lock, "SHARED.DAT"), kDosOk);
  DosUnlock(lock);
  struct stat st;
  ASSERT_EQ(lstat("SHARED.DAT.LCK", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(chmod("SHARED.DAT.LCK", 0666), 0);
  ASSERT_EQ(DosTryLockExclusive(lock, "SHARED.DAT"), kDosOk);
  DosUnlock(lock);
  ASSERT_EQ(lstat("SHARED.DAT.LCK", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  umask(022);

  // A dangling link does not create its target; a link to a file is not
  // followed either; a FIFO is refused without blocking.
  ASSERT_EQ(symlink("target.txt", "LINKED.DAT.LCK"), 0);
  EXPECT_EQ(DosTryLockExclusive(lock, "LINKED.DAT"), kDosAccessDenied);
  EXPECT_EQ(Get("target.txt"), "<missing>");
  Put("target.txt", "kept");
  EXPECT_EQ(DosTryLockExclusive(lock, "LINKED.DAT"), kDosAccessDenied);
  ASSERT_EQ(mkfifo("PIPED.DAT.LCK", 0600), 0);
  EXPECT_EQ(DosTryLockExclusive(lock, "PIPED.DAT"), kDosAccessDenied);
  EXPECT_EQ(lock.fd, -1);
  EXPECT_EQ(Get("target.txt"), "kept");
}

// Run by the superuser in a folder of another account (the sysop's tool run
// as root), the files it makes are the folder owner's and a file it
// replaces keeps its owner and mode, so the door, running under that
// account, can still write them and take their lock.
TEST_F(DosFolder, FilesMadeAsRootStayTheFolderOwners) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as root only";
  constexpr uid_t kAccount = 65534, kOther = 4321;
  ASSERT_EQ(chown(dir_, kAccount, kAccount), 0);
  auto owner = [](const char* path) {
    struct stat st;
    return stat(path, &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
  };
  ASSERT_EQ(DosReplaceFile("NEW.MAP", "abc", 3), kDosOk);
  DosLock lock;
  ASSERT_EQ(DosTryLockExclusive(lock, "NEW.MAP"), kDosOk);
  DosUnlock(lock);
  EXPECT_EQ(owner("NEW.MAP"), kAccount);
  EXPECT_EQ(owner("NEW.MAP.LCK"), kAccount);

  Put("OLD.MAP", "x");
  ASSERT_EQ(chown("OLD.MAP", kOther, kOther), 0);
  ASSERT_EQ(chmod("OLD.MAP", 0640), 0);
  ASSERT_EQ(DosReplaceFile("OLD.MAP", "yz", 2), kDosOk);
  struct stat st;
  ASSERT_EQ(stat("OLD.MAP", &st), 0);
  EXPECT_EQ(st.st_uid, kOther);
  EXPECT_EQ(st.st_gid, static_cast<gid_t>(kOther));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Get("OLD.MAP"), "yz");

  // A log this process starts is the account's too.
  ASSERT_EQ(DosAppendRecord("NEW.LOG", "line\n", 5, 1 << 20), kDosOk);
  EXPECT_EQ(owner("NEW.LOG"), kAccount);
}

// Nothing the folder's account can name leads root to give away, or to
// change the rights of, a file elsewhere: not an existing lock file that is
// a hard link to a root file, nor a ledger name that is a link to another
// account's set-user file (the link is not replaced, its target untouched).
TEST_F(DosFolder, RootGivesNoFileAwayThroughALink) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as root only";
  constexpr uid_t kAccount = 65534, kOther = 5151;
  ASSERT_EQ(chown(dir_, kAccount, kAccount), 0);
  std::string victim = std::string(dir_) + ".victim";
  Put(victim.c_str(), "root's");
  ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
  ASSERT_EQ(link(victim.c_str(), "HELD.MAP.LCK"), 0);
  DosLock lock;
  ASSERT_EQ(DosTryLockExclusive(lock, "HELD.MAP"), kDosOk);
  DosUnlock(lock);
  struct stat st;
  ASSERT_EQ(stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u) << "a hard-linked root file was given away";
  EXPECT_EQ(st.st_mode & 07777, 0644u) << "a hard-linked root file lost its rights";
  unlink(victim.c_str());

  std::string target = std::string(dir_) + ".target";
  Put(target.c_str(), "someone's");
  ASSERT_EQ(chown(target.c_str(), kOther, kOther), 0);
  ASSERT_EQ(chmod(target.c_str(), 06755), 0);
  ASSERT_EQ(symlink(target.c_str(), "LINKED.MAP"), 0);
  EXPECT_EQ(DosReplaceFile("LINKED.MAP", "new", 3), kDosAccessDenied);
  ASSERT_EQ(lstat("LINKED.MAP", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kOther);
  EXPECT_EQ(st.st_mode & 07777, 06755u);
  EXPECT_EQ(Get(target.c_str()), "someone's");
  unlink(target.c_str());
}

// What is no regular file does not open, and the open never blocks (a FIFO
// without a writer would wait for ever).
TEST_F(DosFolder, OnlyARegularFileOpens) {
  ASSERT_EQ(mkfifo("PIPE.DAT", 0600), 0);
  ASSERT_EQ(mkdir("FOLDER.DAT", 0755), 0);
  for (const char* name : {"PIPE.DAT", "FOLDER.DAT", "/dev/zero", "/dev/null"}) {
    for (DosOpenMode mode : {kDosRead, kDosReadWrite}) {
      DosFile f;
      EXPECT_EQ(DosOpen(f, name, mode), kDosAccessDenied) << name << " " << mode;
      EXPECT_EQ(f.fd, -1) << name;
      EXPECT_FALSE(DosFileCanOpen(name, mode)) << name << " " << mode;
    }
  }
  Put("PLAIN.DAT", "abc");
  DosFile f;
  ASSERT_EQ(DosOpen(f, "PLAIN.DAT", kDosRead), kDosOk);
  EXPECT_EQ(DosFileSize(f), 3);
  int got = 0;
  char buf[8];
  EXPECT_EQ(DosRead(f, buf, 8, &got), kDosOk);
  EXPECT_EQ(got, 3);
  EXPECT_EQ(fcntl(f.fd, F_GETFL) & O_NONBLOCK, 0);  // reads block as usual
  EXPECT_EQ(DosClose(f), kDosOk);
}

// Each kind of ending, the chain seen from outside: handlers last-added
// first, each exactly once.
TEST(DosExitChain, RunsOnceOnEveryEnding) {
  struct Case {
    const char* what;
    std::function<void()> end;
    int code;    // exit code, or -signal
    const char* err;
  };
  const Case cases[] = {
      {"return from main", [] {}, 0, "BA"},
      {"exit", [] { std::exit(3); }, 3, "BA"},
      {"halt", [] { DosHalt(9); }, 9, "BA"},
      {"run-time error", [] { DosRunError(kDosDiskReadError); }, 100,
       "Runtime error 100: disk read error.\nBA"},
      {"SIGTERM", [] { raise(SIGTERM); DosPollSignals(); _exit(50); }, -SIGTERM, "BA"},
      {"SIGINT", [] { raise(SIGINT); DosPollSignals(); _exit(50); }, -SIGINT, "BA"},
      {"halt inside a handler", [] { DosAddExitHandler(HandlerHalts); DosHalt(4); }, 7, "HBA"},
      {"SIGTERM while the chain runs", [] { DosAddExitHandler(HandlerSignalled); DosHalt(6); }, 6,
       "TBA"},
      {"halt after a handler was taken off",
       [] { DosRemoveExitHandler(HandlerB); DosHalt(5); }, 5, "A"},
  };
  for (const Case& c : cases) {
    ChildResult r = RunChild([&c] {
      DosInstallSignals();
      DosAddExitHandler(HandlerA);
      DosAddExitHandler(HandlerB);
      c.end();
    });
    if (c.code >= 0) EXPECT_TRUE(r.Exited(c.code)) << c.what << " status " << r.status;
    else EXPECT_TRUE(r.Signalled(-c.code)) << c.what << " status " << r.status;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

TEST(DosExitChain, ASignalFromOutsideEndsTheWaitingMainLine) {
  ChildResult r = RunChild(
      [] {
        DosInstallSignals();
        DosAddExitHandler(HandlerA);
        (void)!write(2, "ready", 5);
        for (;;) {  // a main line that waits, as the idle wait does
          usleep(1000);
          DosPollSignals();
        }
      },
      [](pid_t pid, int err_fd, std::string& err) {
        char c;
        while (err.size() < 5 && read(err_fd, &c, 1) == 1) err += c;  // "ready"
        usleep(20 * 1000);
        kill(pid, SIGTERM);
      });
  EXPECT_TRUE(r.Signalled(SIGTERM)) << r.status;
  EXPECT_EQ(r.err, "readyA");
}

TEST(DosExitChain, PipeAndHangUpDoNotEndTheProgram) {
  ChildResult r = RunChild([] {
    DosInstallSignals();
    DosAddExitHandler(HandlerA);
    int p[2];
    if (pipe(p) != 0) _exit(90);
    close(p[0]);
    if (write(p[1], "x", 1) != -1 || errno != EPIPE) _exit(91);  // SIGPIPE ignored
    raise(SIGHUP);  // the caller's line hangs up; the door goes on
    DosPollSignals();
    DosHalt(0);
  });
  EXPECT_TRUE(r.Exited(0)) << r.status;
  EXPECT_EQ(r.err, "A");
}

TEST(DosExitChain, RunErrorWritesItsLineOnTheLocalScreen) {
  VideoReset();
  DosSetHaltThrows(true);
  int code = -1;
  try {
    DosRunError(kDosPathNotFound);
  } catch (const DosHaltException& e) {
    code = e.code;
  }
  DosSetHaltThrows(false);
  EXPECT_EQ(code, kDosPathNotFound);
  std::string row;
  for (int col = 0; col < kScreenColumns; ++col) row += static_cast<char>(VideoMemory[kScreenColumns * 2 + col * 2]);
  EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), "Runtime error 3: path not found.");
}

TEST(DosDirectories, OneDriveCAndTheHostsDirectory) {
  EXPECT_EQ(DosGetDrive(), 2);
  EXPECT_EQ(DosSetDrive(2), kDosOk);
  EXPECT_EQ(DosSetDrive(0), kDosInvalidDrive);
  char old_dir[4096];
  ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
  ASSERT_EQ(DosChDir("C:\\"), kDosOk);
  Text dir;
  EXPECT_EQ(DosGetDir(dir), kDosOk);
  EXPECT_EQ(dir, "C:\\");
  ASSERT_EQ(DosChDir("\\TMP"), kDosOk);  // found without regard to case
  EXPECT_EQ(DosGetDir(dir), kDosOk);
  EXPECT_EQ(dir, "C:\\tmp");
  EXPECT_EQ(DosChDir("\\NO\\SUCH\\DIR"), kDosPathNotFound);
  ASSERT_EQ(chdir(old_dir), 0);
}

TEST(DosEnvironment, ComspecFallsBackToShell) {
  setenv("CASINO_TEST_VAR", "value", 1);
  EXPECT_EQ(DosGetEnv("CASINO_TEST_VAR"), "value");
  EXPECT_EQ(DosGetEnv("CASINO_TEST_UNSET_VAR"), "");
  const char* old = std::getenv("COMSPEC");
  std::string saved = old ? old : "";
  unsetenv("COMSPEC");
  setenv("SHELL", "/bin/sh", 1);
  EXPECT_EQ(DosGetEnv("COMSPEC"), "/bin/sh");
  setenv("COMSPEC", "/bin/dash", 1);
  EXPECT_EQ(DosGetEnv("COMSPEC"), "/bin/dash");
  if (old) setenv("COMSPEC", saved.c_str(), 1);
  else unsetenv("COMSPEC");
}

TEST_F(DosFolder, ExecRunsAProgramAndWaits) {
  EXPECT_EQ(DosExec("/bin/true", ""), kDosOk);
  EXPECT_EQ(DosExec("touch", " ONE.TXT\tTWO.TXT "), kDosOk);  // found on the search path
  EXPECT_EQ(Get("ONE.TXT"), "");
  EXPECT_EQ(Get("TWO.TXT"), "");
  EXPECT_EQ(DosExec("C:\\NO\\SUCH\\PROGRAM", ""), kDosFileNotFound);
  EXPECT_EQ(DosExec("no-such-program-here", ""), kDosFileNotFound);
}

// A failure message on standard error takes the form of where it goes:
// code page 437 with CR LF on the caller's terminal, UTF-8 with LF in a
// pipe (a board's log) and on the sysop's own terminal. The bells a fatal
// message begins with ring the sysop's terminal only.
TEST(DosStandardError, FormFitsWhereItGoes) {
  struct Case {
    const char* what;
    bool stderr_on_terminal;   // else a pipe
    bool stdio_may_be_caller;  // the door's knowledge of standard input/output
    const char* line;
    std::string expected;
  };
  const char* plain = "\xFE ERROR: x";
  const char* bells = "\a\a\xFE ERROR: x";
  const Case cases[] = {
      {"caller's terminal", true, true, plain, "\xFE ERROR: x\r\n"},
      {"pipe to the board's log", false, true, plain, "\xE2\x96\xA0 ERROR: x\n"},
      {"sysop's terminal", true, false, plain, "\xE2\x96\xA0 ERROR: x\n"},
      {"bells: caller's terminal", true, true, bells, "\xFE ERROR: x\r\n"},
      {"bells: pipe to the board's log", false, true, bells, "\xE2\x96\xA0 ERROR: x\n"},
      {"bells: sysop's terminal", true, false, bells, "\a\a\xE2\x96\xA0 ERROR: x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int master = -1, slave = -1, pipe_fds[2];
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw;
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    ASSERT_EQ(pipe(pipe_fds), 0);
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (const char* name : {"DOOR_COM1", "DOOR_COM2", "DOOR_COM3", "DOOR_COM4", "DOOR_CONSOLE"}) unsetenv(name);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(c.stderr_on_terminal ? slave : pipe_fds[1], 2);
      DosSetStdioMayBeCaller(c.stdio_may_be_caller);
      DosWriteStandardError(Text(c.line));
      _exit(0);
    }
    close(pipe_fds[1]);
    int from = c.stderr_on_terminal ? master : pipe_fds[0];
    std::string got;
    // Generous: the child may start slowly on a loaded machine.
    for (int turns = 0; got.size() < c.expected.size() && turns < 100; ++turns) {
      pollfd p{from, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[64];
      ssize_t n = read(from, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(got, c.expected);
    close(master);
    close(slave);
    close(pipe_fds[0]);
  }
}

}  // namespace
