// The sysop's log end to end, read as a sysop reads it: each door's end
// line (found by its process id) against what the ledger took from that
// visit. A round cut off at its closing prompt (a hang-up, SIGTERM,
// SIGHUP) was booked before the prompt came, so it counts; and the balance
// is the visit's own rounds, not the row's change, which also holds a twin
// node's rounds and the sysop's changes made with casino-admin.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/admin_support.h"
#include "tests/harness.h"
#include "tests/scripted_caller.h"

namespace {

// What the end line of one door says.
struct EndLine {
  bool found = false;
  std::string how;
  int rounds = -1;
  long balance = 0;
  std::string text;
};

// The end line that the door with this process id wrote.
EndLine EndLineOf(const std::string& log, int pid) {
  static const std::regex end(R"(node \d+ pid (\d+) end: ([^;]*)(?:; rounds (\d+); balance ([+-]\d+))?)");
  EndLine e;
  size_t from = 0;
  while (from < log.size()) {
    size_t stop = log.find('\n', from);
    if (stop == std::string::npos) stop = log.size();
    std::string line = log.substr(from, stop - from);
    from = stop + 1;
    std::smatch m;
    if (!std::regex_search(line, m, end) || std::stoi(m[1]) != pid) continue;
    e.found = true;
    e.text = line;
    e.how = m[2];
    if (m[3].matched) {
      e.rounds = std::stoi(m[3]);
      e.balance = std::stol(m[4]);
    }
  }
  return e;
}

// From the menu, one round of the game up to its closing prompt, the
// game's questions answered on the way (no raised stakes).
bool PlayToClosingPrompt(PromptReader& reader, const char* game) {
  reader.Send(game);
  for (int step = 0; step < 40; ++step) {
    switch (reader.Next(15000)) {
      case Prompt::kBanditStake:
      case Prompt::kCrapsReroll:
        reader.Send("R");
        break;
      case Prompt::kRouletteFace:
        reader.Send("4");
        break;
      case Prompt::kStudQuestion:
        reader.Send("C");
        break;
      case Prompt::kHighrollerCount:
        reader.Send("2");
        break;
      case Prompt::kTwentyOneChoice:
        reader.Send("S");
        break;
      case Prompt::kClosing:
        return true;
      default:
        return false;
    }
  }
  return false;
}

// Waits for the menu (the opening's probe and questions come first).
bool ReachMenu(PromptReader& reader) {
  for (int step = 0; step < 10; ++step) {
    Prompt p = reader.Next(15000);
    if (p == Prompt::kMenu) return true;
    if (p == Prompt::kForceRip || p == Prompt::kForceAnsi) reader.Send("Y");
    else if (p != Prompt::kRipQuery) return false;
  }
  return false;
}

// The balance of the named row.
int32_t StoredBalance(const CasinoFolder& casino, const std::string& name) {
  std::string ledger = casino.Ledger();
  for (int row = 1; row <= 100; ++row)
    if (LedgerRowOf(ledger, row).name == name) return LedgerRowOf(ledger, row).balance;
  return INT32_MIN;
}

// Six doors, one per game, each cut off at its round's closing prompt by
// the same ending: every end line counts the round and the balance the
// ledger took from it.
TEST(LogEndToEnd, ARoundCutOffAtItsClosingPromptIsCounted) {
  const char* games[] = {"B", "C", "H", "R", "S", "T"};
  struct Ending {
    const char* what;
    int signal;        // 0: the caller hangs up
    const char* says;  // how the end line says it ended
  } endings[] = {
      {"hang-up", 0, "carrier lost"},
      {"SIGTERM", SIGTERM, "signal TERM"},
      {"SIGHUP", SIGHUP, "carrier lost"},
  };
  constexpr int32_t kStart = 1100;
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.what);
    CasinoFolder casino;
    std::vector<StoredPlayer> rows;
    for (int i = 1; i <= 6; ++i) rows.push_back({"CUT PLAYER " + std::to_string(i), kStart});
    casino.folder.Write("GAMEDAT.MAP", LedgerImageOf(rows));
    DoorNode doors[6];
    std::vector<std::thread> players;
    bool played[6] = {};
    for (int i = 0; i < 6; ++i) {
      players.emplace_back([&, i] {
        DoorNode& door = doors[i];
        if (!door.Start(casino, casino.WriteNode(i + 1, "Cut Player " + std::to_string(i + 1)))) return;
        PromptReader reader(*door.caller);
        played[i] = ReachMenu(reader) && PlayToClosingPrompt(reader, games[i]);
        if (!played[i]) return;
        if (ending.signal == 0)
          door.caller->HangUp();
        else
          ::kill(door.sysop->pid(), ending.signal);
      });
    }
    for (std::thread& t : players) t.join();
    std::string log;
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(std::string("game ") + games[i]);
      ASSERT_TRUE(played[i]) << doors[i].caller->screen.Dump();
      int code = doors[i].sysop->WaitExit(15000);
      EXPECT_TRUE(code == 0 || code == 128 + SIGTERM) << code;
    }
    log = casino.folder.Read("CASINO.LOG");
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(std::string("game ") + games[i]);
      int32_t stored = StoredBalance(casino, "CUT PLAYER " + std::to_string(i + 1));
      EndLine e = EndLineOf(log, doors[i].sysop->pid());
      ASSERT_TRUE(e.found) << log;
      EXPECT_EQ(e.how, ending.says) << e.text;
      EXPECT_EQ(e.rounds, 1) << e.text;
      EXPECT_EQ(e.balance, stored - kStart) << e.text << "; the ledger holds " << stored;
    }
  }
}

