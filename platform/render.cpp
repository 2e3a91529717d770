// The renderer: mirrors the text screen model onto the sysop's terminal.
// It keeps a copy of what the terminal shows and sends only the cells that
// differ, each as its code page 437 glyph in UTF-8 with the PC colours as
// SGR sequences. Output goes into a queue that is written without waiting;
// while the terminal has not taken the queue, nothing new is painted, so a
// terminal that nobody reads costs the door nothing and catches up at once
// when it drains.
#include "platform/render.h"

#include <poll.h>
#include <time.h>

#include <cstdio>
#include <cstring>

#include "platform/charset.h"
#include "platform/idle.h"
#include "platform/sysop_terminal.h"
#include "platform/video.h"

namespace {

// ANSI colour number (red 1, green 2, blue 4) of a PC colour (blue 1,
// green 2, red 4), low three bits.
constexpr int AnsiColour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

// Room for the largest paint: every cell with a cursor move, a colour
// change and a three-byte glyph, and the framing around them.
constexpr int kQueueBytes = 64 * 1024;
// What one more cell may need at most (cursor move, colours, glyph).
constexpr int kCellWorstBytes = 32;
// The smallest terminal that shows the screen: its 80 columns and, with a
// one-row status line, 24 rows.
constexpr int kLeastColumns = kScreenColumns;
constexpr int kLeastRows = kScreenRows - 1;

}  // namespace

// The renderer's state: what the terminal shows and the bytes on their way.
struct RenderRecord {
  uint8_t shown[kVideoBytes];  // the cells as the terminal shows them
  bool valid = false;          // shown is known (false: repaint all)
  int attribute = -1;          // attribute the terminal writes in, -1 unknown
  int column = 0;              // the terminal's cursor, 0 when unknown
  int row = 0;
  int cursor_visible = -1;     // -1 unknown
  int rows_shown = kScreenRows; // rows the terminal shows; 0: the note instead
  int columns = 0;             // the terminal's size when the note was drawn
  int rows = 0;
  uint8_t queue[kQueueBytes];
  int start = 0;               // next byte to write
  int end = 0;                 // end of queued bytes
  uint64_t written = 0;
};

static RenderRecord Render;

// Monotonic milliseconds, for the closing wait (real time even when the
// door's clock is manual: this waits on a real terminal).
static int64_t RenderNowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Appends bytes to the queue (cut when full).
static void RenderPut(const void* bytes, int count) {
  int room = kQueueBytes - Render.end;
  if (count > room) count = room;
  std::memcpy(Render.queue + Render.end, bytes, static_cast<size_t>(count));
  Render.end += count;
}

// Appends a NUL-terminated text.
static void RenderPutText(const char* text) { RenderPut(text, static_cast<int>(std::strlen(text))); }

// Appends a decimal number.
static void RenderPutNumber(int n) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  char out[12];
  for (int i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  RenderPut(out, count);
}

// Moves the terminal's cursor to an absolute (column, row), by the shortest
// sequence: nothing when it is there, a move to the right on the same row,
// else a full position.
static void RenderMoveTo(int column, int row) {
  if (Render.row == row && Render.column == column) return;
  if (Render.row == row && Render.column > 0 && column > Render.column) {
    int gap = column - Render.column;
    RenderPutText("\x1b[");
    if (gap > 1) RenderPutNumber(gap);
    RenderPutText("C");
  } else {
    RenderPutText("\x1b[");
    RenderPutNumber(row);
    RenderPutText(";");
    RenderPutNumber(column);
    RenderPutText("H");
  }
  Render.column = column;
  Render.row = row;
}

// Sets the terminal's colours to a PC attribute: foreground with its bright
// bit, background, blink.
static void RenderSetAttribute(uint8_t attribute) {
  if (Render.attribute == attribute) return;
  RenderPutText("\x1b[0;");
  if (attribute & 0x80) RenderPutText("5;");
  RenderPutNumber(((attribute & 0x08) ? 90 : 30) + AnsiColour(attribute & 7));
  RenderPutText(";");
  RenderPutNumber(40 + AnsiColour((attribute >> 4) & 7));
  RenderPutText("m");
  Render.attribute = attribute;
}

