// The door and the sysop's tool on one folder: the door refreshes the
// score bulletins at the end of a visit that moved a balance (unless
// DOOR_BULLETINS=off), and a bulletin it cannot write never disturbs the
// visit nor keeps the other two from being written.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>
#include <random>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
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

// One visit of a scripted caller who plays three games: empty when it
// went to its end, else what went wrong; *reading gets what the caller saw
// (from a start balance of start).
std::string PlayThreeGames(const CasinoFolder& casino, const std::string& config, int seed, int32_t start,
                           VisitReading* reading) {
  DoorNode door;
  if (!door.Start(casino, config)) return "the door did not start";
  PromptReader reader(*door.caller);
  std::mt19937 rng(static_cast<uint32_t>(seed));
  PlayPlan plan;
  plan.games = 3;
  PlayLog log = PlayVisit(reader, rng, plan);
  if (!log.error.empty()) return log.error + "\n" + door.caller->screen.Dump() + "\n" + door.sysop->screen.Received();
  int code = door.sysop->WaitExit(15000);
  if (code != 0) return "exit code " + std::to_string(code);
  *reading = ReadVisit(door.caller->screen.Received(), start);
  return "";
}

TEST(DoorBulletins, RefreshedAtTheEndOfAVisitThatMovedABalance) {
  struct Case {
    const char* setting;     // DOOR_BULLETINS
    bool ans_blocked;        // CASINO10.ANS is a folder: no bulletin can replace it
    bool written;            // the bulletins are there after the visit (the other two, when blocked)
  };
  const Case cases[] = {{nullptr, false, true}, {"off", false, false}, {nullptr, true, true}};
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
      VisitReading reading;
      std::string failed = PlayThreeGames(casino, config, seed++, stored, &reading);
      ASSERT_EQ(failed, "");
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
    EXPECT_NE(casino.folder.Read("CASINO10.ASC").find("BULLETIN PLAYER"), std::string::npos);
    EXPECT_NE(casino.folder.Read("CASINO10.HTML").find("<td class=\"name\">BULLETIN PLAYER</td>"), std::string::npos);
    if (c.ans_blocked) {
      EXPECT_TRUE(std::filesystem::is_directory(casino.folder.path + "/CASINO10.ANS"));
    } else {
      EXPECT_NE(casino.folder.Read("CASINO10.ANS").find("BULLETIN PLAYER"), std::string::npos);
    }
  }
}

// The bytes of a bulletin for terminals without the casino's own colour
// and screen sequences (ESC[2J, which the casino sends once, is counted
// apart); what remains must hold no control byte but the line ends.
void ExpectNoForeignControls(const std::string& name, std::string bytes) {
  SCOPED_TRACE(name);
  size_t clears = 0;
  for (size_t at = bytes.find("\x1b[2J"); at != std::string::npos; at = bytes.find("\x1b[2J", at + 1)) ++clears;
  EXPECT_LE(clears, 1u);
  for (const char* own : {"\x1b[0;1;33;41m", "\x1b[0;1;37;41m", "\x1b[0;1;36;41m", "\x1b[0;37;40m", "\x1b[2J",
                          "\x1b[1;1H"})
    for (size_t at = bytes.find(own); at != std::string::npos; at = bytes.find(own))
      bytes.erase(at, std::strlen(own));
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r' || c == '\n') continue;
    EXPECT_FALSE(c < 0x20 || c == 0x7F) << "byte " << static_cast<int>(c) << " at " << i << " in: "
                                        << bytes.substr(i < 20 ? 0 : i - 20, 40);
  }
}

