// The colour text screen of the PC model: video memory, the text window,
// the cursor and the plain character behaviour of the BIOS-era console.
// Nothing here talks to a terminal; the renderer (render.cpp) mirrors the
// cells onto the sysop's terminal when VideoFlush is called.
#include "platform/video.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/clock.h"

uint8_t VideoMemory[kVideoBytes];

// The screen's registers: window, cursor (absolute, 1-based), attribute,
// cursor shape.
struct VideoState {
  int left = 1;
  int top = 1;
  int right = kScreenColumns;
  int bottom = kScreenRows;
  int column = 1;
  int row = 1;
  uint8_t attribute = 7;
  uint16_t cursor_shape = 0x0607;
};

static VideoState Video;

// Byte offset of the cell at an absolute (column, row).
static int VideoOffset(int column, int row) { return (row - 1) * 160 + (column - 1) * 2; }

// Fills cells left..right of one absolute row with blanks in the attribute.
static void VideoBlankRow(int row, int left, int right, uint8_t attribute) {
  uint8_t* cell = &VideoMemory[VideoOffset(left, row)];
  uint8_t* const end = cell + 2 * (right - left + 1);
#if defined(__SSE2__)
  // Eight cells a store: the character byte first in each 16-bit lane.
  const __m128i blanks = _mm_set1_epi16(static_cast<short>(' ' | (attribute << 8)));
  for (; end - cell >= 16; cell += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), blanks);
#endif
  for (; cell < end; cell += 2) {
    cell[0] = ' ';
    cell[1] = attribute;
  }
}

// Moves the window's rows up by one; the new bottom row is blank in the
// current attribute. Cells outside the window stay as they are.
static void VideoScrollUp() {
  int width = (Video.right - Video.left + 1) * 2;
  for (int row = Video.top; row < Video.bottom; ++row)
    std::memmove(&VideoMemory[VideoOffset(Video.left, row)],
                 &VideoMemory[VideoOffset(Video.left, row + 1)], width);
  VideoBlankRow(Video.bottom, Video.left, Video.right, Video.attribute);
}

// One row down within the window, scrolling it at the bottom.
static void VideoLineFeed() {
  if (Video.row < Video.bottom) {
    ++Video.row;
  } else {
    VideoScrollUp();
  }
}

// Fills the whole screen with blanks in attribute 7 before anything runs, as
// a fresh colour screen looks.
static const bool VideoPowerOn = (VideoReset(), true);

void VideoSetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right ||
      top > bottom)
    return;
  Video.left = left;
  Video.top = top;
  Video.right = right;
  Video.bottom = bottom;
  Video.column = left;
  Video.row = top;
}

void VideoGetWindow(int* left, int* top, int* right, int* bottom) {
  if (left) *left = Video.left;
  if (top) *top = Video.top;
  if (right) *right = Video.right;
  if (bottom) *bottom = Video.bottom;
}

int VideoWhereX() { return Video.column - Video.left + 1; }
int VideoWhereY() { return Video.row - Video.top + 1; }

void VideoGotoXY(int column, int row) {
  int width = Video.right - Video.left + 1;
  int height = Video.bottom - Video.top + 1;
  if (column < 1 || column > width || row < 1 || row > height) return;
  Video.column = Video.left + column - 1;
  Video.row = Video.top + row - 1;
}

uint8_t VideoTextAttr() { return Video.attribute; }
void VideoSetTextAttr(uint8_t attribute) { Video.attribute = attribute; }

void VideoPutChar(uint8_t c) {
  switch (c) {
    case 7:
      ClockBeep();
      return;
    case 8:
      if (Video.column > Video.left) --Video.column;
      return;
    case 10:
      VideoLineFeed();
      return;
    case 13:
      Video.column = Video.left;
      return;
    default:
      break;
  }
  int at = VideoOffset(Video.column, Video.row);
  VideoMemory[at] = c;
  VideoMemory[at + 1] = Video.attribute;
  if (Video.column < Video.right) {
    ++Video.column;
  } else {
    Video.column = Video.left;
    VideoLineFeed();
  }
}

void VideoPutGlyphs(const uint8_t* chars, int n) {
  while (n > 0) {
    // The run that fits on the cursor's row; the last cell of the row
    // wraps as VideoPutChar wraps it.
    int room = Video.right - Video.column + 1;
    int run = n < room ? n : room;
    // The attribute is read once: the stores into video memory could
    // otherwise alias it and be made one at a time with a reload each.
    uint8_t* cell = &VideoMemory[VideoOffset(Video.column, Video.row)];
    const uint8_t attribute = Video.attribute;
    int i = 0;
#if defined(__SSE2__)
    // Sixteen characters a step, each paired with the attribute.
    const __m128i attributes = _mm_set1_epi8(static_cast<char>(attribute));
    for (; i + 16 <= run; i += 16) {
      __m128i glyphs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 2 * i), _mm_unpacklo_epi8(glyphs, attributes));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 2 * i + 16), _mm_unpackhi_epi8(glyphs, attributes));
    }
#endif
    for (; i < run; ++i) {
      cell[2 * i] = chars[i];
      cell[2 * i + 1] = attribute;
    }
    chars += run;
    n -= run;
    if (run < room) {
      Video.column += run;
    } else {
      Video.column = Video.left;
      VideoLineFeed();
    }
  }
}

void VideoWriteText(const Text& text) {
  for (int i = 0; i < text.size(); ++i) VideoPutChar(text[i]);
}

void VideoClearWindow() {
  for (int row = Video.top; row <= Video.bottom; ++row)
    VideoBlankRow(row, Video.left, Video.right, Video.attribute);
  Video.column = Video.left;
  Video.row = Video.top;
}

void VideoClearEol() { VideoBlankRow(Video.row, Video.column, Video.right, Video.attribute); }

uint16_t VideoGetCursorShape() { return Video.cursor_shape; }
void VideoSetCursorShape(uint16_t shape) { Video.cursor_shape = shape; }

int VideoMode() { return 3; }

int VideoCursorColumn() { return Video.column; }
int VideoCursorRow() { return Video.row; }

void VideoReset() {
  Video = VideoState();
  VideoBlankRow(1, 1, kScreenColumns, 7);
  for (int row = 2; row <= kScreenRows; ++row)
    std::memcpy(&VideoMemory[VideoOffset(1, row)], &VideoMemory[0], 160);
  (void)VideoPowerOn;
}