// Writes one cell at the terminal's cursor and notes it as shown.
static void RenderPutCell(int column, int row, uint8_t character, uint8_t attribute) {
  RenderSetAttribute(attribute);
  const Utf8Glyph& g = Cp437Utf8(character);
  RenderPut(g.bytes, g.length);
  int at = (row - 1) * 160 + (column - 1) * 2;
  Render.shown[at] = character;
  Render.shown[at + 1] = attribute;
  // After the last column the terminal's cursor waits to wrap; place it anew.
  Render.column = column < kScreenColumns ? column + 1 : 0;
}

// The rows a terminal of this size shows.
static int RowsShownOn(int columns, int rows) {
  if (columns < kLeastColumns || rows < kLeastRows) return 0;
  return rows < kScreenRows ? rows : kScreenRows;
}

// Instead of the screen, on a terminal too small for it: one line that
// says so, cut to the terminal's width. The caller's visit goes on.
static void RenderTooSmallNote(int columns, int rows) {
  char note[128];
  std::snprintf(note, sizeof note, "Sysop's screen: %d x %d is below %d x %d; the visit goes on.", columns, rows,
                kLeastColumns, kLeastRows);
  int length = static_cast<int>(std::strlen(note));
  if (length > columns) length = columns;
  RenderPutText("\x1b[0m\x1b[H\x1b[2J");
  RenderPut(note, length);
  Render.attribute = -1;
  Render.column = Render.row = 0;
  Render.cursor_visible = -1;
}

// Queues what differs between the model and the terminal: the changed
// cells, then the cursor's place and visibility. The queue is empty when
// this runs, and a whole screen fits in it. A terminal that changed its
// size is painted afresh: on 24 rows the screen's row 25 is never drawn
// (the status line then lives on row 24), and below 80 x 24 a note stands
// in for the screen.
static void RenderPaint() {
  int columns = 0, rows = 0;
  int rows_shown = SysopTerminalSize(&columns, &rows) ? RowsShownOn(columns, rows) : kScreenRows;
  if (rows_shown != Render.rows_shown || (rows_shown == 0 && (columns != Render.columns || rows != Render.rows))) {
    Render.rows_shown = rows_shown;
    Render.columns = columns;
    Render.rows = rows;
    Render.valid = false;
  }
  if (rows_shown == 0) {
    if (!Render.valid) RenderTooSmallNote(columns, rows);
    Render.valid = true;  // the note stands until the size changes
    return;
  }
  if (!Render.valid) {
    RenderPutText("\x1b[0m\x1b[H\x1b[2J");
    Render.attribute = -1;
    Render.column = 1;
    Render.row = 1;
    Render.cursor_visible = -1;
  }
  bool all = !Render.valid;
  if (all || std::memcmp(Render.shown, VideoMemory, kVideoBytes) != 0) {
    for (int row = 1; row <= rows_shown; ++row) {
      const uint8_t* model = VideoMemory + (row - 1) * 160;
      uint8_t* shown = Render.shown + (row - 1) * 160;
      if (!all && std::memcmp(model, shown, 160) == 0) continue;
      for (int column = 1; column <= kScreenColumns; ++column) {
        int at = (column - 1) * 2;
        if (!all && model[at] == shown[at] && model[at + 1] == shown[at + 1]) continue;
        if (kQueueBytes - Render.end < kCellWorstBytes) break;
        // One or two unchanged cells in the current colours are cheaper to
        // send again than to step over.
        if (Render.row == row && Render.column > 0 && column > Render.column &&
            column - Render.column <= 2) {
          bool same = true;
          for (int c = Render.column; c < column; ++c)
            if (model[(c - 1) * 2 + 1] != Render.attribute || Cp437Utf8(model[(c - 1) * 2]).length > 1)
              same = false;
          if (same)
            for (int c = Render.column; c < column; ++c) RenderPutCell(c, row, model[(c - 1) * 2], model[(c - 1) * 2 + 1]);
        }
        RenderMoveTo(column, row);
        RenderPutCell(column, row, model[at], model[at + 1]);
      }
    }
  }
  Render.valid = true;
  RenderMoveTo(VideoCursorColumn(), VideoCursorRow() < rows_shown ? VideoCursorRow() : rows_shown);
  int visible = (VideoGetCursorShape() & 0x2000) ? 0 : 1;
  if (visible != Render.cursor_visible) {
    RenderPutText(visible ? "\x1b[?25h" : "\x1b[?25l");
    Render.cursor_visible = visible;
  }
}

