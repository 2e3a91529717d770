// Measures the real door program against a floor, both in the same run: a
// plain C door (bench_floor_door) that blocks in read() and writes its
// answer back (for waiting at a key: the same floor waking in poll() once a
// second, as a door with a clock on its status line must), and a static
// hello world (bench_floor_hello) for the start.
// Door and floor are measured in turns, a key to one and then a key to the
// other, so that whatever else the machine does hits both alike; the table
// gives each figure for both, their ratio and the ratio aimed at.
//
//   bench_door_bench [--casino PATH] [--floor-door PATH] [--floor-hello PATH]
//                    [--data DIR] [--idle SECONDS] [--keys N]
//
// Every program gets the caller's line as a board hands it: a loopback TCP
// connection made here, inherited as descriptor 3 (DOOR_COM1=fd:3), no sysop
// console. The door runs from a temporary door folder holding the display
// files and pages of DIR, a DOOR.CFG and a DOOR.SYS; in that folder the
// first instruction page holds 100 lines of text (the shipped pages one
// after another), so that every window redraw is a full one, and the menu
// file is the shipped one repeated to 64 KB. Figures come from /proc:
// schedstat (CPU time), the voluntary context switches of every thread
// (wake-ups) and status (VmHWM); the write calls of the 64 KB screen are
// counted with strace, outside the timed part.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

double MicrosSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A field "name: value" of a /proc file of that shape, as a number.
long long ProcField(const std::string& text, const std::string& name) {
  size_t at = text.find(name);
  if (at == std::string::npos) return -1;
  return std::atoll(text.c_str() + at + name.size());
}

// The sum over the threads of a process of one figure of each thread.
template <typename PerThread>
long long SumOverThreads(pid_t pid, PerThread per_thread) {
  long long total = 0;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    total += per_thread(dir + "/" + e->d_name);
  }
  closedir(d);
  return total;
}

// CPU time of the whole process in nanoseconds.
long long CpuNanos(pid_t pid) {
  return SumOverThreads(pid, [](const std::string& task) { return std::atoll(ReadWhole(task + "/schedstat").c_str()); });
}

// Voluntary context switches: how often the process slept and woke again.
long long WakeUps(pid_t pid) {
  return SumOverThreads(pid, [](const std::string& task) {
    return ProcField(ReadWhole(task + "/status"), "voluntary_ctxt_switches:");
  });
}

// Peak resident memory in kB.
long long PeakKb(pid_t pid) { return ProcField(ReadWhole("/proc/" + std::to_string(pid) + "/status"), "VmHWM:"); }

// Output calls on descriptor 3 (the caller's line), counted by tracing the
// running program.
struct WriteTrace {
  pid_t tracer = -1;
  std::string log;

