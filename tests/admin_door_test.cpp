// The door and the sysop's tool on one folder: the door refreshes the
// score bulletins at the end of a visit that moved a balance (unless
// DOOR_BULLETINS=off), and a bulletin it cannot write never disturbs the
// visit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>
#include <random>
#include <string>

#include "tests/admin_support.h"
#include "tests/harness.h"
#include "tests/scripted_caller.h"

namespace {

// Sets an environment variable for the doors started in a scope.
struct ScopedSetting {
  ScopedSetting(const char* name, const char* value) : name_(name) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedSetting() { ::unsetenv(name_); }
  const char* name_;
};

TEST(DoorBulletins, RefreshedAtTheEndOfAVisitThatMovedABalance) {
  struct Case {
    const char* setting;     // DOOR_BULLETINS
    bool ans_blocked;        // CASINO10.ANS is a folder: no bulletin can replace it
    bool written;            // the bulletins are there after the visit
  };
  const Case cases[] = {{nullptr, false, true}, {"off", false, false}, {nullptr, true, false}};
  int seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "default") + (c.ans_blocked ? ", blocked" : ""));
    ScopedSetting setting("DOOR_BULLETINS", c.setting);
    CasinoFolder casino;
    casino.folder.Write("GAMEDAT.MAP", LedgerImageOf({{"OTHER", 500}, {"BULLETIN PLAYER", 1000}}));
    if (c.ans_blocked) std::filesystem::create_directory(casino.folder.path + "/CASINO10.ANS");
    std::string config = casino.WriteNode(1, "Bulletin Player");

    // Visits until one moved the balance (a round can pay nothing).
    int32_t stored = 1000;
    for (int visit = 0; visit < 5 && stored == 1000; ++visit) {
      DoorNode door;
      ASSERT_TRUE(door.Start(casino, config));
      PromptReader reader(*door.caller);
      std::mt19937 rng(static_cast<uint32_t>(seed++));
      PlayPlan plan;
      plan.games = 3;
      PlayLog log = PlayVisit(reader, rng, plan);
      ASSERT_TRUE(log.error.empty()) << log.error << "\n" << door.caller->screen.Dump() << "\n" << door.sysop->screen.Received();
      ASSERT_EQ(door.sysop->WaitExit(15000), 0);
      VisitReading reading = ReadVisit(door.caller->screen.Received(), stored);
      stored = LedgerRowOf(casino.Ledger(), 2).balance;
      // A bulletin that cannot be written left the visit's booking alone.
      ASSERT_EQ(stored, reading.balance);
      ASSERT_TRUE(reading.farewell);
    }
    ASSERT_NE(stored, 1000);

    bool json = std::filesystem::exists(casino.folder.path + "/CASINO10.JSON");
    EXPECT_EQ(json, c.written);
    EXPECT_EQ(std::filesystem::exists(casino.folder.path + "/CASINO10.ASC"), c.written);
    if (!c.written) continue;
    // The bulletin shows the ledger as the visit left it.
    JsonValue doc;
    std::string text = casino.folder.Read("CASINO10.JSON");
    ASSERT_TRUE(ParseJson(text, &doc)) << text;
    ASSERT_EQ(doc["players"].items.size(), 2u);
    bool found = false;
    for (const JsonValue& p : doc["players"].items)
      if (p["name"].text == "BULLETIN PLAYER") found = p["balance"].number == stored;
    EXPECT_TRUE(found) << text;
    EXPECT_NE(casino.folder.Read("CASINO10.ANS").find("BULLETIN PLAYER"), std::string::npos);
  }
}

}  // namespace

namespace {

// What the test knows of one player.
struct ToolPlayer {
  std::string name;     // as the caller gives it
  std::string stored;   // as the ledger holds it
  int32_t balance = 0;  // what the row must hold
  bool removed = false;
  bool busy = false;    // in a visit now
};

// Eight doors play on one ledger while the sysop's tool sets, adds to and
// removes players: some while their own door plays them (at the menu,
// where the door has written the round before), others between their
// visits. The rule: the tool's set stands and the rounds played after it
// add to it; its add adds; a removed player's door leaves the row alone.
// Afterwards every row holds what the tool and the rounds together say.
TEST(DoorAndTool, EightDoorsWhileTheToolSetsAndRemovesPlayers) {
  constexpr int kNodes = 8;
  constexpr int kVisits = 2;
  constexpr int kPlayers = 24;
  CasinoFolder casino;
  std::vector<ToolPlayer> players(kPlayers);
  std::vector<StoredPlayer> rows;
  for (int i = 0; i < kPlayers; ++i) {
    ToolPlayer& p = players[static_cast<size_t>(i)];
    p.name = "Tool Player " + std::to_string(10 + i);
    p.stored = "TOOL PLAYER " + std::to_string(10 + i);
    // Rich enough that no visit ends in bankruptcy, whatever the tool does.
    p.balance = 20000 + 1000 * i;
    rows.push_back({p.stored, p.balance});
  }
  casino.folder.Write("GAMEDAT.MAP", LedgerImageOf(rows));
  std::mutex mutex;  // guards players and failures
  std::vector<std::string> failures;
  auto fail = [&](const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex);
    failures.push_back(what);
  };
  // One change by the tool; false when it was not carried out.
  auto tool = [&](const std::vector<std::string>& args) {
    std::vector<std::string> full = {"-d", casino.folder.path};
    full.insert(full.end(), args.begin(), args.end());
    AdminRun run = RunAdmin(full);
    if (run.code != 0) fail("casino-admin " + args[0] + " " + args[1] + ": " + run.err);
    return run.code == 0;
  };

