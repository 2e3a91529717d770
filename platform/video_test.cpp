// Tests of the text screen model: cell layout, the window's wrap and
// scroll, clears, cursor moves and the BIOS registers.
#include "platform/video.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/model_reset.h"
#include "platform/sysop_console.h"

namespace {

// A fresh screen for each test, with no sysop console.
class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetPlatformModels(); }
  void TearDown() override { ResetPlatformModels(); }
};

// The character of the cell at an absolute (column, row).
uint8_t CharAt(int column, int row) { return VideoMemory[(row - 1) * 160 + (column - 1) * 2]; }
// The attribute of the cell at an absolute (column, row).
uint8_t AttrAt(int column, int row) { return VideoMemory[(row - 1) * 160 + (column - 1) * 2 + 1]; }
// Characters of an absolute row from a column, n cells.
std::string RowText(int column, int row, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(CharAt(column + i, row)));
  return s;
}
// Writes a C string with the plain character behaviour.
void Write(const char* s) {
  for (; *s; ++s) VideoPutChar(static_cast<uint8_t>(*s));
}

// A fresh screen is blank in light grey, and each cell sits where the
// colour adapter keeps it: character then attribute, 160 bytes a row.
TEST_F(VideoTest, FreshScreenAndCellLayout) {
  for (int i = 0; i < kVideoBytes; i += 2) {
    ASSERT_EQ(VideoMemory[i], ' ');
    ASSERT_EQ(VideoMemory[i + 1], 7);
  }
  EXPECT_EQ(VideoWhereX(), 1);
  EXPECT_EQ(VideoWhereY(), 1);
  EXPECT_EQ(VideoTextAttr(), 7);
  EXPECT_EQ(VideoGetCursorShape(), 0x0607);
  EXPECT_EQ(VideoMode(), 3);

  struct Case {
    int column, row, offset;
  };
  constexpr Case kCases[] = {{1, 1, 0}, {2, 1, 2}, {80, 1, 158}, {1, 2, 160}, {10, 5, 658}, {79, 25, 3996}};
  for (const Case& c : kCases) {
    VideoGotoXY(c.column, c.row);
    VideoSetTextAttr(0x1E);
    VideoPutChar('Q');
    EXPECT_EQ(VideoMemory[c.offset], 'Q') << c.column << "," << c.row;
    EXPECT_EQ(VideoMemory[c.offset + 1], 0x1E) << c.column << "," << c.row;
  }
}

// Every code but the four controls is put on the screen as its glyph.
TEST_F(VideoTest, ControlsAndGlyphs) {
  VideoGotoXY(10, 3);
  int beeps = ClockBeepCount();
  uint8_t codes[] = {0, 1, 9, 12, 27, 127, 255};
  for (uint8_t c : codes) VideoPutChar(c);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(CharAt(10 + i, 3), codes[i]);
  EXPECT_EQ(VideoWhereX(), 17);

  VideoPutChar(7);  // bell: a beep, nothing on screen, cursor stays
  EXPECT_EQ(ClockBeepCount(), beeps + 1);
  EXPECT_EQ(VideoWhereX(), 17);
  EXPECT_EQ(CharAt(17, 3), ' ');

  VideoPutChar(8);  // backspace: one left, nothing erased
  EXPECT_EQ(VideoWhereX(), 16);
  EXPECT_EQ(CharAt(16, 3), 255);
  VideoPutChar(13);  // carriage return: column 1, same row
  EXPECT_EQ(VideoWhereX(), 1);
  EXPECT_EQ(VideoWhereY(), 3);
  VideoPutChar(8);  // backspace in column 1: nothing
  EXPECT_EQ(VideoWhereX(), 1);
  VideoGotoXY(5, 3);
  VideoPutChar(10);  // line feed: one row down, same column
  EXPECT_EQ(VideoWhereX(), 5);
  EXPECT_EQ(VideoWhereY(), 4);
}

