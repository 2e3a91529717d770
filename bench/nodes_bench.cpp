// Many nodes on one ledger: 1 to 128 doors playing rounds flat out on one
// GAMEDAT.MAP, each with a scripted caller on a loopback line as a board
// hands it (descriptor 3, no sysop console), and what a round costs as the
// ledger grows.
//
//   bench_nodes_bench [--casino PATH] [--data DIR] [--doors 1,8,32,64,128]
//                     [--seconds S] [--rows 100,1000,10000] [--commits N]
//
// Each door count gets a fresh door folder: the shipped screens, a ledger of
// 100 rich players (so no round ends in a bankruptcy) and, per door, a node
// configuration and a DOOR.SYS; door i plays player ((i - 1) mod 100) + 1,
// so above 100 doors some players play on two nodes at once. Every caller
// plays Roulette as fast as the door answers: "R" at the menu, a face at
// the question, a key at the closing prompt, and the next "R" as soon as
// the menu is back; the door writes the caller's row once a round, under
// the ledger's lock. A round's time runs from its "R" to the menu it comes
// back to. The doors get to their menus first; the rounds of the next
// second are a warm-up, and those that end in the S seconds after it count.
//
// The rows sets play the same with 32 doors on ledgers of 100, 1,000,
// 10,000 and 32,767 rows (the most a ledger holds), each size twice for
// half the time, the sizes in turn. With 32 doors the lock is never free
// for long, so the wall time per round booked (all doors together) is what
// one commit holds the lock for. Beside it, one writer in this process
// books rounds through the door's own SaveLedgerRow on ledgers from 100
// rows to the largest the door takes, a round on each size in turn, and
// the largest whose commit stays within 2x of a 100-row ledger's is named.
// The doors' largest peak resident memory shows what the rows cost.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/loopback.h"
#include "casino/ledger.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::vector<int> NumberList(const std::string& text) {
  std::vector<int> v;
  std::stringstream s(text);
  std::string item;
  while (std::getline(s, item, ','))
    if (!item.empty()) v.push_back(std::atoi(item.c_str()));
  return v;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[i];
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  return static_cast<bool>(out);
}

// The name of bench player n (1 on).
std::string PlayerName(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "BENCH PLAYER %05d", n % 100000);
  return name;
}

// A ledger image of `rows` rows, every one a player with a large balance.
std::string LedgerImage(int rows) {
  std::string image(static_cast<size_t>(rows) * kLedgerRowBytes, '\0');
  for (int r = 1; r <= rows; ++r) {
    char* row = &image[static_cast<size_t>(r - 1) * kLedgerRowBytes];
    std::string name = PlayerName(r);
    row[0] = static_cast<char>(name.size());
    std::memcpy(row + 1, name.data(), name.size());
    uint32_t balance = 100000000;
    for (int i = 0; i < 4; ++i) row[21 + i] = static_cast<char>(balance >> (8 * i));
  }
  return image;
}

// A door folder: the screens and pages of data_dir, the ledger, and per
// node a configuration NODEn.CFG with its drop folder nodeN/.
std::string MakeFolder(const std::string& data_dir, int doors, int rows) {
  char tmpl[] = "/tmp/nodes-bench-XXXXXX";
  std::string folder = mkdtemp(tmpl);
  if (DIR* d = opendir(data_dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string from = data_dir + "/" + e->d_name;
      struct stat st;
      if (stat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode)) CopyFile(from, folder + "/" + e->d_name);
    }
    closedir(d);
  }
  std::ofstream(folder + "/GAMEDAT.MAP", std::ios::binary) << LedgerImage(rows);
  for (int n = 1; n <= doors; ++n) {
    std::string node = folder + "/node" + std::to_string(n);
    mkdir(node.c_str(), 0700);
    std::ofstream(folder + "/NODE" + std::to_string(n) + ".CFG", std::ios::binary)
        << "GAP\r\n" << node << "/\r\n\r\n\r\n0\r\n";
    // A remote caller on COM1 at 38400 with 60 minutes and colour graphics.
    std::string name = PlayerName((n - 1) % 100 + 1);
    const std::string lines[] = {"COM1:", "38400", "8", std::to_string(n), "Y", "Y", "Y", "Y", "Y", name,
                                 "Testville", "555-0100", "555-0100", "secret", "10", "1", "01/01/99", "3600",
                                 "60", "GR", "25", "Y", "", "", "", "", "", "", "", "", "", "", "", "", "",
                                 "BENCH", "00:00", "Y"};
    std::ofstream sys(node + "/DOOR.SYS", std::ios::binary);
    for (const std::string& l : lines) sys << l << "\r\n";
  }
  return folder;
}