// One player on two nodes at once while the sysop adds to the row with
// casino-admin between their rounds: each door's end line gives its own
// rounds' sum (as its caller's screen showed them), and the two sums and
// the sysop's changes make up the row's change, nothing off.
TEST(LogEndToEnd, TheBalanceIsTheVisitsOwnRounds) {
  CasinoFolder casino;
  constexpr int32_t kStart = 5000;
  casino.folder.Write("GAMEDAT.MAP", LedgerImageOf({{"TWIN PLAYER", kStart}}));
  DoorNode doors[2];
  std::unique_ptr<PromptReader> readers[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(doors[i].Start(casino, casino.WriteNode(i + 1, "Twin Player")));
    readers[i] = std::make_unique<PromptReader>(*doors[i].caller);
  }
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(ReachMenu(*readers[i])) << doors[i].caller->screen.Dump();
  auto round = [&](int i, const char* game) {
    ASSERT_TRUE(PlayToClosingPrompt(*readers[i], game)) << doors[i].caller->screen.Dump();
    readers[i]->Send(" ");
    ASSERT_EQ(readers[i]->Next(15000), Prompt::kMenu) << doors[i].caller->screen.Dump();
  };
  auto admin_add = [&](const char* amount) {
    AdminRun run = RunAdmin({"-d", casino.folder.path, "add", "twin player", amount});
    ASSERT_EQ(run.code, 0) << run.err;
  };
  round(0, "C");
  round(1, "C");
  admin_add("6000");
  round(0, "R");
  round(1, "B");
  admin_add("-250");
  round(0, "T");
  for (int i = 0; i < 2; ++i) {
    readers[i]->Send("L");
    ASSERT_EQ(readers[i]->Next(15000), Prompt::kFarewell) << doors[i].caller->screen.Dump();
    readers[i]->Send(" ");
    EXPECT_EQ(doors[i].sysop->WaitExit(15000), 0);
  }
  std::string log = casino.folder.Read("CASINO.LOG");
  long own_sum = 0;
  const int rounds[2] = {3, 2};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("node " + std::to_string(i + 1));
    VisitReading seen = ReadVisit(doors[i].caller->screen.Received(), kStart);
    EXPECT_EQ(seen.rounds, rounds[i]);
    EndLine e = EndLineOf(log, doors[i].sysop->pid());
    ASSERT_TRUE(e.found) << log;
    EXPECT_EQ(e.how, "left");
    EXPECT_EQ(e.rounds, rounds[i]) << e.text;
    EXPECT_EQ(e.balance, seen.balance - kStart) << e.text;
    own_sum += e.balance;
  }
  EXPECT_EQ(StoredBalance(casino, "TWIN PLAYER") - kStart, own_sum + 6000 - 250) << log;
}

// A player the sysop removes with casino-admin during the visit: the
// rounds after it are played but no row takes them, so the end line's
// balance holds the rounds before it alone.
TEST(LogEndToEnd, ARemovedRowTakesNoMoreRounds) {
  CasinoFolder casino;
  constexpr int32_t kStart = 3000;
  casino.folder.Write("GAMEDAT.MAP", LedgerImageOf({{"GONE PLAYER", kStart}}));
  DoorNode door;
  ASSERT_TRUE(door.Start(casino, casino.WriteNode(1, "Gone Player")));
  PromptReader reader(*door.caller);
  ASSERT_TRUE(ReachMenu(reader)) << door.caller->screen.Dump();
  // Craps wins or loses $100 a round: every round moves the balance.
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(PlayToClosingPrompt(reader, "C")) << door.caller->screen.Dump();
    reader.Send(" ");
    ASSERT_EQ(reader.Next(15000), Prompt::kMenu) << door.caller->screen.Dump();
  }
  int32_t before_removal = StoredBalance(casino, "GONE PLAYER") - kStart;
  AdminRun run = RunAdmin({"-d", casino.folder.path, "remove", "gone player"});
  ASSERT_EQ(run.code, 0) << run.err;
  ASSERT_TRUE(PlayToClosingPrompt(reader, "C")) << door.caller->screen.Dump();
  reader.Send(" ");
  ASSERT_EQ(reader.Next(15000), Prompt::kMenu) << door.caller->screen.Dump();
  reader.Send("L");
  ASSERT_EQ(reader.Next(15000), Prompt::kFarewell) << door.caller->screen.Dump();
  reader.Send(" ");
  EXPECT_EQ(door.sysop->WaitExit(15000), 0);
  EXPECT_EQ(StoredBalance(casino, "GONE PLAYER"), INT32_MIN) << "the removed row came back";
  EndLine e = EndLineOf(casino.folder.Read("CASINO.LOG"), door.sysop->pid());
  ASSERT_TRUE(e.found);
  EXPECT_EQ(e.rounds, 4) << e.text;
  EXPECT_EQ(e.balance, before_removal) << e.text;
}

}  // namespace
