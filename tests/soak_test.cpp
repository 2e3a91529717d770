// Many nodes at once on one GAMEDAT.MAP: every node runs build/casino on a
// telnet-listen line, one visit after another, each with a scripted caller
// that plays random games with random keys; some callers hang up in the
// middle of a round, some doors get SIGTERM, some callers are new players,
// some terminals do not answer the probes and force ANSI, and every fourth
// door also draws the sysop's screen with its status line. A quarter of
// the visits come from RIPscrip terminals: most answer both the RIPscrip
// query and the cursor position request, some only the RIPscrip query, and
// some neither, so that the caller forces RIP at the question.
//
// The oracle. Each visit's whole stream is read back (ReadVisit) into the
// rounds the caller saw, from the ANSI screen or from the RIPscrip
// commands: the game's title, the stake line, the outcome banner and, for
// Bandit and Highroller, the dice on the screen at the banner give what
// each round paid; a round counts once its closing prompt
// came, because the door books the round before it draws that prompt. The
// chips drawn at every round's start and at the farewell must show the
// balance counted so far. Only a door killed by SIGTERM may leave one round
// whose banner came without its closing prompt: that round may or may not
// be booked. A caller hangs up only right after a prompt came, when the
// door is waiting for a key and nothing is half done. After each visit the
// caller's row must hold the balance the screens showed; after all visits
// every row must, every enrolment must be there once, and the file must
// hold the rows it should.
//
// The ledger starts full: its 100 rows hold the returning and shared
// players and filler players who never call, so a new caller in the first
// half of the visits gets the casino-full screen. Once every node has made
// the first half of its visits, casino-admin grows the ledger to 1000
// rows, and the second half is played on it: new callers are enrolled past
// row 100, and every write keeps the 1000 rows.
//
// Some players are shared: on a pair of nodes in eight, every other visit is the
// same rich player's, and the pair starts those visits together, so that
// one player plays on two nodes at once. Each such visit's own rounds are
// read from its screens as above (its chips may show the other node's
// rounds too, once a write brought them in, so they are not checked), and
// at the end the shared player's row must hold the stored balance plus
// every round of every one of its visits: both nodes' rounds count. A
// killed door's unfinished round may be in or out.
//
// Every read of GAMEDAT.MAP during the soak reports a failed open or read
// as such (a snapshot of 0 bytes would otherwise hide an open that failed).
//
// The sysop's log: every line whole, one start and one end line a visit,
// and each visit's end line (found by the door's process id) gives the
// rounds and the balance the ledger took from that visit: the row's change
// for a player of one node, the visit's own rounds as its screens showed
// them for a shared player (a killed door's unfinished round in or out).
//
// The short form runs in `make test`; CASINO_SOAK=long (`make soak`) runs
// 32 nodes with more visits and games.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/admin_support.h"
#include "tests/harness.h"
#include "tests/scripted_caller.h"

namespace {

// How much the soak does.
struct SoakShape {
  int nodes;
  int visits_per_node;
  int games_max;       // games per visit, 1 to this
  int returning;       // players already in the ledger
  int players;         // returning plus new, a multiple of nodes
};

SoakShape ShapeFromEnvironment() {
  const char* soak = std::getenv("CASINO_SOAK");
  if (soak != nullptr && std::string(soak) == "long") return {32, 10, 12, 60, 96};
  return {8, 2, 4, 10, 16};
}

// Shared players: one for every eight nodes (so that the long form's
// players and they fit in the ledger's 100 rows), played on nodes 8k+1 and
// 8k+2 at every odd visit of theirs, never bankrupt.
constexpr int32_t kSharedBalance = 1000000;
int SharedPlayers(const SoakShape& shape) { return shape.nodes / 8; }
// The shared player a node plays at its visit v, or -1 for its own player.
int SharedPlayerOf(int node, int v) {
  if (v % 2 == 0 || node % 8 > 1) return -1;
  return node / 8;
}

// GAMEDAT.MAP's bytes, or the reason they could not be read.
struct LedgerSnapshot {
  std::string bytes;
  std::string error;  // empty when the whole file was read
};
LedgerSnapshot ReadLedgerSnapshot(const std::string& path) {
  LedgerSnapshot snap;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    snap.error = std::string("open: ") + std::strerror(errno);
    return snap;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) snap.error = std::string("read: ") + std::strerror(errno);
    if (n <= 0) break;
    snap.bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return snap;
}

