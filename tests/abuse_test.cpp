// Callers who misbehave, against build/casino on a telnet-listen line: a
// flood of random bytes, an XOFF that is never taken back, broken telnet
// sequences, and a hang-up at every kind of prompt. Each time the door keeps
// its limits, ends with exit code 0 once the caller is gone (or its time is
// up), and the caller's ledger row holds exactly what the caller's screens
// showed (ReadVisit, see scripted_caller.h).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"
#include "tests/scripted_caller.h"

namespace {

// The ledger row of the named player, or a row named "" when absent.
StoredPlayer RowNamed(const std::string& ledger, const std::string& name) {
  for (int r = 1; r <= 100; ++r) {
    StoredPlayer row = LedgerRowOf(ledger, r);
    if (row.name == name) return row;
  }
  return {};
}

// Every fault of the reading, as a failure of the test.
void ExpectNoFaults(const VisitReading& reading, const std::string& who) {
  for (const std::string& f : reading.faults) ADD_FAILURE() << who << ": " << f;
}

// 1 MB of random bytes at the menu, as fast as the line takes them (no "L",
// so that the visit lasts). Then the caller steers the visit to its end:
// the door is still there, ends with exit code 0, and every round the flood
// played is in the ledger as the screens showed it.
TEST(Abuse, FloodOfRandomBytes) {
  CasinoFolder casino;
  constexpr int32_t kRich = 2000000;  // no flood of rounds makes this player bankrupt
  casino.folder.Write("GAMEDAT.MAP", LedgerImageOf({{"FLOOD CALLER", kRich}}));
  DoorNode door;
  ASSERT_TRUE(door.Start(casino, casino.WriteNode(1, "Flood Caller")));
  PromptReader reader(*door.caller);
  ASSERT_EQ(reader.Next(15000), Prompt::kMenu);

  std::mt19937 rng(1234);
  std::string flood;
  flood.reserve(1 << 20);
  while (flood.size() < (1u << 20)) {
    char c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
    if (c != 'L' && c != 'l') flood += c;
  }
  flood.back() = '\r';  // the last byte takes back any XOFF before it
  for (size_t at = 0; at < flood.size(); at += 4096) door.caller->Send(flood.substr(at, 4096));

  // Once the door has worked through what it took, it waits for a key.
  reader.WaitQuiet(1500, 120000);
  ASSERT_FALSE(door.caller->Closed()) << "the door left during the flood";
  reader.SeekLastPrompt();
  PlayLog log = FinishVisit(reader, 15000);
  EXPECT_EQ(log.error, "");
  EXPECT_TRUE(log.door_closed);
  EXPECT_EQ(door.sysop->WaitExit(10000), 0);

  VisitReading reading = ReadVisit(door.caller->screen.Received(), kRich);
  ExpectNoFaults(reading, "flood");
  EXPECT_FALSE(reading.pending);
  EXPECT_TRUE(reading.farewell);
  EXPECT_GT(reading.rounds, 10) << "the flood played rounds";
  std::string ledger = casino.Ledger();
  EXPECT_EQ(ledger.size(), 2500u);
  EXPECT_EQ(RowNamed(ledger, "FLOOD CALLER").balance, reading.balance);
  std::printf("flood: 1 MB sent, %zu bytes received, %d rounds played\n",
              door.caller->screen.ReceivedSize(), reading.rounds);
}

}  // namespace