// Names with control bytes and escape sequences, one enrolled by the door
// from a drop file and others already in the ledger (an older door's, or
// written by hand), through the door's refresh and through the tool's
// bulletin command: the two bulletins for terminals carry the names'
// printable characters only, the JSON escapes the control bytes; the door
// enrols the caller without them, and the tool takes no such name.
TEST(DoorBulletins, HostileNamesReachNoBulletinRaw) {
  CasinoFolder casino;
  const std::string old_row("OLD\x1b[31mROW\x07", 12), backspaced("BS\x08\x08X\x7F", 6), nul("NUL\x00Z", 5);
  casino.folder.Write("GAMEDAT.MAP", LedgerImageOf({{old_row, 5000}, {backspaced, 4000}, {nul, 3000}}));
  // A title change (OSC), a bell, a screen clear, a backspace and a DEL.
  std::string config = casino.WriteNode(1, "Eve\x1b]0;owned\x07\x1b[2J\x08Kid\x7f");
  const std::string enrolled = "EVE]0;OWNED[2JKID";
  int32_t stored = 1000;
  for (int visit = 0, seed = 7; visit < 5 && stored == 1000; ++visit) {
    VisitReading reading;
    ASSERT_EQ(PlayThreeGames(casino, config, seed++, stored, &reading), "");
    StoredPlayer row = LedgerRowOf(casino.Ledger(), 4);
    ASSERT_EQ(row.name, enrolled);
    stored = row.balance;
  }
  ASSERT_NE(stored, 1000) << "no visit moved the balance";

  // The printable parts of each name, as the terminals' bulletins show them.
  const std::vector<std::string> shown = {"OLD[31mROW", "BSX", "NULZ", enrolled};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "written by the door" : "written by casino-admin");
    if (pass == 1) {
      for (const char* name : {"CASINO10.ANS", "CASINO10.ASC", "CASINO10.JSON"})
        std::filesystem::remove(casino.folder.path + "/" + name);
      AdminRun run = RunAdmin({"-d", casino.folder.path, "bulletin"});
      ASSERT_EQ(run.code, 0) << run.err;
    }
    const std::string ans = casino.folder.Read("CASINO10.ANS"), asc = casino.folder.Read("CASINO10.ASC");
    ExpectNoForeignControls("CASINO10.ANS", ans);
    ExpectNoForeignControls("CASINO10.ASC", asc);
    for (const std::string& name : shown) {
      EXPECT_NE(ans.find(name), std::string::npos) << name;
      EXPECT_NE(asc.find(name + " "), std::string::npos) << name;
    }
    TerminalScreen screen(true);
    screen.Feed(ans.data(), ans.size());
    EXPECT_TRUE(screen.Contains(enrolled)) << screen.Dump();
    EXPECT_TRUE(screen.Contains("OLD[31mROW")) << screen.Dump();
    JsonValue doc;
    const std::string json = casino.folder.Read("CASINO10.JSON");
    ASSERT_TRUE(ParseJson(json, &doc)) << json;
    std::vector<std::string> names;
    for (const JsonValue& p : doc["players"].items) names.push_back(p["name"].text);
    for (const std::string& name : {old_row, backspaced, nul})
      EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << json;
    EXPECT_NE(json.find("\\u001b[31m"), std::string::npos) << json;
  }

  // The tool takes no name with a control character, typed or passed raw.
  for (const std::string& name : {std::string("A\x1b[31mB"), std::string("bell\x07"), std::string("\xff\x1b")}) {
    AdminRun run = RunAdmin({"-d", casino.folder.path, "rename", "NULZ", name});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("control characters"), std::string::npos) << run.err;
  }
  EXPECT_EQ(LedgerRowOf(casino.Ledger(), 3).name, nul);
}

// GAMEDAT.MAP as a symbolic link to a private file (mode 0600) that holds
// a ledger's worth of someone's bytes: the door's visit ends with a line
// that says so; every command of the tool refuses it the same way. The
// link and the file stay as they were, and no file in the door's folder
// holds those bytes afterwards.
TEST(DoorAndTool, ALedgerLinkedToAPrivateFileIsRefused) {
  CasinoFolder casino;
  const std::string target = casino.folder.path + ".private";
  const std::string secret = LedgerImageOf({{"PRIVATE SECRET", 424242}});
  {
    std::ofstream out(target, std::ios::binary);
    out << secret;
  }
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  const std::string ledger = casino.folder.path + "/GAMEDAT.MAP";
  ASSERT_EQ(::symlink(target.c_str(), ledger.c_str()), 0);

  DoorNode door;
  ASSERT_TRUE(door.Start(casino, casino.WriteNode(1, "Eve Adams")));
  EXPECT_EQ(door.sysop->WaitExit(15000), 5);
  EXPECT_TRUE(door.sysop->screen.Contains("GAMEDAT.MAP is a symbolic link")) << door.sysop->screen.Dump();
  EXPECT_NE(casino.folder.Read("CASINO.LOG").find("GAMEDAT.MAP is a symbolic link"), std::string::npos);

  const std::vector<std::vector<std::string>> commands = {
      {"list"}, {"show", "private secret"}, {"set", "private secret", "5"}, {"rename", "private secret", "x"},
      {"reset", "--yes"}, {"bulletin"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> args = {"-d", casino.folder.path};
    args.insert(args.end(), command.begin(), command.end());
    AdminRun run = RunAdmin(args);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("GAMEDAT.MAP is a symbolic link"), std::string::npos) << run.err;
  }

  std::error_code error;
  EXPECT_TRUE(std::filesystem::is_symlink(ledger));
  EXPECT_EQ(std::filesystem::read_symlink(ledger, error).string(), target);
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), secret);
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(casino.folder.path)) {
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("PRIVATE SECRET"), std::string::npos) << entry.path();
  }
  ::unlink(target.c_str());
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