// Two threads meet here before each shared visit, so that the pair's
// visits of one player run at the same time.
class Meeting {
 public:
  // Waits for the other thread of the pair (at most timeout_ms).
  void Meet(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    int generation = generation_;
    if (++waiting_ == 2) {
      waiting_ = 0;
      ++generation_;
      met_.notify_all();
      return;
    }
    if (!met_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return generation_ != generation; })) {
      waiting_ = 0;  // the other one is gone: go on alone
      ++generation_;
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable met_;
  int waiting_ = 0;
  int generation_ = 0;
};

// What the test knows of a shared player: the stored balance at the start,
// the sum of every round its visits showed, the unfinished rounds of killed
// doors (each may be booked or not), and how many of its visits found
// another of its visits under way.
struct SharedModel {
  std::string name;
  std::string stored;
  std::mutex mutex;
  int64_t rounds_total = 0;
  std::vector<int32_t> pending;
  int playing = 0;
  int overlapped = 0;
  int visits = 0;
  // The pair's meeting point: both doors of a shared visit are running
  // before either caller plays, so the two visits overlap by construction
  // and not by the machine's timing.
  Meeting* meeting = nullptr;
};

// What a visit's end line in the sysop's log must say: the door's process
// id, and the rounds and balance the visit booked (a set where a killed
// door's unfinished round may be in or out). A visit gone before the menu
// may write no totals at all.
struct LoggedVisit {
  std::string who;
  int pid = 0;
  std::set<int> rounds;
  std::set<long> balances;
  bool totals_optional = false;
};

// What the test knows of one player.
struct PlayerModel {
  std::string name;      // as the caller gives it
  std::string stored;    // as the ledger holds it (upper-cased)
  bool enrolled = false;
  int32_t balance = 0;   // the stored balance
};

// Stored balances of the returning players, in turn: ordinary, rich,
// bankrupt (staked again), nearly broke.
constexpr int32_t kReturningBalances[] = {1000, 2350, 0, -60, 150, 40, 25000, 5500, 100, 800};

// The caller's terminal.
enum class Terminal {
  kAnsi,          // answers the position request (or, now and then, nothing)
  kRip,           // answers the RIPscrip query and the position request
  kRipQueryOnly,  // answers the RIPscrip query only
  kRipSilent,     // answers neither: the caller forces RIP at the question
};

// Upper case of a-z only, as the ledger stores names.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The shared door folder, the players' model, what the node threads found
// and the counts for the summary line.
class Soak : public ::testing::Test {
 protected:
  // Notes a failure found on a node's thread (reported by the main thread).
  void Fail(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.push_back(what);
  }