// Writes what the terminal takes of the queue now; true when it is empty.
static bool RenderDrain() {
  while (Render.start < Render.end) {
    int n = SysopTerminalWrite(Render.queue + Render.start, Render.end - Render.start);
    if (n < 0) {
      // No terminal any more: forget the queue.
      Render.start = Render.end = 0;
      Render.valid = false;
      return true;
    }
    if (n == 0) return false;
    Render.start += n;
    Render.written += static_cast<uint64_t>(n);
  }
  Render.start = Render.end = 0;
  return true;
}

// Waits until the terminal can take output or the deadline passes.
static bool RenderWaitWritable(int64_t deadline) {
  int fd = SysopTerminalOutputFd();
  if (fd < 0) return false;
  int64_t left = deadline - RenderNowMs();
  if (left <= 0) return false;
  pollfd p{fd, POLLOUT, 0};
  return poll(&p, 1, static_cast<int>(left)) > 0;
}

// Writes what is queued and, once the terminal took it, what changed.
void VideoFlush() {
  if (SysopTerminalOutputFd() < 0 || SysopTerminalSuspended()) return;
  if (!RenderDrain()) return;
  if (SysopTerminalOutputFd() < 0) return;
  RenderPaint();
  RenderDrain();
}

// The screen's part of the idle wait: a terminal that did not drain is
// polled for room, and painted when it has some.
static int RenderWatch(pollfd* fds, int room, uint32_t* wait_ms) {
  int fd = SysopTerminalOutputFd();
  if (fd < 0 || !RenderOutputPending() || room < 1) return 0;
  fds[0] = pollfd{fd, POLLOUT, 0};
  return 1;
}

// The terminal took output (it is painted on) or went away.
static void RenderServe(const pollfd* fds, int count) {
  if (count == 0 || !fds[0].revents) return;
  if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
    SysopTerminalOutputEnded();
  else
    VideoFlush();
}

// The renderer is wired to the idle wait at power-on: the screen is drawn
// whenever the door waits.
static const bool RenderPowerOn = (IdleAddBeforeSleep(kIdleScreen, VideoFlush),
                                   IdleAddSource(IdleSource{RenderWatch, RenderServe}), true);

int VideoShownRows() {
  int columns = 0, rows = 0;
  if (SysopTerminalOutputFd() < 0 || !SysopTerminalSize(&columns, &rows)) return kScreenRows;
  return RowsShownOn(columns, rows);
}

// Forgets the queue and what the terminal shows: repaint all.
void RenderStart() {
  (void)RenderPowerOn;
  Render.start = Render.end = 0;
  Render.valid = false;
  Render.attribute = -1;
  Render.column = Render.row = 0;
  Render.cursor_visible = -1;
}

// Last paint before the terminal is given away, within wait_ms.
void RenderLeave(int wait_ms) {
  if (SysopTerminalOutputFd() < 0) return;
  int64_t deadline = RenderNowMs() + wait_ms;
  while (!RenderDrain() && RenderWaitWritable(deadline)) {
  }
  if (Render.start == Render.end && SysopTerminalOutputFd() >= 0) {
    RenderPaint();
    RenderPutText("\x1b[0m\x1b[?25h");
    int column = VideoCursorColumn();
    int row = VideoCursorRow();
    Render.column = 0;  // force the full position
    RenderMoveTo(1, row);
    if (column != 1) RenderPutText("\r\n");
    while (!RenderDrain() && RenderWaitWritable(deadline)) {
    }
  }
  // Whatever the terminal did not take in time is dropped; a later console
  // starts with a full repaint.
  RenderStart();
}

// Bytes the terminal has taken.
uint64_t RenderBytesWritten() { return Render.written; }

// A bell on its way to the terminal.
void RenderQueueBell() {
  uint8_t bell = 7;
  RenderPut(&bell, 1);
}

// Queued bytes wait for the terminal.
bool RenderOutputPending() { return Render.start < Render.end; }

// Tests: the cells as the terminal shows them.
const uint8_t* RenderShownCells() { return Render.shown; }

// Tests: the renderer knows what the terminal shows.
bool RenderShownValid() { return Render.valid; }

// The code point shown for a character.
uint16_t RenderGlyphCodePoint(uint8_t character) { return Cp437CodePoint(character); }