// Writing wraps at the window's right edge and scrolls the window's rows
// (and nothing outside it) up past its bottom, the new row blank in the
// current attribute.
TEST_F(VideoTest, WindowWrapsAndScrolls) {
  // Marks outside the window that must survive.
  VideoGotoXY(10, 5);
  Write("L");
  VideoGotoXY(21, 6);
  Write("R");
  VideoGotoXY(15, 9);
  Write("B");

  VideoSetWindow(11, 6, 20, 8);  // 10 columns, 3 rows
  EXPECT_EQ(VideoCursorColumn(), 11);
  EXPECT_EQ(VideoCursorRow(), 6);
  VideoSetTextAttr(0x1F);
  Write("0123456789abcdefghijABCDEFGHIJ");
  // Three full rows: the cursor wrapped past the bottom, which scrolled.
  EXPECT_EQ(RowText(11, 6, 10), "abcdefghij");
  EXPECT_EQ(RowText(11, 7, 10), "ABCDEFGHIJ");
  EXPECT_EQ(RowText(11, 8, 10), "          ");
  EXPECT_EQ(AttrAt(11, 8), 0x1F);
  EXPECT_EQ(VideoWhereX(), 1);
  EXPECT_EQ(VideoWhereY(), 3);
  Write("xy\r\n");  // line feed at the bottom scrolls again
  EXPECT_EQ(RowText(11, 6, 10), "ABCDEFGHIJ");
  EXPECT_EQ(RowText(11, 7, 10), "xy        ");
  EXPECT_EQ(VideoWhereY(), 3);

  EXPECT_EQ(CharAt(10, 5), 'L');
  EXPECT_EQ(CharAt(21, 6), 'R');
  EXPECT_EQ(CharAt(15, 9), 'B');
  EXPECT_EQ(CharAt(10, 6), ' ');
  EXPECT_EQ(CharAt(21, 7), ' ');
}

// A run of glyphs leaves the screen and the cursor as the same characters
// put one by one: within a row, ending at the window's edge, wrapping over
// rows and scrolling the window, in a narrow window and the full screen.
TEST_F(VideoTest, GlyphRunsActAsSingleCharacters) {
  struct Case {
    const char* name;
    int left, top, right, bottom;  // the window
    int column, row;               // the cursor in it
    int length;
  };
  constexpr Case kCases[] = {
      {"inside a row", 1, 1, 80, 25, 5, 3, 20},
      {"up to the last column", 1, 1, 80, 25, 61, 3, 20},
      {"one past the last column", 1, 1, 80, 25, 61, 3, 21},
      {"over several rows", 11, 6, 20, 8, 4, 1, 25},
      {"scrolling the window", 11, 6, 20, 8, 9, 3, 47},
      {"the whole screen and more", 1, 1, 80, 25, 1, 25, 250},
      {"one cell wide", 30, 2, 30, 4, 1, 2, 5},
      {"nothing", 1, 1, 80, 25, 7, 7, 0},
  };
  uint8_t glyphs[256];
  for (int i = 0; i < 256; ++i) glyphs[i] = static_cast<uint8_t>(i % 2 ? 32 + i % 95 : 255 - i % 7);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string screens[2];
    int cursor[2][2];
    for (int run = 0; run < 2; ++run) {
      VideoReset();
      for (int cell = 0; cell < kVideoBytes; cell += 2) VideoMemory[cell] = static_cast<uint8_t>('a' + cell % 26);
      VideoSetWindow(c.left, c.top, c.right, c.bottom);
      VideoGotoXY(c.column, c.row);
      VideoSetTextAttr(0x4E);
      if (run)
        VideoPutGlyphs(glyphs, c.length);
      else
        for (int i = 0; i < c.length; ++i) VideoPutChar(glyphs[i]);
      screens[run].assign(reinterpret_cast<const char*>(VideoMemory), kVideoBytes);
      cursor[run][0] = VideoCursorColumn();
      cursor[run][1] = VideoCursorRow();
    }
    EXPECT_TRUE(screens[0] == screens[1]);
    EXPECT_EQ(cursor[0][0], cursor[1][0]);
    EXPECT_EQ(cursor[0][1], cursor[1][1]);
  }
}

