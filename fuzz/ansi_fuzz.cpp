// Fuzz target for the local ANSI interpreter: arbitrary bytes, cut into
// writes at arbitrary places, onto the local screen with a window.
//
// Input: bytes 0-3 the window (left, top, right, bottom, each taken into
// range and put in order), byte 4 the attribute; then the text. A byte 0xFF
// followed by one more byte ends a write there (a sequence cut between two
// writes); every other byte goes through LocalPutChar.
//
// Checked: the cells outside the window never change (the status rows stay
// the sysop's), the cursor never leaves the window, and a pending sequence
// never grows past the longest text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/ansi.h"
#include "platform/video.h"

namespace {

// Stops the run with a finding.
[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "ansi_fuzz: %s\n", what);
  std::abort();
}

// A byte taken into 1..most.
int InRange(uint8_t b, int most) { return 1 + b % most; }

// True when (column, row), absolute, lies inside the window.
bool Inside(int column, int row, int left, int top, int right, int bottom) {
  return column >= left && column <= right && row >= top && row <= bottom;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  int a = InRange(data[0], kScreenColumns), b = InRange(data[2], kScreenColumns);
  int c = InRange(data[1], kScreenRows), d = InRange(data[3], kScreenRows);
  int left = a < b ? a : b, right = a < b ? b : a;
  int top = c < d ? c : d, bottom = c < d ? d : c;

  VideoReset();
  LocalAnsiReset();
  // A pattern outside the window shows any stray write.
  for (int i = 0; i < kVideoBytes; i += 2) {
    VideoMemory[i] = static_cast<uint8_t>('A' + (i / 2) % 26);
    VideoMemory[i + 1] = 0x1E;
  }
  VideoSetWindow(left, top, right, bottom);
  VideoSetTextAttr(data[4]);
  uint8_t before[kVideoBytes];
  std::memcpy(before, VideoMemory, sizeof before);

  for (size_t i = 5; i < size; ++i) {
    if (data[i] == 0xFF && i + 1 < size) {
      ++i;  // the end of one write; the interpreter keeps its state
      continue;
    }
    LocalPutChar(data[i]);
    if (!Inside(VideoCursorColumn(), VideoCursorRow(), left, top, right, bottom))
      Finding("the cursor left the window");
    if (LocalAnsi.PendingSequence.size() > Text::kMax) Finding("a pending sequence past its room");
  }
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (Inside(column, row, left, top, right, bottom)) continue;
      int at = (row - 1) * 160 + (column - 1) * 2;
      if (VideoMemory[at] != before[at] || VideoMemory[at + 1] != before[at + 1])
        Finding("a cell outside the window changed");
    }
  return 0;
}