void RemoveFolder(const std::string& folder) { std::system(("rm -rf '" + folder + "'").c_str()); }

// What each caller waits for next.
enum class Step { kMenu, kFace, kClosing };

const char kMenuMark[] = "Press the letter of your choice";
const char kFaceMark[] = "[6]\x1b";
const char kClosingMark[] = "Press any key...";

// One door and its scripted caller.
struct Door {
  pid_t pid = -1;
  int fd = -1;
  std::string seen;  // what came since the last mark
  Step step = Step::kMenu;
  bool at_menu = false;  // waits at the menu for the start
  Clock::time_point round_start;
  int rounds = 0;  // rounds that ended inside the measured window
  std::vector<double> times;

  void Send(char key) {
    if (write(fd, &key, 1) != 1) perror("send");
  }
};

// A whole set's figures.
struct SetResult {
  int doors = 0;
  int rows = 0;
  bool ok = false;
  double seconds = 0;
  std::vector<double> times;  // every counted round, ms
  double slowest = 0, fastest = 0;  // rounds/s of one door
  double total = 0;                 // rounds/s of all doors
  double peak_kb = 0;               // the largest peak resident memory of a door
};

// A door's peak resident memory in kB (VmHWM), 0 when unknown.
double PeakKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6);
  return 0;
}

// Reads what came for a door and moves its caller on. go: rounds may
// start; window: rounds that end now count.
void Serve(Door& d, bool go, bool window) {
  char buf[65536];
  ssize_t n = read(d.fd, buf, sizeof buf);
  if (n <= 0) return;
  size_t before = d.seen.size();
  d.seen.append(buf, static_cast<size_t>(n));
  // The opening's cursor position request, answered as an ANSI terminal does.
  if (d.seen.find("\x1b[6n", before > 3 ? before - 3 : 0) != std::string::npos)
    if (write(d.fd, "\x1b[1;1R", 6) != 6) perror("send");
  for (;;) {
    const char* mark = d.step == Step::kMenu ? kMenuMark : d.step == Step::kFace ? kFaceMark : kClosingMark;
    size_t at = d.seen.find(mark);
    if (at == std::string::npos) {
      // Keep only what a mark cut in two could still need.
      if (d.seen.size() > 64) d.seen.erase(0, d.seen.size() - 64);
      return;
    }
    d.seen.erase(0, at + std::strlen(mark));
    switch (d.step) {
      case Step::kMenu:
        if (d.round_start != Clock::time_point() && window) {
          d.times.push_back(MillisSince(d.round_start));
          ++d.rounds;
        }
        if (!go) {
          d.at_menu = true;
          d.round_start = Clock::time_point();
          return;
        }
        d.round_start = Clock::now();
        d.Send('R');
        d.step = Step::kFace;
        break;
      case Step::kFace:
        d.Send('1');
        d.step = Step::kClosing;
        break;
      case Step::kClosing:
        d.Send(' ');
        d.step = Step::kMenu;
        break;
    }
  }
}