// The door's window of rows 1-23: writing past row 23 scrolls rows 1-23
// only; the status rows stay.
TEST_F(VideoTest, DoorWindowKeepsStatusRows) {
  VideoGotoXY(1, 24);
  Write("status");
  VideoSetWindow(1, 1, 80, 23);
  VideoGotoXY(1, 1);
  Write("top");
  VideoGotoXY(78, 23);
  Write("end!");  // wraps from column 80 of row 23: one scroll
  EXPECT_EQ(RowText(1, 1, 3), "   ");
  EXPECT_EQ(RowText(78, 22, 3), "end");
  EXPECT_EQ(RowText(1, 23, 2), "! ");
  EXPECT_EQ(RowText(1, 24, 6), "status");
  EXPECT_EQ(VideoWhereX(), 2);
  EXPECT_EQ(VideoWhereY(), 23);
}

// Moves outside the window, and windows that do not fit, are ignored.
TEST_F(VideoTest, MovesAndWindowsOutsideAreIgnored) {
  VideoSetWindow(11, 6, 20, 8);
  VideoGotoXY(3, 2);
  struct Move {
    int column, row;
  };
  constexpr Move kOutside[] = {{0, 1}, {1, 0}, {11, 1}, {1, 4}, {-1, -1}, {256 + 3, 2}};
  for (const Move& m : kOutside) {
    VideoGotoXY(m.column, m.row);
    EXPECT_EQ(VideoWhereX(), 3);
    EXPECT_EQ(VideoWhereY(), 2);
  }
  struct Window {
    int left, top, right, bottom;
  };
  constexpr Window kBad[] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26}, {20, 1, 10, 25}, {1, 9, 80, 8}};
  for (const Window& w : kBad) {
    VideoSetWindow(w.left, w.top, w.right, w.bottom);
    int l, t, r, b;
    VideoGetWindow(&l, &t, &r, &b);
    EXPECT_EQ(l, 11);
    EXPECT_EQ(t, 6);
    EXPECT_EQ(r, 20);
    EXPECT_EQ(b, 8);
  }
}

// Clearing the window fills it in the current attribute and homes the
// cursor; clearing to the end of the line fills from the cursor to the
// window's right edge; neither touches anything else.
TEST_F(VideoTest, ClearWindowAndEndOfLine) {
  for (int row = 1; row <= 25; ++row) {
    VideoGotoXY(1, row);
    Write(std::string(80, '#').c_str());
  }
  VideoSetWindow(1, 1, 80, 23);
  VideoSetTextAttr(0x17);
  VideoClearWindow();
  EXPECT_EQ(VideoWhereX(), 1);
  EXPECT_EQ(VideoWhereY(), 1);
  for (int row = 1; row <= 23; ++row) {
    ASSERT_EQ(RowText(1, row, 80), std::string(80, ' '));
    ASSERT_EQ(AttrAt(40, row), 0x17);
  }
  EXPECT_EQ(RowText(1, 24, 80), std::string(80, '#'));
  EXPECT_EQ(AttrAt(1, 24), 7);

  VideoGotoXY(1, 5);
  Write("keep this part");
  VideoGotoXY(6, 5);
  VideoSetTextAttr(0x4E);
  VideoClearEol();
  EXPECT_EQ(RowText(1, 5, 14), "keep          ");
  EXPECT_EQ(AttrAt(5, 5), 0x17);
  EXPECT_EQ(AttrAt(6, 5), 0x4E);
  EXPECT_EQ(AttrAt(80, 5), 0x4E);
  EXPECT_EQ(VideoWhereX(), 6);
  EXPECT_EQ(RowText(1, 6, 1), " ");
}

// The BIOS cursor shape is kept as set.
TEST_F(VideoTest, CursorShape) {
  VideoSetCursorShape(0x2000);
  EXPECT_EQ(VideoGetCursorShape(), 0x2000);
  VideoSetCursorShape(0x0007);
  EXPECT_EQ(VideoGetCursorShape(), 0x0007);
}

}  // namespace