  // One visit of the player on the node; the model is updated from the
  // ledger once the visit was checked.
  // shared: the player is a shared one, played on another node too.
  void Visit(int node, PlayerModel& player, std::mt19937& rng, Terminal terminal,
             SharedModel* shared = nullptr) {
    bool rip = terminal != Terminal::kAnsi;
    std::string who = "node " + std::to_string(node) + " " + player.name + (rip ? " (RIP)" : "");
    std::string config = casino_.WriteNode(node, player.name);
    bool answers = std::uniform_int_distribution<int>(0, 9)(rng) != 0;
    if (rip) answers = terminal == Terminal::kRip;
    PlayPlan plan;
    plan.answers_rip_query = terminal != Terminal::kRipSilent;
    DoorNode door;
    // Every fourth node draws the sysop's screen on its pseudo-terminal too.
    bool console = node % 4 == 1;
    if (!door.Start(casino_, config, answers, console)) {
      Fail(who + ": the door did not start or listen");
      return;
    }
    plan.games = std::uniform_int_distribution<int>(1, shape_.games_max)(rng);
    int roll = std::uniform_int_distribution<int>(0, 99)(rng);
    bool hang_up = roll < 20;
    bool terminate = roll >= 20 && roll < 35;
    if (hang_up) plan.hang_up_at = std::uniform_int_distribution<int>(0, 3 * plan.games)(rng);
    if (terminate) plan.games += 4;  // still playing when the signal comes

    std::thread killer;
    std::atomic<bool> signalled{false};
    PromptReader reader(*door.caller, rip);
    const std::string& menu = MenuMark(rip);
    if (terminate) {
      int delay_ms = std::uniform_int_distribution<int>(0, 2500)(rng);
      pid_t pid = door.sysop->pid();
      killer = std::thread([&, pid, delay_ms] {
        // After the first menu: the caller is found or enrolled by then.
        TerminalScreen& screen = door.caller->screen;
        // (A caller who found the casino full never gets there.)
        if (!screen.WaitUntil(
                [&] { return screen.Received().find(menu) != std::string::npos || door.caller->Closed(); }, 20000) ||
            screen.Received().find(menu) == std::string::npos)
          return;
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        signalled = true;
        ::kill(pid, SIGTERM);
      });
    }
    if (shared) {
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (shared->playing++ > 0) ++shared->overlapped;
      ++shared->visits;
    }
    if (shared && shared->meeting) shared->meeting->Meet(30000);
    PlayLog log = PlayVisit(reader, rng, plan);
    if (shared) {
      std::lock_guard<std::mutex> lock(shared->mutex);
      --shared->playing;
    }
    if (killer.joinable()) killer.join();
    int code = door.sysop->WaitExit(15000);
    if (!door.caller->WaitClosed(5000)) Fail(who + ": the line stayed open after the door ended");
    if (!log.error.empty()) Fail(who + ": " + log.error + " (last " + PromptName(log.last) + ")");
    if (signalled) {
      if (code != 0 && code != 128 + SIGTERM) Fail(who + ": exit code " + std::to_string(code));
    } else if (code != 0) {
      Fail(who + ": exit code " + std::to_string(code));
    }

    if (console && door.sysop->screen.Received().find(player.name) == std::string::npos)
      Fail(who + ": the sysop's status line never showed the caller");
    std::string stream = door.caller->screen.Received();
    bool enrolled_now = stream.find(menu) != std::string::npos;
    // A new caller who found the casino full leaves with nothing: no chips
    // at the farewell.
    bool found_full = !player.enrolled && stream.find("Press the SPACE BAR to leave") != std::string::npos;
    int32_t start = found_full ? 0 : VisitStartBalance(player.enrolled, player.balance);
    if (found_full) ++found_full_;
    VisitReading reading = ReadVisit(stream, start, rip);
    // A caller who found the casino full has no row, so no chips at the
    // farewell either.
    for (const std::string& f : reading.faults)
      if ((!shared && enrolled_now) || f.rfind("chips", 0) != 0) Fail(who + ": " + f);
    if (reading.pending && !signalled) Fail(who + ": an outcome without its closing prompt");
    // A RIP visit that ended at the farewell's key gives the terminal its
    // default windows back.
    if (rip && reading.farewell && log.door_closed && !log.hung_up && !signalled &&
        stream.rfind("!|*") < stream.rfind("<>Bye\\!<>.|#"))
      Fail(who + ": no \"!|*\" after the farewell");
    // A RIP terminal that did not answer the position request gets no ANSI
    // sequence after the probe.
    size_t probe = stream.find("\x1B[6n");
    if (terminal == Terminal::kRipQueryOnly && probe != std::string::npos &&
        stream.find("\x1B[", probe + 1) != std::string::npos)
      Fail(who + ": ANSI sequences for a terminal that did not answer the position request");

    if (shared) {
      // Only the visit's own rounds are known here; the row is checked at
      // the end, against every visit of the player.
      // A visit gone before the menu may not have reached the ledger.
      LoggedVisit logged{who, door.sysop->pid(), {reading.rounds}, {reading.balance - start}, !enrolled_now};
      if (reading.pending) {
        logged.rounds.insert(reading.rounds + 1);
        logged.balances.insert(reading.balance + reading.pending_amount - start);
      }
      NoteLogged(logged);
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->rounds_total += reading.balance - start;
      if (reading.pending) shared->pending.push_back(reading.pending_amount);
      rounds_ += reading.rounds;
      if (signalled) ++terminated_;
      if (log.hung_up) ++hung_up_;
      return;
    }
    // A visit gone before the menu booked nothing.
    if (!enrolled_now) NoteLogged({who, door.sysop->pid(), {0}, {0}, true});
    std::lock_guard<std::mutex> lock(ledger_mutex_);
    std::string ledger = Snapshot(who);
    size_t want_size = grown_ ? kGrownRows * 25u : 2500u;
    if (ledger.size() != want_size) Fail(who + ": GAMEDAT.MAP is " + std::to_string(ledger.size()) + " bytes");
    int row = 0;
    for (int r = 1; r <= static_cast<int>(ledger.size() / 25); ++r)
      if (LedgerRowOf(ledger, r).name == player.stored) row = r;
    if (!enrolled_now && !player.enrolled) {
      if (row != 0) Fail(who + ": enrolled without reaching the menu");
      return;
    }
    if (row == 0) {
      Fail(who + ": not in the ledger after the visit");
      return;
    }
    int32_t stored = LedgerRowOf(ledger, row).balance;
    if (!enrolled_now) {
      // Gone before the menu (a hang-up at the opening): the row is as it
      // was, or holds the restake if the door got as far as the ledger.
      if (stored != player.balance && !(player.balance <= 0 && stored == 1000))
        Fail(who + ": the ledger holds " + std::to_string(stored) + " after a visit that ended before the menu, from " +
             std::to_string(player.balance));
      player.balance = stored;
      return;
    }
    bool fits = stored == reading.balance ||
                (reading.pending && stored == reading.balance + reading.pending_amount);
    // A visit that ended before any round leaves a bankrupt player's row as
    // the restake wrote it.
    if (!fits)
      Fail(who + ": the ledger holds " + std::to_string(stored) + ", the screens showed " +
           std::to_string(reading.balance) +
           (reading.pending ? " (or " + std::to_string(reading.balance + reading.pending_amount) + ")"
                            : std::string()) +
           " after " + std::to_string(reading.rounds) + " rounds from " + std::to_string(start));
    // The end line's balance is what the ledger took from this visit: the
    // row's change, as no other visit or tool touched it meanwhile.
    LoggedVisit logged{who, door.sysop->pid(), {reading.rounds}, {static_cast<long>(stored) - start}};
    if (reading.pending) logged.rounds.insert(reading.rounds + 1);
    NoteLogged(logged);
    player.enrolled = true;
    player.balance = stored;
    rounds_ += reading.rounds;
    if (rip) {
      ++rip_visits_;
      rip_rounds_ += reading.rounds;
      if (terminal == Terminal::kRipSilent) ++rip_forced_;
    }
    if (signalled) ++terminated_;
    if (log.hung_up) ++hung_up_;
  }

