// Measures what a door costs while it waits for a key: CPU time (user and
// system, from getrusage) of a loop of KeyPressed and IdleWait, the loop's
// turns and the process's context switches per second, for each kind of
// sysop terminal. Prints a table against the two targets: under 0.05% of
// one core, and the stricter 0.02%. A plain poll() loop with the same
// sleeps shows what the host itself charges for waking up that often.
//
//   bench_idle_bench [SECONDS]        (default 5 seconds a case)
//
// With DOOR_COM1 set (for example DOOR_COM1=listen:127.0.0.1:2323) its line
// is attached too, so that its wake descriptor is part of every wait.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/sysop_console.h"
#include "platform/uart.h"
#include "platform/video.h"

namespace {

constexpr double kTargetPercent = 0.05;
constexpr double kStrictPercent = 0.02;

// Host monotonic time in seconds.
double NowSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU seconds used by the process so far, and its context switches.
void Usage(double* cpu, long* switches) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  *cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  *switches = u.ru_nvcsw + u.ru_nivcsw;
}

// One measured wait: the door at its menu, waiting for a key for the given
// time. A changing clock on the screen (as the status line's minute marks
// would, but once a second) is optional.
void Measure(const char* name, double seconds, bool tick_screen, bool bare = false) {
  double cpu0, t0 = NowSeconds();
  long sw0;
  Usage(&cpu0, &sw0);
  long turns = 0;
  int last_second = -1;
  for (;;) {
    double now = NowSeconds();
    if (now - t0 >= seconds) break;
    if (tick_screen && static_cast<int>(now - t0) != last_second) {
      last_second = static_cast<int>(now - t0);
      char text[16];
      std::snprintf(text, sizeof text, "%6d", last_second);
      VideoGotoXY(70, 1);
      VideoWriteText(Text(text));
    }
    if (bare) {
      poll(nullptr, 0, 100);
    } else {
      if (KeyPressed()) KeyRead();
      IdleWait(100);
    }
    ++turns;
  }
  double cpu1, t1 = NowSeconds();
  long sw1;
  Usage(&cpu1, &sw1);
  double wall = t1 - t0;
  double percent = (cpu1 - cpu0) / wall * 100.0;
  std::printf("| %-34s | %6.1f | %8.3f | %8.4f%% | %8.1f | %8.1f | %-6s | %-6s |\n", name, wall,
              (cpu1 - cpu0) * 1000.0, percent, static_cast<double>(turns) / wall,
              static_cast<double>(sw1 - sw0) / wall, percent < kTargetPercent ? "yes" : "NO",
              percent < kStrictPercent ? "yes" : "NO");
  std::fflush(stdout);
}

// Reads and throws away what a terminal shows (the pty's other side) in a
// child process, so that its work is not counted as the door's, until the
// terminal's last descriptor closes.
pid_t StartDrain(int master, int slave) {
  pid_t pid = fork();
  if (pid == 0) {
    close(slave);
    char buf[4096];
    while (read(master, buf, sizeof buf) > 0) {
    }
    _exit(0);
  }
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  if (seconds <= 0) seconds = 5.0;
  if (std::getenv("DOOR_COM1")) {
    std::string error;
    if (!UartAttachLinesFromEnvironment(&error)) {
      std::fprintf(stderr, "DOOR_COM1: %s\n", error.c_str());
      return 1;
    }
  }

  std::printf("Idle cost of a door waiting for a key (targets: under %.2f%% and %.2f%% of one core)\n\n",
              kTargetPercent, kStrictPercent);
  std::printf("| %-34s | %6s | %8s | %9s | %8s | %8s | %-6s | %-6s |\n", "case", "wall s", "CPU ms",
              "of a core", "turns/s", "csw/s", "<0.05%", "<0.02%");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(8, '-').c_str(),
              std::string(10, '-').c_str(), std::string(11, '-').c_str(), std::string(10, '-').c_str(),
              std::string(10, '-').c_str(), std::string(8, '-').c_str(), std::string(8, '-').c_str());

  SysopConsoleReset();
  Measure("host floor: bare poll(), 100 ms", seconds, false, true);
  Measure("no sysop console", seconds, false);

  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    pid_t reader = StartDrain(master, slave);
    SysopConsoleAttach(slave, slave);
    Measure("sysop terminal (pty), quiet", seconds, false);
    Measure("sysop terminal, screen each second", seconds, true);
    SysopConsoleReset();
    close(slave);
    close(master);
    waitpid(reader, nullptr, 0);

    // A terminal that nobody reads: its output backs up.
    int m2 = -1, s2 = -1;
    if (openpty(&m2, &s2, nullptr, nullptr, nullptr) == 0) {
      SysopConsoleAttach(s2, s2);
      for (int i = 0; i < 2000; ++i) VideoWriteText(Text("screen output nobody reads "));
      Measure("sysop terminal nobody reads", seconds, true);
      SysopConsoleReset();
      close(m2);
      close(s2);
    }
  }
  // The cost of one turn itself, from many turns that do not sleep: the
  // idle cost is about this times the turns a second.
  {
    SysopConsoleReset();
    constexpr int kTurns = 200000;
    double cpu0, cpu1;
    long sw0, sw1;
    Usage(&cpu0, &sw0);
    for (int i = 0; i < kTurns; ++i) {
      KeyPressed();
      IdleWait(0);
    }
    Usage(&cpu1, &sw1);
    std::printf("\nOne turn of KeyPressed and IdleWait without sleeping: %.2f us of CPU\n",
                (cpu1 - cpu0) / kTurns * 1e6);
  }
  std::printf("\nIdle waits: %llu, cut short by news: %llu\n", static_cast<unsigned long long>(IdleTurns()),
              static_cast<unsigned long long>(IdleWakeUps()));
  return 0;
}