// Plays `doors` doors flat out on a ledger of `rows` rows for `seconds`.
SetResult PlaySet(const std::string& casino, const std::string& data, int doors, int rows, double seconds) {
  SetResult r;
  r.doors = doors;
  r.rows = rows;
  std::string folder = MakeFolder(data, doors, rows);
  std::vector<Door> all(static_cast<size_t>(doors));
  bool started = true;
  for (int i = 0; i < doors && started; ++i)
    started = StartOnLoopback(casino, {"NODE" + std::to_string(i + 1) + ".CFG"}, folder, &all[i].pid, &all[i].fd);
  std::vector<pollfd> fds(all.size());
  auto pump = [&](int timeout_ms, bool go, bool window) {
    for (size_t i = 0; i < all.size(); ++i) fds[i] = pollfd{all[i].fd, POLLIN, 0};
    if (poll(fds.data(), fds.size(), timeout_ms) <= 0) return;
    for (size_t i = 0; i < all.size(); ++i)
      if (fds[i].revents) Serve(all[i], go, window);
  };
  // Every door to its menu (the opening waits for a RIPscrip answer first).
  auto begin = Clock::now();
  while (started && MillisSince(begin) < 30000) {
    bool all_there = true;
    for (const Door& d : all) all_there = all_there && d.at_menu;
    if (all_there) break;
    pump(100, false, false);
  }
  bool all_there = started;
  for (const Door& d : all) all_there = all_there && d.at_menu;
  if (all_there) {
    for (Door& d : all) {
      d.round_start = Clock::now();
      d.Send('R');
      d.step = Step::kFace;
    }
    auto go = Clock::now();
    while (MillisSince(go) < 1000) pump(50, true, false);
    auto window = Clock::now();
    while (MillisSince(window) < seconds * 1000) pump(50, true, true);
    r.seconds = MillisSince(window) / 1000;
    r.ok = true;
    r.slowest = 1e18;
    int total = 0;
    for (const Door& d : all) {
      double rate = d.rounds / r.seconds;
      r.slowest = std::min(r.slowest, rate);
      r.fastest = std::max(r.fastest, rate);
      total += d.rounds;
      r.times.insert(r.times.end(), d.times.begin(), d.times.end());
    }
    r.total = total / r.seconds;
    for (const Door& d : all) r.peak_kb = std::max(r.peak_kb, PeakKb(d.pid));
  } else {
    std::fprintf(stderr, "nodes bench: not every one of %d doors reached the menu\n", doors);
  }
  for (Door& d : all) {
    if (d.pid > 0) kill(d.pid, SIGKILL);
  }
  for (Door& d : all) {
    if (d.pid > 0) waitpid(d.pid, nullptr, 0);
    if (d.fd >= 0) close(d.fd);
  }
  RemoveFolder(folder);
  return r;
}

// One writer books rounds through the door's own code on ledgers of each
// size, a round on each in turn (so that whatever else the disk does
// falls on every size alike): the commit's median and 99th percentile in
// ms, by size.
struct CommitTime {
  double median = 0, p99 = 0;
};

std::vector<CommitTime> CommitInProcess(const std::vector<int>& sizes, int commits) {
  struct Ledger {
    std::string folder;
    int16_t row = 0;
    int32_t balance = 0;
    std::vector<double> times;
  };
  std::vector<Ledger> ledgers(sizes.size());
  const Text file = "GAMEDAT.MAP";
  char here[4096];
  if (!getcwd(here, sizeof here)) return {};
  for (size_t i = 0; i < sizes.size(); ++i) {
    char tmpl[] = "/tmp/nodes-commit-XXXXXX";
    ledgers[i].folder = mkdtemp(tmpl);
    std::ofstream(ledgers[i].folder + "/GAMEDAT.MAP", std::ios::binary) << LedgerImage(sizes[i]);
  }
  for (int n = 0; n < commits; ++n) {
    for (Ledger& l : ledgers) {
      if (chdir(l.folder.c_str()) != 0) continue;
      // As a door on its own ledger: what it knew of the file, then a round.
      LedgerForget();
      LoadLedger(file);
      if (l.row == 0) l.row = FindPlayer(PlayerName(PlayerLedger.RowCount() / 2 + 1).c_str());
      if (l.row == 0) continue;
      PlayerLedger.Rows[l.row].Balance += (n % 2) ? 100 : -100;
      auto start = Clock::now();
      SaveLedgerRow(file, l.row);
      l.times.push_back(MillisSince(start));
    }
  }
  if (chdir(here) != 0) perror("chdir");
  std::vector<CommitTime> out;
  for (Ledger& l : ledgers) {
    RemoveFolder(l.folder);
    out.push_back({Percentile(l.times, 0.5), Percentile(l.times, 0.99)});
  }
  return out;
}