  // The ledger now, every failure to read it noted as such.
  std::string Snapshot(const std::string& who) {
    LedgerSnapshot snap = ReadLedgerSnapshot(casino_.folder.path + "/GAMEDAT.MAP");
    ++snapshots_;
    if (!snap.error.empty()) Fail(who + ": GAMEDAT.MAP could not be read: " + snap.error);
    return snap.bytes;
  }

  // The second half of the visits: the ledger has been grown.
  static constexpr int kGrownRows = 1000;
  std::atomic<bool> grown_{false};

  SoakShape shape_ = ShapeFromEnvironment();
  std::atomic<int> snapshots_{0};
  CasinoFolder casino_;
  std::mutex mutex_;
  std::mutex ledger_mutex_;
  std::vector<std::string> failures_;
  std::atomic<int> rounds_{0};
  std::atomic<int> rip_visits_{0};  // RIP visits checked against the ledger
  std::atomic<int> rip_forced_{0};  // of them, by callers who forced RIP
  std::atomic<int> rip_rounds_{0};
  std::atomic<int> terminated_{0};
  std::atomic<int> hung_up_{0};
  std::atomic<int> found_full_{0};  // visits of new callers who found the casino full
  std::set<std::string> expected_shared_;
  std::mutex logged_mutex_;
  std::vector<LoggedVisit> logged_;