  std::atomic<int> changes_in_visits{0}, removals_in_visits{0};
  std::atomic<bool> playing{true};
  std::vector<std::thread> nodes;
  for (int node = 0; node < kNodes; ++node) {
    nodes.emplace_back([&, node] {
      std::mt19937 rng(static_cast<uint32_t>(0x7001 + 31 * node));
      for (int v = 0; v < kVisits; ++v) {
        // Player i calls on node i % kNodes only.
        int i = node + kNodes * ((v + node) % (kPlayers / kNodes));
        ToolPlayer& p = players[static_cast<size_t>(i)];
        int32_t start;
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (p.removed) continue;
          p.busy = true;
          start = p.balance;
        }
        std::string who = "node " + std::to_string(node) + " " + p.name;
        DoorNode door;
        if (!door.Start(casino, casino.WriteNode(node + 1, p.name))) {
          fail(who + ": the door did not start");
          return;
        }
        // The row as the tool and the rounds make it: value holds what the
        // row holds once the rounds counted so far are in (paid_so_far).
        int32_t value = start;
        int32_t paid_so_far = 0;
        bool removed = false, changed = false;
        int menus = 0;
        PromptReader reader(*door.caller);
        PlayPlan plan;
        plan.games = 4;
        plan.at_menu = [&] {
          if (menus++ == 0 || removed) return;
          int roll = std::uniform_int_distribution<int>(0, 9)(rng);
          if (roll >= 5) return;
          VisitReading so_far = ReadVisit(door.caller->screen.Received(), start);
          int32_t paid = so_far.balance - start;
          value += paid - paid_so_far;
          paid_so_far = paid;
          changed = true;
          ++changes_in_visits;
          if (roll < 2) {
            int32_t to = std::uniform_int_distribution<int32_t>(5000, 90000)(rng);
            if (tool({"set", p.name, std::to_string(to)})) value = to;
          } else if (roll < 4) {
            int32_t by = std::uniform_int_distribution<int32_t>(-3000, 9000)(rng);
            if (tool({"add", p.name, std::to_string(by)})) value += by;
          } else if (tool({"remove", p.name})) {
            removed = true;
            ++removals_in_visits;
          }
        };
        PlayLog log = PlayVisit(reader, rng, plan);
        int code = door.sysop->WaitExit(15000);
        if (!log.error.empty()) fail(who + ": " + log.error);
        if (code != 0) fail(who + ": exit code " + std::to_string(code));
        VisitReading reading = ReadVisit(door.caller->screen.Received(), start);
        // The chips follow the tool's changes, so the screens add up only
        // in a visit the tool left alone.
        if (!changed)
          for (const std::string& f : reading.faults) fail(who + ": " + f);
        if (!reading.farewell) fail(who + ": no farewell");
        value += (reading.balance - start) - paid_so_far;
        std::lock_guard<std::mutex> lock(mutex);
        p.busy = false;
        p.removed = removed;
        if (!removed) p.balance = value;
      }
    });
  }
  // Meanwhile the tool changes players between their visits.
  std::thread between([&] {
    std::mt19937 rng(0xb00);
    int turns = 0;
    while (playing) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      std::lock_guard<std::mutex> lock(mutex);
      int i = std::uniform_int_distribution<int>(0, kPlayers - 1)(rng);
      ToolPlayer& p = players[static_cast<size_t>(i)];
      if (p.busy || p.removed) continue;
      // Under the model's lock, so no visit of this player starts meanwhile.
      int roll = std::uniform_int_distribution<int>(0, 9)(rng);
      ++turns;
      if (roll < 5) {
        int32_t to = std::uniform_int_distribution<int32_t>(5000, 90000)(rng);
        AdminRun run = RunAdmin({"-d", casino.folder.path, "set", p.name, std::to_string(to)});
        if (run.code == 0) p.balance = to;
        else failures.push_back("between visits, set: " + run.err);
      } else if (roll < 8) {
        AdminRun run = RunAdmin({"-d", casino.folder.path, "add", p.name, "-123"});
        if (run.code == 0) p.balance -= 123;
        else failures.push_back("between visits, add: " + run.err);
      } else if (turns % 3 == 0) {
        AdminRun run = RunAdmin({"-d", casino.folder.path, "remove", p.name});
        if (run.code == 0) p.removed = true;
        else failures.push_back("between visits, remove: " + run.err);
      }
    }
  });
  for (std::thread& t : nodes) t.join();
  playing = false;
  between.join();
  for (const std::string& f : failures) ADD_FAILURE() << f;
  EXPECT_GT(changes_in_visits.load(), 0);

  const std::string ledger = casino.Ledger();
  ASSERT_EQ(ledger.size(), 2500u);
  int free_rows = 0, active = 0;
  for (int r = 1; r <= 100; ++r) free_rows += LedgerRowOf(ledger, r).name == "none";
  for (const ToolPlayer& p : players) {
    int found = 0;
    int32_t balance = 0;
    for (int r = 1; r <= 100; ++r) {
      StoredPlayer row = LedgerRowOf(ledger, r);
      if (row.name == p.stored) {
        ++found;
        balance = row.balance;
      }
    }
    if (p.removed) {
      EXPECT_EQ(found, 0) << p.name << " was removed";
      continue;
    }
    ++active;
    EXPECT_EQ(found, 1) << p.name;
    EXPECT_EQ(balance, p.balance) << p.name;
  }
  // A removed player's row stays free: no door wrote into it again.
  EXPECT_EQ(free_rows, 100 - active);
  std::printf("[   INFO   ] %d changes by the tool during visits (%d removals); %d players left\n",
              changes_in_visits.load(), removals_in_visits.load(), active);
}

}  // namespace