std::string Ms(double v) {
  char b[32];
  std::snprintf(b, sizeof b, v < 10 ? "%.2f ms" : "%.0f ms", v);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  std::string source = std::getenv("CASINO_SOURCE_DIR") ? std::getenv("CASINO_SOURCE_DIR") : ".";
  std::string casino = "build/casino";
  std::string data = source + "/data";
  std::vector<int> door_counts = {1, 8, 32, 64, 128};
  std::vector<int> row_counts = {100, 1000, 10000, kLedgerRowsMax};
  double seconds = 5;
  int commits = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--casino") casino = argv[i + 1];
    else if (a == "--data") data = argv[i + 1];
    else if (a == "--doors") door_counts = NumberList(argv[i + 1]);
    else if (a == "--rows") row_counts = NumberList(argv[i + 1]);
    else if (a == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (a == "--commits") commits = std::atoi(argv[i + 1]);
  }
  char resolved[4096];
  if (!realpath(casino.c_str(), resolved)) {
    std::fprintf(stderr, "no program at %s\n", casino.c_str());
    return 1;
  }
  casino = resolved;
  if (!realpath(data.c_str(), resolved) || access((std::string(resolved) + "/DRUVO1.ANS").c_str(), R_OK) != 0) {
    std::fprintf(stderr, "no display files in %s (give --data or CASINO_SOURCE_DIR)\n", data.c_str());
    return 1;
  }
  data = resolved;
  signal(SIGPIPE, SIG_IGN);
  int failed = 0, met = 0, targets = 0;
  auto target = [&](bool ok) {
    ++targets;
    if (ok) ++met;
    return ok ? "yes" : "NO";
  };

  std::printf("Doors playing Roulette flat out on one 100-row ledger, %.0f s each after a second's warm-up.\n\n",
              seconds);
  std::printf("| %5s | %7s | %9s | %9s | %9s | %-24s | %6s | %9s | %-28s | %-4s |\n", "doors", "rounds",
              "median", "p99", "worst", "slowest / fastest door", "ratio", "rounds/s", "target", "met");
  std::printf("|-------|---------|-----------|-----------|-----------|--------------------------|--------|"
              "-----------|------------------------------|------|\n");
  for (int doors : door_counts) {
    SetResult r = PlaySet(casino, data, doors, 100, seconds);
    if (!r.ok) {
      ++failed;
      continue;
    }
    double p99 = Percentile(r.times, 0.99);
    double ratio = r.fastest > 0 ? r.slowest / r.fastest : 0;
    char rates[64], ratio_text[16], what[64];
    std::snprintf(rates, sizeof rates, "%.1f / %.1f /s", r.slowest, r.fastest);
    std::snprintf(ratio_text, sizeof ratio_text, doors > 1 ? "%.2f" : "-", ratio);
    // The round's bound grows with the doors that share the lock: 50 ms at
    // 32 and 250 ms at 128; every door gets 0.7 of the fastest's rounds.
    double bound = doors <= 32 ? 50 : 250;
    bool ok = p99 <= bound && (doors == 1 || ratio >= 0.7);
    std::snprintf(what, sizeof what, "p99 <= %.0f ms%s", bound, doors > 1 ? ", ratio >= 0.7" : "");
    std::printf("| %5d | %7zu | %9s | %9s | %9s | %24s | %6s | %9.0f | %-28s | %-4s |\n", doors, r.times.size(),
                Ms(Percentile(r.times, 0.5)).c_str(), Ms(p99).c_str(), Ms(Percentile(r.times, 1.0)).c_str(),
                rates, ratio_text, r.total, what, target(ok));
  }

  // The sizes in turn, twice, so that a slow spell of the shared disk does
  // not fall on one size alone; one writer's commits likewise.
  std::printf("\nThe ledger's size: 32 doors flat out (each size twice, in turn), and one writer in this process\n"
              "(%d rounds on each size, one on each in turn).\n\n",
              commits);
  std::vector<int> sweep = {100, 1000, 2000, 5000, 10000, 20000, kLedgerRowsMax};
  for (int rows : row_counts)
    if (std::find(sweep.begin(), sweep.end(), rows) == sweep.end()) sweep.push_back(rows);
  std::sort(sweep.begin(), sweep.end());
  std::vector<CommitTime> commit_times = CommitInProcess(sweep, commits);
  auto commit_of = [&](int rows) {
    for (size_t i = 0; i < sweep.size() && i < commit_times.size(); ++i)
      if (sweep[i] == rows) return commit_times[i];
    return CommitTime();
  };
  std::vector<SetResult> sets(row_counts.size());
  std::vector<double> rounds(row_counts.size(), 0), spent(row_counts.size(), 0);
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < row_counts.size(); ++i) {
      SetResult r = PlaySet(casino, data, 32, row_counts[i], seconds / 2);
      if (!r.ok) {
        ++failed;
        continue;
      }
      sets[i].ok = true;
      sets[i].times.insert(sets[i].times.end(), r.times.begin(), r.times.end());
      sets[i].peak_kb = std::max(sets[i].peak_kb, r.peak_kb);
      rounds[i] += r.total * r.seconds;
      spent[i] += r.seconds;
    }
  }
  std::printf("| %6s | %9s | %9s | %17s | %-22s | %-22s | %-12s |\n", "rows", "p99", "rounds/s", "per round booked",
              "one writer: median", "one writer: p99", "door's peak");
  std::printf("|--------|-----------|-----------|-------------------|------------------------|"
              "------------------------|--------------|\n");
  double base_hold = 0, base_commit = commit_of(100).median;
  int largest_held = 0;
  for (size_t i = 0; i < row_counts.size(); ++i) {
    int rows = row_counts[i];
    if (!sets[i].ok || spent[i] <= 0) continue;
    double total = rounds[i] / spent[i];
    double hold = total > 0 ? 1000.0 / total : 0;
    if (base_hold == 0) base_hold = hold;
    if (hold <= 2 * base_hold) largest_held = rows;
    CommitTime c = commit_of(rows);
    char held[48], median[48];
    std::snprintf(held, sizeof held, "%s (%.2fx)", Ms(hold).c_str(), base_hold > 0 ? hold / base_hold : 0);
    std::snprintf(median, sizeof median, "%s (%.2fx)", Ms(c.median).c_str(),
                  base_commit > 0 ? c.median / base_commit : 0);
    std::printf("| %6d | %9s | %9.0f | %17s | %22s | %22s | %9.2f MB |\n", rows,
                Ms(Percentile(sets[i].times, 0.99)).c_str(), total, held, median, Ms(c.p99).c_str(),
                sets[i].peak_kb / 1024);
  }

  // The largest ledger whose commit (one writer) stays within twice a
  // 100-row ledger's, from 100 rows up to the most the door takes.
  int largest = 0;
  std::printf("\nOne writer's commit by ledger size (median):");
  for (size_t i = 0; i < sweep.size() && i < commit_times.size(); ++i) {
    std::printf(" %d rows %s;", sweep[i], Ms(commit_times[i].median).c_str());
    if (commit_times[i].median <= 2 * base_commit) largest = sweep[i];
  }
  std::printf("\nLargest ledger within 2x of a 100-row ledger's commit: %d rows with 32 doors, %d rows for one "
              "writer (%s: at least 10,000).\n",
              largest_held, largest, target(largest_held >= 10000 && largest >= 10000));
  std::printf("\n%d of %d targets met.\n", met, targets);
  return failed ? 1 : 0;
}
