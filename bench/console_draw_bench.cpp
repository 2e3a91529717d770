// Measures the door console's own cost of a screen, without the host: the
// instructions reader's redraw of its 20-row window (colour, cursor and
// clear-to-end sequences around each line, as the reader sends them) to the
// local screen model and to a remote caller on an in-memory line, with the
// serial driver, the UART model and the local ANSI interpreter in the path.
// Prints the time per redraw and per byte sent, the median of several passes;
// then the same for the menu's display file (data/DRUVO1.ANS, found through
// CASINO_SOURCE_DIR) repeated to 64 KB, shown with DoorShowFile.
//
//   bench_console_draw_bench [REDRAWS [DISPLAYS]]
//   (default 20000 redraws and 200 displays a pass; 0 leaves that part out)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/output.h"
#include "console/showfile.h"
#include "console/serial.h"
#include "door/session.h"
#include "platform/uart.h"

namespace {

constexpr int kRows = 20;
constexpr int kPasses = 5;

// One redraw of the reader's window, the calls the reader makes.
void Redraw(const Text* lines) {
  DoorSetColor(7, 0);
  for (int16_t row = 1; row <= kRows; ++row) {
    DoorSetColor(15, 0);
    DoorGotoXY(1, row);
    DoorWriteLn("\x1B[K");
    DoorGotoXY(1, row);
    DoorWriteLn(lines[row - 1]);
  }
}

// The shipped menu file repeated, whole lines only, to at most 64 KB, written
// to a temporary file; its name, or "" without the data folder.
std::string BigDisplayFile() {
  const char* source = std::getenv("CASINO_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : ".") + "/data/DRUVO1.ANS", std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  std::string menu = whole.str();
  size_t end = menu.find('\x1a');
  if (end != std::string::npos) menu.resize(end);
  if (menu.empty()) return "";
  std::string big;
  for (size_t at = 0; at < menu.size();) {
    size_t cr = menu.find('\n', at);
    size_t next = cr == std::string::npos ? menu.size() : cr + 1;
    if (big.size() + (next - at) > 65536) break;
    big.append(menu, at, next - at);
    at = next == menu.size() ? 0 : next;
  }
  std::string name = "/tmp/console-draw-bench-" + std::to_string(getpid()) + ".ANS";
  std::ofstream(name, std::ios::binary) << big;
  return name;
}

// The median of the passes' time per run, in microseconds.
template <typename Run>
double MedianMicros(int runs, Run run) {
  std::vector<double> per_run;
  for (int pass = 0; pass < kPasses; ++pass) {
    auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < runs; ++k) run();
    per_run.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
                      runs);
  }
  std::sort(per_run.begin(), per_run.end());
  return per_run[kPasses / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int redraws = argc > 1 ? std::atoi(argv[1]) : 20000;
  int displays = argc > 2 ? std::atoi(argv[2]) : 200;
  UartReset();
  UartAttachMemoryLine(1);
  DoorSessionReset();
  DoorSession.BaudRate = 38400;
  DoorSession.AnsiOn = true;
  ComOpen(1);
  ComConfigure(38400, 8, 0, 1);

  // Lines of the length an instruction page has: some full, some short.
  Text lines[kRows];
  for (int i = 0; i < kRows; ++i)
    lines[i] = Text("  The shooter throws two dice; a seven or eleven wins, two, three or twelve loses.")
                   .Left(i % 3 == 0 ? 78 : 40 + 2 * i);

  std::printf("| door console, in process (memory line)      | measured           |\n");
  std::printf("|----------------------------------------------|--------------------|\n");
  if (redraws > 0) {
    size_t bytes = 0;
    double us = MedianMicros(redraws, [&] {
      Redraw(lines);
      bytes = MemoryLineTake(1).size();
    });
    std::printf("| instructions redraw, %2d rows, %4zu bytes     | %8.2f us        |\n", kRows, bytes, us);
    std::printf("| per byte sent                                | %8.1f ns        |\n",
                bytes ? us * 1000.0 / static_cast<double>(bytes) : 0.0);
  }
  std::string big = displays > 0 ? BigDisplayFile() : "";
  if (!big.empty()) {
    size_t big_bytes = 0;
    double big_us = MedianMicros(displays, [&] {
      DoorShowFile(Text(big), false);
      big_bytes = MemoryLineTake(1).size();
    });
    std::printf("| 64 KB display file, %6zu bytes sent        | %8.2f us        |\n", big_bytes, big_us);
    unlink(big.c_str());
  }
  ComClose();
  return 0;
}
