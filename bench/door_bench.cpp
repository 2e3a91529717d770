// Measures the real door program as a caller on a loopback socket meets it:
// time from start to the first byte, CPU and wake-ups while it waits at the
// menu, the latency from a key to the first byte of its answer, the write()
// calls and bytes a full screen costs, and the peak resident memory.
//
//   bench_door_bench [--casino PATH] [--data DIR] [--idle SECONDS] [--keys N]
//
// The program runs from a temporary door folder holding the display files
// and instruction pages of DIR, a DOOR.CFG and a DOOR.SYS for a remote
// caller on COM1, with COM1 a raw listening socket on 127.0.0.1 and no sysop
// console. Figures come from /proc: schedstat (CPU time in nanoseconds),
// the voluntary context switches of every thread (wake-ups) and status
// (VmHWM); the write calls on the line are counted with strace.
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
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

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

// CPU time of the whole process in nanoseconds, summed over its threads.
long long CpuNanos(pid_t pid) {
  long long total = 0;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    total += std::atoll(ReadWhole(dir + "/" + e->d_name + "/schedstat").c_str());
  }
  closedir(d);
  return total;
}

// Voluntary context switches of every thread: how often the process slept
// and woke up again.
long long WakeUps(pid_t pid) {
  long long total = 0;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    total += ProcField(ReadWhole(dir + "/" + e->d_name + "/status"), "voluntary_ctxt_switches:");
  }
  closedir(d);
  return total;
}

// The descriptors of the process that are sockets (the caller's line).
std::set<int> SocketFds(pid_t pid) {
  std::set<int> fds;
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (!d) return fds;
  while (dirent* e = readdir(d)) {
    char target[256];
    ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, n).rfind("socket:", 0) == 0) fds.insert(std::atoi(e->d_name));
  }
  closedir(d);
  return fds;
}

// Output calls on the caller's line, counted by tracing the running program
// (the kernel's own I/O counters leave out sendmsg on sockets).
struct WriteTrace {
  pid_t tracer = -1;
  std::string log;
  std::set<int> sockets;

  bool Start(pid_t pid) {
    sockets = SocketFds(pid);
    log = "/tmp/door-bench-trace-" + std::to_string(getpid());
    unlink(log.c_str());
    tracer = fork();
    if (tracer == 0) {
      int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      std::string p = std::to_string(pid);
      execlp("strace", "strace", "-qq", "-f", "-p", p.c_str(), "-e",
             "trace=write,writev,sendmsg,sendto", "-o", log.c_str(), static_cast<char*>(nullptr));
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

  // Stops tracing; returns the calls and bytes on the sockets.
  std::pair<long, long> Stop() {
    if (tracer <= 0) return {-1, -1};
    kill(tracer, SIGINT);
    waitpid(tracer, nullptr, 0);
    std::ifstream in(log);
    std::string l;
    long calls = 0, bytes = 0;
    while (std::getline(in, l)) {
      size_t open_paren = l.find('(');
      size_t eq = l.rfind(") = ");
      if (open_paren == std::string::npos || eq == std::string::npos) continue;
      int fd = std::atoi(l.c_str() + open_paren + 1);
      if (!sockets.count(fd)) continue;
      ++calls;
      bytes += std::atol(l.c_str() + eq + 4);
    }
    unlink(log.c_str());
    return {calls, bytes};
  }
};

// A free loopback port (taken from the kernel and given back at once).
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  close(s);
  return port;
}

// The caller's side of the line.
struct Line {
  int fd = -1;
  std::string seen;  // everything received
  double first_byte_us = 0;  // from the door's start, when it started it

  bool Connect(int port, int timeout_ms) {
    auto start = Clock::now();
    while (MicrosSince(start) < timeout_ms * 1000.0) {
      fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return true;
      }
      close(fd);
      fd = -1;
      usleep(200);
    }
    return false;
  }

  void Send(const std::string& bytes) {
    if (write(fd, bytes.data(), bytes.size()) < 0) perror("send");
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
    if (seen.find("\x1b[6n", before > 3 ? before - 3 : 0) != std::string::npos) Send("\x1b[1;1R");
    return n;
  }

  // Reads until the text has arrived (after position from) or the time is up.
  bool WaitFor(const std::string& text, size_t from, int timeout_ms) {
    auto start = Clock::now();
    while (seen.find(text, from) == std::string::npos) {
      int left = timeout_ms - static_cast<int>(MicrosSince(start) / 1000);
      if (left <= 0) return false;
      Read(left);
    }
    return true;
  }

  // Reads until nothing more comes for quiet_ms.
  size_t Drain(int quiet_ms) {
    size_t total = 0;
    while (size_t n = Read(quiet_ms)) total += n;
    return total;
  }
};

bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  return static_cast<bool>(out);
}

