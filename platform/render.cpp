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

#include <cstring>

#include "platform/sysop_console.h"
#include "platform/video.h"

namespace {

// Unicode code points of the 256 code page 437 characters as the PC shows
// them: 0 is blank, 1-31 and 127 are the PC's symbol glyphs, not controls.
constexpr uint16_t kGlyphs[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// One glyph in UTF-8: its length and bytes.
struct Utf8Glyph {
  uint8_t length;
  uint8_t bytes[3];
};

// The UTF-8 form of one code point below 0x10000.
constexpr Utf8Glyph EncodeUtf8(uint16_t cp) {
  if (cp < 0x80) return {1, {static_cast<uint8_t>(cp), 0, 0}};
  if (cp < 0x800)
    return {2, {static_cast<uint8_t>(0xC0 | (cp >> 6)), static_cast<uint8_t>(0x80 | (cp & 0x3F)), 0}};
  return {3,
          {static_cast<uint8_t>(0xE0 | (cp >> 12)), static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)),
           static_cast<uint8_t>(0x80 | (cp & 0x3F))}};
}

// The glyph table in UTF-8, built at compile time.
struct Utf8Table {
  Utf8Glyph glyph[256];
};
// Encodes every glyph of the table.
constexpr Utf8Table MakeUtf8Table() {
  Utf8Table t{};
  for (int i = 0; i < 256; ++i) t.glyph[i] = EncodeUtf8(kGlyphs[i]);
  return t;
}
constexpr Utf8Table kUtf8 = MakeUtf8Table();

// ANSI colour number (red 1, green 2, blue 4) of a PC colour (blue 1,
// green 2, red 4), low three bits.
constexpr int AnsiColour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

// Room for the largest paint: every cell with a cursor move, a colour
// change and a three-byte glyph, and the framing around them.
constexpr int kQueueBytes = 64 * 1024;
// What one more cell may need at most (cursor move, colours, glyph).
constexpr int kCellWorstBytes = 32;

}  // namespace

// The renderer's state: what the terminal shows and the bytes on their way.
struct RenderRecord {
  uint8_t shown[kVideoBytes];  // the cells as the terminal shows them
  bool valid = false;          // shown is known (false: repaint all)
  int attribute = -1;          // attribute the terminal writes in, -1 unknown
  int column = 0;              // the terminal's cursor, 0 when unknown
  int row = 0;
  int cursor_visible = -1;     // -1 unknown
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
  const Utf8Glyph& g = kUtf8.glyph[character];
  RenderPut(g.bytes, g.length);
  int at = (row - 1) * 160 + (column - 1) * 2;
  Render.shown[at] = character;
  Render.shown[at + 1] = attribute;
  // After the last column the terminal's cursor waits to wrap; place it anew.
  Render.column = column < kScreenColumns ? column + 1 : 0;
}

// Queues what differs between the model and the terminal: the changed
// cells, then the cursor's place and visibility. The queue is empty when
// this runs, and a whole screen fits in it.
static void RenderPaint() {
  if (!Render.valid) {
    RenderPutText("\x1b[0m\x1b[H\x1b[2J");
    Render.attribute = -1;
    Render.column = 1;
    Render.row = 1;
    Render.cursor_visible = -1;
  }
  bool all = !Render.valid;
  if (all || std::memcmp(Render.shown, VideoMemory, kVideoBytes) != 0) {
    for (int row = 1; row <= kScreenRows; ++row) {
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
            if (model[(c - 1) * 2 + 1] != Render.attribute || kUtf8.glyph[model[(c - 1) * 2]].length > 1)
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
  RenderMoveTo(VideoCursorColumn(), VideoCursorRow());
  int visible = (VideoGetCursorShape() & 0x2000) ? 0 : 1;
  if (visible != Render.cursor_visible) {
    RenderPutText(visible ? "\x1b[?25h" : "\x1b[?25l");
    Render.cursor_visible = visible;
  }
}

// Writes what the terminal takes of the queue now; true when it is empty.
static bool RenderDrain() {
  while (Render.start < Render.end) {
    int n = SysopConsoleWrite(Render.queue + Render.start, Render.end - Render.start);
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
  int fd = SysopConsoleOutputFd();
  if (fd < 0) return false;
  int64_t left = deadline - RenderNowMs();
  if (left <= 0) return false;
  pollfd p{fd, POLLOUT, 0};
  return poll(&p, 1, static_cast<int>(left)) > 0;
}

// Writes what is queued and, once the terminal took it, what changed.
void VideoFlush() {
  if (SysopConsoleOutputFd() < 0 || SysopConsoleSuspended()) return;
  if (!RenderDrain()) return;
  if (SysopConsoleOutputFd() < 0) return;
  RenderPaint();
  RenderDrain();
}

// Forgets the queue and what the terminal shows: repaint all.
void RenderStart() {
  Render.start = Render.end = 0;
  Render.valid = false;
  Render.attribute = -1;
  Render.column = Render.row = 0;
  Render.cursor_visible = -1;
}

// Last paint before the terminal is given away, within wait_ms.
void RenderLeave(int wait_ms) {
  if (SysopConsoleOutputFd() < 0) return;
  int64_t deadline = RenderNowMs() + wait_ms;
  while (!RenderDrain() && RenderWaitWritable(deadline)) {
  }
  if (Render.start == Render.end && SysopConsoleOutputFd() >= 0) {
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
uint16_t RenderGlyphCodePoint(uint8_t character) { return kGlyphs[character]; }
