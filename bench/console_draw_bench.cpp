// Measures the door console's own cost of a screen, without the host: the
// instructions reader's redraw of its 20-row window (colour, cursor and
// clear-to-end sequences around each line, as the reader sends them) to the
// local screen model and to a remote caller on an in-memory line, with the
// serial driver, the UART model and the local ANSI interpreter in the path.
// Prints the time per redraw and per byte sent, the median of several passes.
//
//   bench_console_draw_bench [REDRAWS]   (default 20000 a pass)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/output.h"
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

}  // namespace

int main(int argc, char** argv) {
  int redraws = argc > 1 ? std::atoi(argv[1]) : 20000;
  if (redraws <= 0) redraws = 20000;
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

  size_t bytes = 0;
  std::vector<double> per_redraw;
  for (int pass = 0; pass < kPasses; ++pass) {
    auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < redraws; ++k) {
      Redraw(lines);
      bytes = MemoryLineTake(1).size();
    }
    per_redraw.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
        redraws);
  }
  std::sort(per_redraw.begin(), per_redraw.end());
  double us = per_redraw[kPasses / 2];
  std::printf("| door console, in process (memory line)      | measured           |\n");
  std::printf("|----------------------------------------------|--------------------|\n");
  std::printf("| instructions redraw, %2d rows, %4zu bytes     | %8.2f us        |\n", kRows, bytes, us);
  std::printf("| per byte sent                                | %8.1f ns        |\n",
              bytes ? us * 1000.0 / static_cast<double>(bytes) : 0.0);
  ComClose();
  return 0;
}
