// Fuzz target for the local ANSI interpreter: arbitrary bytes, cut into
// writes at arbitrary places, onto the local screen with a window.
//
// Input: bytes 0-3 the window (left, top, right, bottom, each taken into
// range and put in order), byte 4 the attribute; then the text. A byte 0xFF
// followed by one more byte ends a write there (a sequence cut between two
// writes). Each write goes through the interpreter twice from the same
// screen: one byte at a time (LocalPutChar), and whole (LocalWriteBytes,
// which takes runs of text and sequences in one step).
//
// Checked: the cells outside the window never change (the status rows stay
// the sysop's), the cursor never leaves the window, a pending sequence
// never grows past the longest text, and after every write the whole write
// left what the bytes one at a time left: every cell, the attribute, the
// cursor, the saved cursor and the open sequence with the numbers read of
// it so far.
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

// What the interpreter and the screen hold between writes.
struct Screen {
  uint8_t cells[kVideoBytes];
  int column, row;  // absolute
  uint8_t attribute;
  LocalAnsiState ansi;
};

void Take(Screen& s) {
  std::memcpy(s.cells, VideoMemory, sizeof s.cells);
  s.column = VideoCursorColumn();
  s.row = VideoCursorRow();
  s.attribute = VideoTextAttr();
  s.ansi = LocalAnsi;
}

// Back to a screen taken with the same window.
void Restore(const Screen& s, int left, int top, int right, int bottom) {
  std::memcpy(VideoMemory, s.cells, sizeof s.cells);
  VideoSetWindow(left, top, right, bottom);
  VideoGotoXY(s.column - left + 1, s.row - top + 1);
  VideoSetTextAttr(s.attribute);
  LocalAnsi = s.ansi;
}

// The numbers read so far of an open sequence's parameters.
bool SameParameters(const AnsiParameters& a, const AnsiParameters& b) {
  return a.Count == b.Count && a.Current == b.Current &&
         std::memcmp(a.Number, b.Number, sizeof a.Number[0] * static_cast<size_t>(a.Count)) == 0;
}

bool Same(const Screen& a, const Screen& b) {
  return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0 && a.column == b.column && a.row == b.row &&
         a.attribute == b.attribute && a.ansi.State == b.ansi.State &&
         a.ansi.PendingSequence == b.ansi.PendingSequence &&
         (a.ansi.State == AnsiState::kPlain || SameParameters(a.ansi.Parameters, b.ansi.Parameters)) &&
         a.ansi.SavedCursorRow == b.ansi.SavedCursorRow && a.ansi.SavedCursorColumn == b.ansi.SavedCursorColumn;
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

  static Screen start, one_by_one, whole;
  uint8_t write[4096];
  int written = 0;
  auto end_of_write = [&] {
    Take(start);
    for (int i = 0; i < written; ++i) {
      LocalPutChar(write[i]);
      if (!Inside(VideoCursorColumn(), VideoCursorRow(), left, top, right, bottom))
        Finding("the cursor left the window");
      if (LocalAnsi.PendingSequence.size() > Text::kMax) Finding("a pending sequence past its room");
    }
    Take(one_by_one);
    Restore(start, left, top, right, bottom);
    LocalWriteBytes(write, written);
    Take(whole);
    if (!Same(one_by_one, whole)) Finding("a write taken whole left what its bytes one at a time did not");
    written = 0;
  };
  for (size_t i = 5; i < size; ++i) {
    if (data[i] == 0xFF && i + 1 < size) {
      ++i;  // the end of one write; the interpreter keeps its state
      end_of_write();
      continue;
    }
    if (written == static_cast<int>(sizeof write)) end_of_write();
    write[written++] = data[i];
  }
  end_of_write();
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (Inside(column, row, left, top, right, bottom)) continue;
      int at = (row - 1) * 160 + (column - 1) * 2;
      if (VideoMemory[at] != before[at] || VideoMemory[at + 1] != before[at + 1])
        Finding("a cell outside the window changed");
    }
  return 0;
}
