// The ledger's lock end to end: a node stopped (SIGSTOP) while it holds
// GAMEDAT.MAP.LCK while three others play. Their writes wait for the lock,
// but the doors keep their watch: SIGTERM ends one at once, a hang-up ends
// another within the short grace, and the third writes its row as soon as
// the stopped node goes on and lets go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "casino/ledger.h"
#include "tests/harness.h"
#include "tests/scripted_caller.h"

namespace {

// Plays Craps from the menu until the round's outcome shows: the door books
// the round and writes the caller's row before its closing prompt, so with
// the lock taken the prompt does not come. Returns the round's amount once
// the outcome stands without its prompt; 0 when it went otherwise.
int32_t PlayCrapsUntilBooked(PromptReader& reader, int32_t start) {
  reader.Send("C");
  auto began = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - began < std::chrono::seconds(60)) {
    Prompt p = reader.Next(2000);
    if (p == Prompt::kCrapsReroll) {
      reader.Send("R");
      continue;
    }
    if (p != Prompt::kTimeout) {
      ADD_FAILURE() << "at " << PromptName(p) << ":\n" << reader.caller().screen.Dump();
      return 0;
    }
    VisitReading reading = ReadVisit(reader.caller().screen.Received(), start);
    if (reading.pending) return reading.pending_amount;
  }
  ADD_FAILURE() << "no outcome:\n" << reader.caller().screen.Dump();
  return 0;
}

// Seconds since a moment.
double SecondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST(LedgerEndToEnd, ANodeStoppedHoldingTheLockFreezesNoOther) {
  CasinoFolder casino;
  const char* names[3] = {"Player One", "Player Two", "Player Three"};
  constexpr int32_t kStart = 5000;
  casino.folder.Write("GAMEDAT.MAP",
                      LedgerImageOf({{"PLAYER ONE", kStart}, {"PLAYER TWO", kStart}, {"PLAYER THREE", kStart}}));
  DoorNode doors[3];
  std::unique_ptr<PromptReader> readers[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(doors[i].Start(casino, casino.WriteNode(i + 1, names[i])));
    readers[i] = std::make_unique<PromptReader>(*doors[i].caller);
    ASSERT_EQ(readers[i]->Next(20000), Prompt::kMenu) << names[i];
  }

  // The stopped node: takes the lock as a writing door does, and stops.
  std::string lock_path = casino.folder.path + "/GAMEDAT.MAP.LCK";
  int taken[2];
  ASSERT_EQ(pipe(taken), 0);
  pid_t holder = fork();
  if (holder == 0) {
    int fd = open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    (void)!write(taken[1], "L", 1);
    raise(SIGSTOP);
    _exit(0);  // the lock goes with the process
  }
  // However the test ends, the stopped node goes too.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0 && ::kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
  } reaper{holder};
  close(taken[1]);
  char c;
  ASSERT_EQ(read(taken[0], &c, 1), 1);
  close(taken[0]);
  int status;
  ASSERT_EQ(waitpid(holder, &status, WUNTRACED), holder);
  ASSERT_TRUE(WIFSTOPPED(status));

  // Each caller plays a round; the door books it and waits for the lock to
  // write the row, so the round's closing prompt does not come.
  int32_t amounts[3];
  for (int i = 0; i < 3; ++i) {
    amounts[i] = PlayCrapsUntilBooked(*readers[i], kStart);
    ASSERT_NE(amounts[i], 0) << names[i];
  }
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(doors[i].sysop->Running()) << names[i];

  // SIGTERM: the door ends at once through its termination chain, and says
  // that the ledger was not written.
  auto t = std::chrono::steady_clock::now();
  kill(doors[0].sysop->pid(), SIGTERM);
  EXPECT_EQ(doors[0].sysop->WaitExit(3000), 128 + SIGTERM);
  EXPECT_LT(SecondsSince(t), 2.0);
  EXPECT_TRUE(doors[0].sysop->screen.WaitForText("GAMEDAT.MAP.LCK is held by another process", 2000))
      << doors[0].sysop->screen.Dump();

  // A hang-up: the visit ends after the short grace, exit code 0.
  t = std::chrono::steady_clock::now();
  doors[1].caller->HangUp();
  EXPECT_EQ(doors[1].sysop->WaitExit(kLedgerLockGraceMs + 4000), 0);
  EXPECT_LT(SecondsSince(t), kLedgerLockGraceMs / 1000.0 + 3.0);
  EXPECT_TRUE(doors[1].sysop->screen.WaitForText("GAMEDAT.MAP.LCK is held by another process", 2000))
      << doors[1].sysop->screen.Dump();

  // The stopped node goes on and ends: the third door's row is written and
  // the round's closing prompt comes; the visit then ends as usual.
  kill(holder, SIGCONT);
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  reaper.pid = -1;
  EXPECT_EQ(readers[2]->Next(10000), Prompt::kClosing);
  int32_t written = LedgerRowOf(casino.Ledger(), 3).balance;
  EXPECT_EQ(written, kStart + amounts[2]);
  readers[2]->Send(" ");
  PlayLog log = FinishVisit(*readers[2], 15000);
  EXPECT_TRUE(log.door_closed);
  EXPECT_EQ(doors[2].sysop->WaitExit(10000), 0);

  // The rounds of the doors that gave their writes up are not in the file.
  std::string ledger = casino.Ledger();
  EXPECT_EQ(LedgerRowOf(ledger, 1).balance, kStart);
  EXPECT_EQ(LedgerRowOf(ledger, 2).balance, kStart);
  EXPECT_EQ(LedgerRowOf(ledger, 3).balance, written);
}

}  // namespace