  void NoteLogged(const LoggedVisit& visit) {
    std::lock_guard<std::mutex> lock(logged_mutex_);
    logged_.push_back(visit);
  }
};

// Every node at once, every visit checked against its screens, and the
// ledger as a whole at the end.
TEST_F(Soak, NodesAtOnceKeepEveryRoundSeenOnScreen) {
  std::vector<PlayerModel> players(static_cast<size_t>(shape_.players));
  std::vector<StoredPlayer> rows;
  for (int i = 0; i < shape_.players; ++i) {
    PlayerModel& p = players[static_cast<size_t>(i)];
    if (i < shape_.returning) {
      p.name = "Player " + std::to_string(100 + i);
      p.enrolled = true;
      p.balance = kReturningBalances[i % (sizeof kReturningBalances / sizeof kReturningBalances[0])];
      rows.push_back({Upper(p.name), p.balance});
    } else {
      p.name = "New caller " + std::to_string(100 + i);
    }
    p.stored = Upper(p.name);
  }
  std::vector<std::unique_ptr<SharedModel>> shared(static_cast<size_t>(SharedPlayers(shape_)));
  std::vector<std::unique_ptr<Meeting>> meetings(shared.size());
  std::vector<PlayerModel> shared_players(shared.size());
  for (size_t k = 0; k < shared.size(); ++k) {
    shared[k] = std::make_unique<SharedModel>();
    meetings[k] = std::make_unique<Meeting>();
    PlayerModel& p = shared_players[k];
    p.name = "Shared player " + std::to_string(k + 1);
    p.stored = Upper(p.name);
    p.enrolled = true;
    p.balance = kSharedBalance;
    shared[k]->name = p.name;
    shared[k]->stored = p.stored;
    shared[k]->meeting = meetings[k].get();
    rows.push_back({p.stored, p.balance});
  }
  // Players who never call fill the rest of the 100 rows.
  std::set<std::string> fillers;
  while (rows.size() < 100) {
    rows.push_back({"FILLER " + std::to_string(rows.size() + 1), 500});
    fillers.insert(rows.back().name);
  }
  casino_.folder.Write("GAMEDAT.MAP", LedgerImageOf(rows));

  // Halfway: every node waits once its first half is done, until the
  // ledger has grown.
  std::mutex half_mutex;
  std::condition_variable half_done;
  int first_halves = 0;
  const int half = shape_.visits_per_node / 2;

  // Player i calls on node i % nodes, so no two nodes play one of them at
  // once; a shared player is played on its pair of nodes at the same time.
  std::vector<std::thread> nodes;
  for (int node = 0; node < shape_.nodes; ++node) {
    nodes.emplace_back([&, node] {
      std::mt19937 rng(static_cast<uint32_t>(0x5eed + 7919 * node));
      for (int v = 0; v < shape_.visits_per_node; ++v) {
        if (v == half) {
          std::unique_lock<std::mutex> lock(half_mutex);
          ++first_halves;
          half_done.notify_all();
          half_done.wait(lock, [&] { return grown_.load(); });
        }
        int k = SharedPlayerOf(node, v);
        if (k >= 0) {
          meetings[static_cast<size_t>(k)]->Meet(120000);
          Terminal terminal = (v + node) % 4 == 1 ? Terminal::kRip : Terminal::kAnsi;
          Visit(node + 1, shared_players[static_cast<size_t>(k)], rng, terminal, shared[static_cast<size_t>(k)].get());
          continue;
        }
        int i = (v * shape_.nodes + node) % shape_.players;
        // Every fourth visit of each node, shifted from node to node, is a
        // RIP caller's, on nodes with and without the sysop's screen; on
        // one node in eight the RIP terminal answers only the RIPscrip
        // query, on another none of the probes.
        Terminal terminal = Terminal::kAnsi;
        if ((v + node) % 4 == 0)
          terminal = node % 8 == 4 ? Terminal::kRipQueryOnly
                     : node % 8 == 3 ? Terminal::kRipSilent
                                     : Terminal::kRip;
        Visit(node + 1, players[static_cast<size_t>(i)], rng, terminal);
      }
    });
  }
  {
    std::unique_lock<std::mutex> lock(half_mutex);
    half_done.wait(lock, [&] { return first_halves == shape_.nodes; });
    AdminRun grow = RunAdmin({"-d", casino_.folder.path, "grow", std::to_string(kGrownRows)});
    EXPECT_EQ(grow.code, 0) << grow.err;
    grown_ = true;
    half_done.notify_all();
  }
  for (std::thread& t : nodes) t.join();
  for (const std::string& f : failures_) ADD_FAILURE() << f;

  // The whole ledger: every player once with the model's balance, the
  // fillers as they were, every other row free, 1000 rows.
  std::string ledger = Snapshot("the end");
  ASSERT_EQ(ledger.size(), kGrownRows * 25u);
  const int ledger_rows = kGrownRows;
  // Each shared player: the start plus every round of both nodes' visits
  // (and any of the unfinished rounds of killed doors).
  int overlapped = 0;
  for (const auto& m : shared) {
    overlapped += m->overlapped;
    int32_t stored = 0;
    int found = 0;
    for (int r = 1; r <= ledger_rows; ++r) {
      StoredPlayer row = LedgerRowOf(ledger, r);
      if (row.name == m->stored) {
        stored = row.balance;
        ++found;
      }
    }
    EXPECT_EQ(found, 1) << m->stored;
    std::set<int64_t> possible = {kSharedBalance + m->rounds_total};
    for (int32_t amount : m->pending) {
      std::set<int64_t> more = possible;
      for (int64_t p : possible) more.insert(p + amount);
      possible = more;
    }
    EXPECT_TRUE(possible.count(stored)) << m->stored << " holds " << stored << ", its " << m->visits
                                        << " visits showed " << kSharedBalance + m->rounds_total
                                        << " (with " << m->pending.size() << " unfinished rounds)";
    expected_shared_.insert(m->stored);
  }
  EXPECT_GT(overlapped, 0) << "no shared player was ever on two nodes at once";
  std::map<std::string, int> seen;
  int past_100 = 0;
  for (int r = 1; r <= ledger_rows; ++r) {
    StoredPlayer row = LedgerRowOf(ledger, r);
    if (row.name == "none") continue;
    ++seen[row.name];
    if (fillers.count(row.name)) {
      EXPECT_EQ(row.balance, 500) << row.name;
    }
    if (r > 100) ++past_100;
  }
  std::set<std::string> expected;
  for (const PlayerModel& p : players) {
    if (!p.enrolled) continue;
    expected.insert(p.stored);
    EXPECT_EQ(seen[p.stored], 1) << p.stored;
    for (int r = 1; r <= ledger_rows; ++r) {
      StoredPlayer row = LedgerRowOf(ledger, r);
      if (row.name == p.stored) {
        EXPECT_EQ(row.balance, p.balance) << p.stored;
      }
    }
  }
  for (const auto& [name, count] : seen)
    EXPECT_TRUE(expected.count(name) || expected_shared_.count(name) || (fillers.count(name) && count == 1))
        << "unknown row " << name;
  EXPECT_GT(past_100, 0) << "no new caller was enrolled past row 100";
  EXPECT_GT(rounds_.load(), 0);
  EXPECT_GT(rip_rounds_.load(), 0);

  // The sysop's log that every node appended to at once: each line whole
  // (stamp, node, event), and for each visit one start line, one line of
  // the terminal mode at most and one end line, on its own node.
  std::ifstream log_file(casino_.folder.path + "/CASINO.LOG", std::ios::binary);
  std::string log_text((std::istreambuf_iterator<char>(log_file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(log_text.empty());
  EXPECT_EQ(log_text.back(), '\n');
  const std::regex whole(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d+) pid (\d+) (start|terminal|player|casino full|error|end): [^\r]*)");
  std::map<int, std::map<std::string, int>> events;  // node, event: count
  // A door whose port another program took ends at once ("cannot listen")
  // and the harness starts it again on another port: that try's error and
  // end lines are not a visit's.
  std::map<int, bool> port_taken;
  std::map<int, std::string> end_lines;  // process id: its end line
  size_t from = 0;
  while (from < log_text.size()) {
    size_t end = log_text.find('\n', from);
    if (end == std::string::npos) end = log_text.size();
    std::string line = log_text.substr(from, end - from);
    from = end + 1;
    std::smatch m;
    if (!std::regex_match(line, m, whole)) {
      ADD_FAILURE() << "torn or foreign log line: " << line;
      continue;
    }
    int node = std::stoi(m[1]);
    std::string event = m[3];
    if (event == "end") end_lines[std::stoi(m[2])] = line;
    if (event == "error" && line.find(": cannot listen on ") != std::string::npos) {
      port_taken[node] = true;
      continue;
    }
    if (event == "end" && port_taken[node]) {
      port_taken[node] = false;
      continue;
    }
    ++events[node][event];
  }
  for (int node = 1; node <= shape_.nodes; ++node) {
    EXPECT_EQ(events[node]["start"], shape_.visits_per_node) << "node " << node;
    EXPECT_EQ(events[node]["end"], shape_.visits_per_node) << "node " << node;
    EXPECT_LE(events[node]["terminal"], shape_.visits_per_node) << "node " << node;
  }
  EXPECT_EQ(events.size(), static_cast<size_t>(shape_.nodes));
  // Each visit's end line against what the ledger took from it.
  const std::regex totals(R"(end: [^;]*(?:; rounds (\d+); balance ([+-]\d+))?)");
  int off = 0;
  for (const LoggedVisit& visit : logged_) {
    auto found = end_lines.find(visit.pid);
    std::smatch m;
    if (found == end_lines.end() || !std::regex_search(found->second, m, totals)) {
      ADD_FAILURE() << visit.who << ": no end line for pid " << visit.pid;
      ++off;
      continue;
    }
    if (!m[1].matched) {
      if (!visit.totals_optional) {
        ADD_FAILURE() << visit.who << ": an end line without rounds and balance: " << found->second;
        ++off;
      }
      continue;
    }
    if (!visit.rounds.count(std::stoi(m[1])) || !visit.balances.count(std::stol(m[2]))) {
      ADD_FAILURE() << visit.who << ": " << found->second << ", the ledger took " << *visit.balances.begin()
                    << " in " << *visit.rounds.begin() << " rounds";
      ++off;
    }
  }
  EXPECT_EQ(logged_.size(), static_cast<size_t>(shape_.nodes * shape_.visits_per_node));
  std::printf(
      "soak: %d nodes, %d visits (%d RIP checked, %d of them forced), %d rounds booked (%d RIP), "
      "%d callers hung up, %d doors got SIGTERM, %d shared players on two nodes at once %d times, "
      "%d ledger snapshots read, %d visits found the casino full, %d players past row 100 of %d, "
      "%d end lines of the log checked against the ledger (%d off)\n",
      shape_.nodes, shape_.nodes * shape_.visits_per_node, rip_visits_.load(), rip_forced_.load(),
      rounds_.load(), rip_rounds_.load(), hung_up_.load(), terminated_.load(), static_cast<int>(shared.size()),
      overlapped, snapshots_.load(), found_full_.load(), past_100, kGrownRows, static_cast<int>(logged_.size()), off);
}

}  // namespace