  bool Start(pid_t pid) {
    log = "/tmp/door-bench-trace-" + std::to_string(getpid());
    unlink(log.c_str());
    tracer = fork();
    if (tracer == 0) {
      int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      std::string p = std::to_string(pid);
      execlp("strace", "strace", "-qq", "-f", "-p", p.c_str(), "-e", "trace=write,writev,sendmsg,sendto", "-o",
             log.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // strace writes its log once it has attached to every thread.
    for (int i = 0; i < 100; ++i) {
      usleep(20000);
      int st;
      if (waitpid(tracer, &st, WNOHANG) == tracer) return false;
      if (access(log.c_str(), F_OK) == 0) {
        usleep(100000);
        return true;
      }
    }
    return true;
  }

  // Stops tracing; returns the calls on the line.
  long Stop() {
    if (tracer <= 0) return -1;
    kill(tracer, SIGINT);
    waitpid(tracer, nullptr, 0);
    std::ifstream in(log);
    std::string l;
    long calls = 0;
    while (std::getline(in, l)) {
      size_t open_paren = l.find('(');
      if (open_paren != std::string::npos && std::atoi(l.c_str() + open_paren + 1) == 3) ++calls;
    }
    unlink(log.c_str());
    return calls;
  }
};

// The caller's side of one program's line.
struct Line {
  pid_t pid = -1;
  int fd = -1;
  std::string seen;  // what the untimed reads received

  void Send(char key) {
    if (write(fd, &key, 1) != 1) perror("send");
  }

  // Reads what arrives within the time; returns the number of bytes. Answers
  // a cursor position request as an ANSI terminal does.
  size_t Read(int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return 0;
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return 0;
    size_t before = seen.size();
    seen.append(buf, n);
    if (seen.find("\x1b[6n", before > 3 ? before - 3 : 0) != std::string::npos) {
      if (write(fd, "\x1b[1;1R", 6) != 6) perror("send");
    }
    return n;
  }

  // Reads until nothing more comes for quiet_ms; returns the bytes.
  size_t Drain(int quiet_ms) {
    size_t total = 0;
    while (size_t n = Read(quiet_ms)) total += n;
    return total;
  }

  // Sends a key and drains its answer: the answer's size.
  size_t Calibrate(char key) {
    Send(key);
    return Drain(300);
  }
};

// One timed key: from the key sent to the first and to the last byte of an
// answer of a known size.
struct Answer {
  double first_us = 0, last_us = 0;
  bool whole = false;  // exactly the expected bytes came, in time
};

Answer Ask(Line& line, char key, size_t expected) {
  static char buf[1 << 17];
  Answer a;
  auto start = Clock::now();
  line.Send(key);
  size_t got = 0;
  while (got < expected) {
    int left = 2000 - static_cast<int>(MicrosSince(start) / 1000);
    pollfd p{line.fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) return a;
    ssize_t n = read(line.fd, buf, sizeof buf);
    if (n <= 0) return a;
    if (got == 0) a.first_us = MicrosSince(start);
    got += n;
  }
  a.last_us = MicrosSince(start);
  a.whole = got == expected;
  return a;
}

// Starts program (args after it) with the caller's line as descriptor 3, in
// folder when one is given; returns false when it could not.
bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
           Line* line, Clock::time_point* started) {
  *line = Line();
  *started = Clock::now();
  return StartOnLoopback(program, args, folder, &line->pid, &line->fd);
}

// Microseconds from the start to the first byte, or a negative number.
double FirstByte(Line& line, Clock::time_point started) {
  while (line.seen.empty() && MicrosSince(started) < 5e6) line.Read(100);
  return line.seen.empty() ? -1 : MicrosSince(started);
}

void Stop(Line& line, int sig) {
  if (line.pid > 0) {
    kill(line.pid, sig);
    waitpid(line.pid, nullptr, 0);
  }
  if (line.fd >= 0) close(line.fd);
  line.pid = -1;
  line.fd = -1;
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  return static_cast<bool>(out);
}

// The lines of a text file, each with its line end.
std::vector<std::string> LinesOf(const std::string& path) {
  std::vector<std::string> lines;
  std::string text = ReadWhole(path);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// Lays out the door folder (see the top of this file).
std::string MakeFolder(const std::string& data_dir) {
  char tmpl[] = "/tmp/door-bench-XXXXXX";
  std::string folder = mkdtemp(tmpl);
  if (DIR* d = opendir(data_dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string from = data_dir + "/" + e->d_name;
      struct stat st;
      if (stat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode)) CopyFile(from, folder + "/" + e->d_name);
    }
    closedir(d);
  }
  std::vector<std::string> text;
  for (const char* page : {"INSL", "INS1", "INS2", "INS3", "INS4", "INS5", "INS6"})
    for (const std::string& l : LinesOf(data_dir + "/" + page + ".TXT"))
      if (l.size() > 2 && text.size() < 100) text.push_back(l);
  std::ofstream insl(folder + "/INSL.TXT", std::ios::binary);
  for (const std::string& l : text) insl << l;
  insl.close();
  std::vector<std::string> menu = LinesOf(data_dir + "/DRUVO1.ANS");
  std::string big;
  for (size_t i = 0; !menu.empty(); i = (i + 1) % menu.size()) {
    if (big.size() + menu[i].size() > 65536) break;
    big += menu[i];
  }
  std::ofstream(folder + "/DRUVO1.ANS", std::ios::binary) << big;
  std::ofstream(folder + "/DOOR.CFG", std::ios::binary) << "GAP\r\n" << folder << "\r\n\r\n\r\n0\r\n";
  // A remote caller on COM1 at 38400 with 60 minutes and colour graphics.
  const char* lines[] = {"COM1:", "38400", "8", "1", "Y", "Y", "Y", "Y", "Y", "Bench Caller", "Testville",
                         "555-0100", "555-0100", "secret", "10", "1", "01/01/99", "3600", "60", "GR", "25", "Y",
                         "", "", "", "", "", "", "", "", "", "", "", "", "", "BENCH", "00:00", "Y"};
  std::ofstream sys(folder + "/DOOR.SYS", std::ios::binary);
  for (const char* l : lines) sys << l << "\r\n";
  return folder;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * (v.size() - 1) + 0.5);
  return v[i];
}