// Lays out a door folder: every regular file of data_dir, DOOR.CFG, DOOR.SYS.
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
  std::ofstream(folder + "/DOOR.CFG", std::ios::binary) << "GAP\r\n" << folder << "\r\n\r\n\r\n0\r\n";
  // A remote caller on COM1 at 38400 with 60 minutes and colour graphics.
  const char* lines[] = {"COM1:", "38400", "8", "1", "Y", "Y", "Y", "Y", "Y", "Bench Caller",
                         "Testville", "555-0100", "555-0100", "secret", "10", "1", "01/01/99", "3600",
                         "60", "GR", "25", "Y", "", "", "", "", "", "", "", "", "", "", "", "", "",
                         "BENCH", "00:00", "Y"};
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

void Row(const char* what, const std::string& value, const char* target) {
  std::printf("| %-50s | %-18s | %-14s |\n", what, value.c_str(), target);
}

// A figure with its unit, to the given number of decimals.
std::string Fmt(int decimals, double v, const char* unit) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f %s", decimals, v, unit);
  return b;
}

// Starts of the program measured for the start-to-first-byte figure.
constexpr int kStartRuns = 11;

// Starts the door in folder with the caller's line on COM1: a loopback TCP
// connection made here and handed over as descriptor 3, or (listening) a
// port the door listens on and the caller connects to. Waits for the first
// byte; fills pid and line (line->first_byte_us counts from the fork).
bool StartDoor(const std::string& casino, const std::string& folder, bool listening, pid_t* pid,
               Line* line) {
  *line = Line();
  int port = FreePort();
  int door_end = -1;
  if (!listening) {
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(server, 1) != 0 ||
        getsockname(server, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      perror("listen");
      return false;
    }
    port = ntohs(a.sin_port);
    if (!line->Connect(port, 5000)) return false;
    door_end = accept4(server, nullptr, nullptr, 0);
    close(server);
    if (door_end < 0) {
      perror("accept");
      return false;
    }
  }
  std::string com1 = listening ? "DOOR_COM1=listen:127.0.0.1:" + std::to_string(port) : "DOOR_COM1=fd:3";
  auto start = Clock::now();
  *pid = fork();
  if (*pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    if (door_end >= 0) dup2(door_end, 3);
    putenv(const_cast<char*>(com1.c_str()));
    putenv(const_cast<char*>("DOOR_CONSOLE=none"));
    execl(casino.c_str(), casino.c_str(), "DOOR.CFG", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (door_end >= 0) close(door_end);
  if (listening && !line->Connect(port, 5000)) {
    std::fprintf(stderr, "the door never listened on port %d\n", port);
    kill(*pid, SIGKILL);
    return false;
  }
  while (line->seen.empty() && MicrosSince(start) < 5e6) line->Read(100);
  line->first_byte_us = MicrosSince(start);
  return !line->seen.empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::string source = std::getenv("CASINO_SOURCE_DIR") ? std::getenv("CASINO_SOURCE_DIR") : ".";
  std::string casino = "build/casino";
  std::string data = source + "/data";
  int idle_seconds = 30;
  int keys = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--casino") casino = argv[i + 1];
    else if (a == "--data") data = argv[i + 1];
    else if (a == "--idle") idle_seconds = std::atoi(argv[i + 1]);
    else if (a == "--keys") keys = std::atoi(argv[i + 1]);
  }
  char resolved[4096];
  if (!realpath(casino.c_str(), resolved)) {
    std::fprintf(stderr, "no program at %s\n", casino.c_str());
    return 1;
  }
  casino = resolved;
  signal(SIGPIPE, SIG_IGN);

  std::string folder = MakeFolder(data);

  // Start: from the fork to the caller's first byte, the median of several
  // starts, each a short visit ended by SIGTERM at its first byte but the
  // last, which the rest of the measuring uses. Two ways: the line handed
  // to the door as a board hands it (a loopback TCP connection inherited as
  // descriptor 3, DOOR_COM1=fd:3), and the door listening itself, the
  // caller connecting as soon as it can (which adds the caller's retries).
  std::vector<double> starts, listen_starts;
  pid_t pid = -1;
  Line line;
  for (int run = 0; run < 2 * kStartRuns - 1; ++run) {
    bool listening = run < kStartRuns - 1;
    if (!StartDoor(casino, folder, listening, &pid, &line)) return 1;
    (listening ? listen_starts : starts).push_back(line.first_byte_us);
    if (run + 1 == 2 * kStartRuns - 1) break;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(line.fd);
  }
  double first_byte_us = Percentile(starts, 0.5);
  double listen_first_byte_us = Percentile(listen_starts, 0.5);

  // Through the opening (the RIP query goes unanswered, the ANSI one is
  // answered) to the menu, which ends when the program waits for a key.
  line.Drain(3500);

  // Waiting at the menu.
  long long cpu0 = CpuNanos(pid), wake0 = WakeUps(pid);
  auto idle_start = Clock::now();
  sleep(idle_seconds);
  double idle_wall_ns = MicrosSince(idle_start) * 1000.0;
  long long cpu1 = CpuNanos(pid), wake1 = WakeUps(pid);
  double idle_cpu_pct = 100.0 * static_cast<double>(cpu1 - cpu0) / idle_wall_ns;
  double wakeups_per_s = static_cast<double>(wake1 - wake0) / (idle_wall_ns / 1e9);

  // The instructions: a full screen (backdrop and page).
  WriteTrace trace;
  bool traced = trace.Start(pid);
  line.Send("I");
  line.Drain(300);
  auto instructions = trace.Stop();

  // Key latency: each "." redraws the instruction window; time to the first
  // byte of the answer, then the answer is read whole.
  std::vector<double> latencies, whole;
  long long key_cpu0 = CpuNanos(pid);
  for (int i = 0; i < keys; ++i) {
    auto t = Clock::now();
    line.Send(".");
    if (!line.Read(1000)) break;
    latencies.push_back(MicrosSince(t));
    // The whole answer: its bytes stop coming (the 2 ms of quiet are not
    // counted).
    auto last = Clock::now();
    while (line.Read(2)) last = Clock::now();
    whole.push_back(std::chrono::duration<double, std::micro>(last - t).count());
  }
  double cpu_per_key_us = latencies.empty() ? 0 : (CpuNanos(pid) - key_cpu0) / 1000.0 / latencies.size();

  // Back to the menu: a full menu screen.
  if (traced) traced = trace.Start(pid);
  line.Send("Q");
  line.Drain(300);
  auto menu = trace.Stop();

  // A round of Craps: the table screen, then "R" until the round is over.
  if (traced) traced = trace.Start(pid);
  line.Send("C");
  line.Drain(300);
  auto table = trace.Stop();
  for (int i = 0; i < 200 && line.seen.find("Press any key...", line.seen.size() > 4000 ? line.seen.size() - 4000 : 0) == std::string::npos; ++i) {
    line.Send("R");
    line.Drain(50);
  }
  line.Send(" ");
  line.Drain(300);

  std::string status = ReadWhole("/proc/" + std::to_string(pid) + "/status");
  long long hwm_kb = ProcField(status, "VmHWM:");

  // Leave: L, then any key at the farewell.
  line.Send("L");
  line.Drain(300);
  line.Send(" ");
  int code = -1;
  for (int i = 0; i < 50; ++i) {
    int st;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
    usleep(100000);
  }
  if (code < 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(line.fd);
  if (const char* dump = std::getenv("BENCH_DUMP")) std::ofstream(dump, std::ios::binary) << line.seen;

  std::printf("| %-50s | %-18s | %-14s |\n", "door on a loopback socket", "measured", "target");
  std::printf("|%s|%s|%s|\n", std::string(52, '-').c_str(), std::string(20, '-').c_str(),
              std::string(16, '-').c_str());
  Row(("start to first byte, line handed over (" + std::to_string(kStartRuns) + " starts)").c_str(),
      Fmt(2, first_byte_us / 1000, "ms"), "< 2 ms");
  Row(("start to first byte, door listening (" + std::to_string(kStartRuns - 1) + ")").c_str(),
      Fmt(2, listen_first_byte_us / 1000, "ms"), "");
  Row(("CPU waiting at the menu (" + std::to_string(idle_seconds) + " s)").c_str(),
      Fmt(4, idle_cpu_pct, "% of a core"), "< 0.02 %");
  Row("wake-ups a second while waiting", Fmt(1, wakeups_per_s, ""), "");
  Row(("key to answer, median (" + std::to_string(latencies.size()) + " keys)").c_str(),
      Fmt(0, Percentile(latencies, 0.5), "us"), "< 100 us");
  Row("key to answer, 99th percentile", Fmt(0, Percentile(latencies, 0.99), "us"), "< 1 ms");
  Row("key to the whole answer, median", Fmt(0, Percentile(whole, 0.5), "us"), "");
  Row("CPU per key and answer (20 rows redrawn)", Fmt(0, cpu_per_key_us, "us"), "");
  if (traced) {
    Row("instructions screen: write calls on the line", std::to_string(instructions.first), "<= 4");
    Row("instructions screen: bytes", std::to_string(instructions.second), "");
    Row("menu screen: write calls on the line", std::to_string(menu.first), "<= 4");
    Row("menu screen: bytes", std::to_string(menu.second), "");
    Row("table screen: write calls on the line", std::to_string(table.first), "<= 4");
    Row("table screen: bytes", std::to_string(table.second), "");
  } else {
    Row("write calls per screen", "(needs strace)", "<= 4");
  }
  Row("peak resident memory", Fmt(2, hwm_kb / 1024.0, "MB"), "< 4 MB");
  Row("exit code after the farewell", std::to_string(code), "0");

  std::string rm = "rm -rf '" + folder + "'";
  if (std::system(rm.c_str()) != 0) return 1;
  return code == 0 ? 0 : 1;
}
