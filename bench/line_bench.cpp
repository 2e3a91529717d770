// Measures the caller's line on its own, over real loopback connections:
// how fast a key is answered, how many write() calls 64 KB of output takes,
// whether a reply written in two pieces is held back by Nagle's algorithm,
// and how soon the carrier falls when the caller goes. Prints a table.
//   bench_line_bench [--keys N]
// Every connection is on 127.0.0.1 or a socketpair; the run ends by itself.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console/serial.h"
#include "door/session.h"
#include "platform/idle.h"
#include "platform/uart.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Microseconds between two moments.
double Micros(SteadyClock::time_point a, SteadyClock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

// A connected pair of TCP sockets on 127.0.0.1: door side, caller side.
bool LoopbackPair(int* door, int* caller) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(server, 1) != 0)
    return false;
  socklen_t len = sizeof a;
  getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
  *caller = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(*caller, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  *door = accept(server, nullptr, nullptr);
  close(server);
  return *door >= 0;
}

// Reads exactly n bytes (or fewer when the line ends or 5 s pass).
size_t ReadExactly(int fd, char* buffer, size_t n) {
  size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    ssize_t r = read(fd, buffer + got, n - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

// The door's side: COM1 on the given line setting, answering every key
// with the reply text until the carrier falls. Runs on its own thread, as
// the door's main line.
void DoorAnswers(const std::string& setting, const std::string& reply, bool two_pieces,
                 std::atomic<bool>* ready) {
  std::string error;
  if (!UartAttachLine(1, setting.c_str(), &error)) {
    std::fprintf(stderr, "%s: %s\n", setting.c_str(), error.c_str());
    ready->store(true);
    return;
  }
  ComOpen(1);
  ComConfigure(38400, 8, 0, 1);
  ready->store(true);
  while (ComCarrier()) {
    // As the key reader waits: the idle wait writes out the last answer.
    while (!ComCharWaiting() && ComCarrier()) IdleWait();
    if (!ComCharWaiting()) break;
    ComReadChar();
    if (two_pieces) {
      ComWriteText(Text(reply.substr(0, reply.size() / 2)));
      UartFlushTransmit();
      ComWriteText(Text(reply.substr(reply.size() / 2)));
    } else {
      ComWriteText(Text(reply));
    }
  }
  ComClose();
}

// Round trips of one key and its answer: sorted microseconds.
std::vector<double> KeyRoundTrips(int caller, int keys, size_t reply_size) {
  std::vector<double> times;
  char buffer[256];
  for (int i = 0; i < keys; ++i) {
    char key = static_cast<char>('a' + i % 26);
    auto start = SteadyClock::now();
    if (write(caller, &key, 1) != 1) break;
    if (ReadExactly(caller, buffer, reply_size) != reply_size) break;
    times.push_back(Micros(start, SteadyClock::now()));
  }
  std::sort(times.begin(), times.end());
  return times;
}

// The value at quantile q of sorted times.
double Quantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return -1;
  size_t i = static_cast<size_t>(q * static_cast<double>(sorted.size() - 1));
  return sorted[i];
}

// One row of the table.
void Row(const char* what, const std::string& result, const char* target) {
  std::printf("| %-52s | %-14s | %-16s |\n", what, result.c_str(), target);
}

// A number with its unit.
std::string Format(double value, const char* unit) {
  char text[64];
  if (value < 0) return "failed";
  std::snprintf(text, sizeof text, "%.1f %s", value, unit);
  return text;
}

// Key latency over a line setting whose caller end is caller.
void MeasureKeys(const char* name, const std::string& setting, int caller, int keys,
                 bool telnet) {
  std::atomic<bool> ready{false};
  std::thread door(DoorAnswers, setting, "!", false, &ready);
  while (!ready.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (telnet) {  // the door's option offers come first
    char offers[12];
    ReadExactly(caller, offers, sizeof offers);
  }
  KeyRoundTrips(caller, 50, 1);  // warm up
  std::vector<double> times = KeyRoundTrips(caller, keys, 1);
  shutdown(caller, SHUT_RDWR);
  close(caller);
  door.join();
  UartReset();
  ComReset();
  std::string label = std::string("key to answer, ") + name;
  Row((label + " (median)").c_str(), Format(Quantile(times, 0.5), "us"), "< 100 us");
  Row((label + " (p99)").c_str(), Format(Quantile(times, 0.99), "us"), "");
}

// write() calls for 64 KB sent with ComWriteText to a reading caller.
uint64_t WritesFor64K(int door_fd, int caller) {
  std::string error;
  UartAttachLine(1, ("fd:" + std::to_string(door_fd)).c_str(), &error);
  ComOpen(1);
  ComConfigure(38400, 8, 0, 1);
  UartFlushTransmit();
  std::atomic<size_t> received{0};
  std::thread reader([&] {
    char buffer[65536];
    while (received.load() < 65536) {
      pollfd p{caller, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      ssize_t n = read(caller, buffer, sizeof buffer);
      if (n <= 0) break;
      received += static_cast<size_t>(n);
    }
  });
  uint64_t before = UartLineWriteCalls(1);
  char chunk[255];
  for (int sent = 0; sent < 65536; sent += static_cast<int>(sizeof chunk)) {
    int n = std::min<int>(static_cast<int>(sizeof chunk), 65536 - sent);
    for (int i = 0; i < n; ++i) chunk[i] = static_cast<char>((sent + i) & 0x7F);
    ComWriteText(Text(chunk, static_cast<size_t>(n)));
  }
  auto start = SteadyClock::now();
  while (received.load() < 65536 && Micros(start, SteadyClock::now()) < 5e6) IdleWait(10);
  reader.join();
  uint64_t calls = UartLineWriteCalls(1) - before;
  ComClose();
  UartReset();
  ComReset();
  close(caller);
  return received.load() == 65536 ? calls : 0;
}

// Median microseconds until a reply written in two pieces has arrived whole.
double TwoPieceReply(bool nagle) {
  int door_fd, caller;
  if (!LoopbackPair(&door_fd, &caller)) return -1;
  std::atomic<bool> ready{false};
  std::thread door(DoorAnswers, "fd:" + std::to_string(door_fd), "abcd", true, &ready);
  while (!ready.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (nagle) {  // for comparison: the socket as a door kit without TCP_NODELAY leaves it
    int zero = 0;
    setsockopt(door_fd, IPPROTO_TCP, TCP_NODELAY, &zero, sizeof zero);
  }
  std::vector<double> times = KeyRoundTrips(caller, 30, 4);
  shutdown(caller, SHUT_RDWR);
  close(caller);
  door.join();
  UartReset();
  ComReset();
  close(door_fd);
  return Quantile(times, 0.5);
}

// Milliseconds from the caller going to the carrier falling, on a line
// whose caller end is closed by hang_up.
template <typename HangUp>
double CarrierLoss(const std::string& setting, HangUp hang_up) {
  std::string error;
  if (!UartAttachLine(1, setting.c_str(), &error)) return -1;
  ComOpen(1);
  ComConfigure(38400, 8, 0, 1);
  auto start = SteadyClock::now();
  hang_up();
  while (ComCarrier() && Micros(start, SteadyClock::now()) < 5e6) IdleWait(100);
  double ms = ComCarrier() ? -1 : Micros(start, SteadyClock::now()) / 1000;
  ComClose();
  UartReset();
  ComReset();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  int keys = 2000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--keys") == 0) keys = std::max(10, std::atoi(argv[i + 1]));
  signal(SIGPIPE, SIG_IGN);
  UartReset();
  ComReset();
  DoorSessionReset();

  std::printf("| %-52s | %-14s | %-16s |\n", "caller's line", "measured", "target");
  std::printf("|%s|%s|%s|\n", std::string(54, '-').c_str(), std::string(16, '-').c_str(),
              std::string(18, '-').c_str());

  int door_fd, caller;
  if (LoopbackPair(&door_fd, &caller)) {
    MeasureKeys("TCP loopback, raw", "fd:" + std::to_string(door_fd), caller, keys, false);
    close(door_fd);
  }
  if (LoopbackPair(&door_fd, &caller)) {
    MeasureKeys("TCP loopback, telnet", "telnet-fd:" + std::to_string(door_fd), caller, keys,
                true);
    close(door_fd);
  }

  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0) {
    uint64_t calls = WritesFor64K(pair[0], pair[1]);
    Row("write() calls for 64 KB (ComWriteText), socketpair", std::to_string(calls), "<= 16");
    close(pair[0]);
  }
  if (LoopbackPair(&door_fd, &caller)) {
    uint64_t calls = WritesFor64K(door_fd, caller);
    Row("write() calls for 64 KB (ComWriteText), TCP", std::to_string(calls), "<= 16");
    close(door_fd);
  }

  Row("two-piece reply, TCP_NODELAY (median)", Format(TwoPieceReply(false), "us"),
      "no Nagle delay");
  Row("two-piece reply, Nagle left on (comparison)", Format(TwoPieceReply(true), "us"), "");

  if (LoopbackPair(&door_fd, &caller)) {
    double ms = CarrierLoss("fd:" + std::to_string(door_fd), [&] { close(caller); });
    Row("carrier falls after the TCP caller closes", Format(ms, "ms"), "< 100 ms");
    close(door_fd);
  }
  int master, slave;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    double ms = CarrierLoss("fd:" + std::to_string(slave), [&] { close(master); });
    Row("carrier falls after the terminal hangs up", Format(ms, "ms"), "< 100 ms");
    close(slave);
  }
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    double ms = CarrierLoss("fd:" + std::to_string(slave), [] { UartHangUpTerminals(); });
    Row("carrier falls after SIGHUP's hang-up", Format(ms, "ms"), "< 100 ms");
    close(slave);
    close(master);
  }
  return 0;
}