void SleepMicros(long us) {
  timespec t{us / 1000000, (us % 1000000) * 1000};
  nanosleep(&t, nullptr);
}

// The table: door, floor, their ratio, the target, and whether it is met.
struct Table {
  int met = 0, rows = 0;

  static std::string Fmt(double v, int decimals, const char* unit) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f %s", decimals, v, unit);
    return b;
  }

  void Header() {
    std::printf("| %-50s | %-12s | %-12s | %-6s | %-10s | %-4s |\n", "figure", "door", "floor", "ratio",
                "target", "met");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(52, '-').c_str(), std::string(14, '-').c_str(),
                std::string(14, '-').c_str(), std::string(8, '-').c_str(), std::string(12, '-').c_str(),
                std::string(6, '-').c_str());
  }

  void Print(const std::string& what, const std::string& door, const std::string& floor, const std::string& ratio,
             const std::string& target, bool ok) {
    ++rows;
    if (ok) ++met;
    std::printf("| %-50s | %12s | %12s | %6s | %-10s | %-4s |\n", what.c_str(), door.c_str(), floor.c_str(),
                ratio.c_str(), target.c_str(), ok ? "yes" : "NO");
  }

  // A figure whose target is a ratio to the floor.
  void Ratio(const std::string& what, double door, double floor, int decimals, const char* unit, double most) {
    double ratio = floor > 0 ? door / floor : 0;
    char r[32], t[32];
    std::snprintf(r, sizeof r, "%.2f", ratio);
    std::snprintf(t, sizeof t, "<= %.1fx", most);
    Print(what, Fmt(door, decimals, unit), Fmt(floor, decimals, unit), r, t, floor > 0 && ratio <= most);
  }

  // A figure shown beside the others, with no target of its own.
  void Info(const std::string& what, double door, double floor, int decimals, const char* unit) {
    char r[32] = "-";
    if (floor > 0) std::snprintf(r, sizeof r, "%.2f", door / floor);
    std::printf("| %-50s | %12s | %12s | %6s | %-10s | %-4s |\n", what.c_str(), Fmt(door, decimals, unit).c_str(),
                Fmt(floor, decimals, unit).c_str(), r, "", "");
  }

  // A figure whose target is a bound on the door's own value.
  void Bound(const std::string& what, double door, double floor, int decimals, const char* unit, double most) {
    char r[32] = "-";
    if (floor > 0) std::snprintf(r, sizeof r, "%.2f", door / floor);
    Print(what, Fmt(door, decimals, unit), Fmt(floor, decimals, unit), r, "<= " + Fmt(most, decimals, unit),
          door <= most);
  }
};

// Median and 99th percentile of the first and last byte of a series of
// answers.
struct Series {
  std::vector<double> first, last;
  int broken = 0;  // answers not of the expected size

  void Add(const Answer& a) {
    if (!a.whole) {
      ++broken;
      return;
    }
    first.push_back(a.first_us);
    last.push_back(a.last_us);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string source = std::getenv("CASINO_SOURCE_DIR") ? std::getenv("CASINO_SOURCE_DIR") : ".";
  std::string casino = "build/casino", floor_door = "build/bench_floor_door", floor_hello = "build/bench_floor_hello";
  std::string data = source + "/data";
  int idle_seconds = 30;
  int keys = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--casino") casino = argv[i + 1];
    else if (a == "--floor-door") floor_door = argv[i + 1];
    else if (a == "--floor-hello") floor_hello = argv[i + 1];
    else if (a == "--data") data = argv[i + 1];
    else if (a == "--idle") idle_seconds = std::atoi(argv[i + 1]);
    else if (a == "--keys") keys = std::atoi(argv[i + 1]);
  }
  for (std::string* program : {&casino, &floor_door, &floor_hello}) {
    char resolved[4096];
    if (!realpath(program->c_str(), resolved)) {
      std::fprintf(stderr, "no program at %s\n", program->c_str());
      return 1;
    }
    *program = resolved;
  }
  signal(SIGPIPE, SIG_IGN);
  if (access((data + "/DRUVO1.ANS").c_str(), R_OK) != 0 || access((data + "/INSL.TXT").c_str(), R_OK) != 0) {
    std::fprintf(stderr, "no display files and pages in %s (give --data or CASINO_SOURCE_DIR)\n", data.c_str());
    return 1;
  }
  std::string folder = MakeFolder(data);
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "bench: %s\n", what);
    std::system(("rm -rf '" + folder + "'").c_str());
    return 1;
  };

  // Start: from the fork to the first byte on the line, door and static
  // hello in turns; each door ended by SIGTERM at its first byte.
  const int starts = std::max(21, keys / 10);
  std::vector<double> door_starts, hello_starts;
  for (int run = 0; run < starts; ++run) {
    Line line;
    Clock::time_point started;
    if (!Start(casino, {"DOOR.CFG"}, folder, &line, &started)) return fail("the door did not start");
    door_starts.push_back(FirstByte(line, started));
    Stop(line, SIGTERM);
    if (!Start(floor_hello, {}, "", &line, &started)) return fail("the hello did not start");
    hello_starts.push_back(FirstByte(line, started));
    Stop(line, SIGKILL);
  }
  if (*std::min_element(door_starts.begin(), door_starts.end()) < 0) return fail("a door sent nothing");

  // The door for the rest: through the opening (the RIP query goes
  // unanswered, the ANSI one is answered) to the menu, then into the
  // instructions and down to the last window of the first page.
  Line door;
  Clock::time_point started;
  if (!Start(casino, {"DOOR.CFG"}, folder, &door, &started) || FirstByte(door, started) < 0)
    return fail("the door did not start");
  door.Drain(3500);
  door.Calibrate('I');
  size_t redraw = 0;
  for (int i = 0; i < 5; ++i) redraw = door.Calibrate('.');
  size_t next_page = door.Calibrate('N');
  size_t first_page = door.Calibrate('P');
  if (!redraw || !next_page || !first_page) return fail("the instructions reader did not answer");
  for (int i = 0; i < 5; ++i) door.Calibrate('.');

  // The floor answers every key with as many bytes as the door's redraw.
  Line floor;
  if (!Start(floor_door, {std::to_string(redraw)}, "", &floor, &started)) return fail("the floor did not start");
  usleep(100000);

  // Waiting for a key, both at once: the door against a floor that sleeps
  // in poll() and wakes once a second, as the door's screen clock must.
  Line ticking;
  if (!Start(floor_door, {"1", "1000"}, "", &ticking, &started)) return fail("the floor did not start");
  usleep(100000);
  long long door_cpu0 = CpuNanos(door.pid), door_wake0 = WakeUps(door.pid);
  long long floor_cpu0 = CpuNanos(ticking.pid), floor_wake0 = WakeUps(ticking.pid);
  auto idle_start = Clock::now();
  sleep(idle_seconds);
  double idle_ns = MicrosSince(idle_start) * 1000.0;
  auto idle_pct = [&](long long a, long long b) { return 100.0 * static_cast<double>(b - a) / idle_ns; };
  auto per_s = [&](long long a, long long b) { return static_cast<double>(b - a) / (idle_ns / 1e9); };
  double door_idle = idle_pct(door_cpu0, CpuNanos(door.pid));
  double floor_idle = idle_pct(floor_cpu0, CpuNanos(ticking.pid));
  double door_wakes = per_s(door_wake0, WakeUps(door.pid));
  double floor_wakes = per_s(floor_wake0, WakeUps(ticking.pid));
  Stop(ticking, SIGKILL);

  // Keys back to back: "." redraws the window (the last one of the page,
  // where "." changes nothing), the floor writes as many bytes; a key to
  // each in turn, the next key once the whole answer is in.
  Series door_b2b, floor_b2b;
  door_cpu0 = CpuNanos(door.pid);
  floor_cpu0 = CpuNanos(floor.pid);
  long long door_cpu_spent = 0, floor_cpu_spent = 0;
  for (int i = 0; i < keys; ++i) {
    door_b2b.Add(Ask(door, '.', redraw));
    floor_b2b.Add(Ask(floor, 'k', redraw));
  }
  door_cpu_spent = CpuNanos(door.pid) - door_cpu0;
  floor_cpu_spent = CpuNanos(floor.pid) - floor_cpu0;

  // The same with 5 ms between keys: each process has gone back to sleep,
  // and so may the processor it ran on.
  Series door_cold, floor_cold;
  const int cold_keys = std::max(50, keys / 2);
  for (int i = 0; i < cold_keys; ++i) {
    SleepMicros(5000);
    door_cold.Add(Ask(door, '.', redraw));
    SleepMicros(5000);
    floor_cold.Add(Ask(floor, 'k', redraw));
  }

  // Page changes: "N" to the second page and "P" back to the first, each
  // answered by the window of the new page, against the floor's key.
  Series door_page, floor_page;
  long long door_page_cpu0 = CpuNanos(door.pid);
  int page_keys = 0;
  for (int i = 0; i < keys / 2; ++i) {
    door_page.Add(Ask(door, 'N', next_page));
    floor_page.Add(Ask(floor, 'k', redraw));
    door_page.Add(Ask(door, 'P', first_page));
    floor_page.Add(Ask(floor, 'k', redraw));
    page_keys += 2;
  }
  double door_page_cpu_us = page_keys ? (CpuNanos(door.pid) - door_page_cpu0) / 1000.0 / page_keys : 0;

  // 64 KB: "Q" leaves the reader for the menu, whose file is 64 KB; "I"
  // goes back (not timed). The second floor writes as many bytes per key.
  size_t menu = door.Calibrate('Q');
  size_t reader = door.Calibrate('I');
  Line floor64;
  if (!Start(floor_door, {std::to_string(menu)}, "", &floor64, &started)) return fail("the floor did not start");
  usleep(100000);
  Series door_big, floor_big;
  int broken_reader = 0;
  const int big_keys = std::max(20, keys / 5);
  for (int i = 0; i < big_keys; ++i) {
    door_big.Add(Ask(door, 'Q', menu));
    if (!Ask(door, 'I', reader).whole) ++broken_reader;
    floor_big.Add(Ask(floor64, 'k', menu));
  }
  WriteTrace trace;
  long big_writes = -1;
  if (trace.Start(door.pid)) {
    door.Calibrate('Q');
    big_writes = trace.Stop();
  } else {
    door.Calibrate('Q');
  }

  long long door_kb = PeakKb(door.pid), floor_kb = PeakKb(floor.pid);

  // Leave: L, then any key at the farewell.
  door.Calibrate('L');
  door.Send(' ');
  int code = -1;
  for (int i = 0; i < 50; ++i) {
    int st;
    if (waitpid(door.pid, &st, WNOHANG) == door.pid) {
      code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      door.pid = -1;
      break;
    }
    usleep(100000);
  }
  Stop(door, SIGKILL);
  Stop(floor, SIGKILL);
  Stop(floor64, SIGKILL);

  std::printf("Door and floor measured in turns in this run; ratio = door / floor.\n");
  std::printf("Keys: %d back to back, %d with 5 ms between, %d page changes, %d of 64 KB; %d starts each.\n",
              keys, cold_keys, page_keys, big_keys, starts);
  std::printf("Window redraw %zu bytes, page changes %zu and %zu, menu %zu, 64 KB screen in %ld write calls.\n\n",
              redraw, next_page, first_page, menu, big_writes);
  Table t;
  t.Header();
  auto both = [&](const std::string& what, const std::vector<double>& d, const std::vector<double>& f,
                  double most) {
    t.Ratio(what + ", median", Percentile(d, 0.5), Percentile(f, 0.5), 0, "us", most);
    t.Ratio(what + ", p99", Percentile(d, 0.99), Percentile(f, 0.99), 0, "us", most);
  };
  both("key -> first byte, back to back", door_b2b.first, floor_b2b.first, 1.3);
  both("key -> first byte, 5 ms between keys", door_cold.first, floor_cold.first, 1.3);
  both("key -> last byte of a full redraw", door_b2b.last, floor_b2b.last, 1.3);
  t.Ratio("CPU per key", door_cpu_spent / 1000.0 / keys, floor_cpu_spent / 1000.0 / keys, 1, "us", 2.0);
  both("page change (N/P) -> last byte", door_page.last, floor_page.last, 1.5);
  t.Info("page change: CPU per key", door_page_cpu_us, floor_cpu_spent / 1000.0 / keys, 1, "us");
  both("64 KB display -> last byte", door_big.last, floor_big.last, 3.0);
  both("spawn -> first byte (floor: static hello)", door_starts, hello_starts, 1.3);
  t.Bound("peak resident memory", door_kb / 1024.0, floor_kb / 1024.0, 2, "MB", 2.0);
  t.Ratio("CPU waiting for a key (floor: poll() each second)", door_idle, floor_idle, 4, "%", 1.5);
  t.Bound("wake-ups a second waiting for a key", door_wakes, floor_wakes, 2, "", 1.1);
  std::printf("\n%d of %d targets met.", t.met, t.rows);
  int broken = door_b2b.broken + door_cold.broken + door_page.broken + door_big.broken + broken_reader +
               floor_b2b.broken + floor_cold.broken + floor_page.broken + floor_big.broken;
  if (broken) std::printf(" %d answers were not of the size measured first and are left out.", broken);
  std::printf(" Exit code after the farewell: %d.\n", code);

  std::system(("rm -rf '" + folder + "'").c_str());
  return code == 0 ? 0 : 1;
}
