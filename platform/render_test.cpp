// Tests of the renderer: what it sends to a sysop terminal on a pipe, read
// back through a terminal emulator, and how it behaves when the terminal
// does not drain.
#include "platform/render.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/model_reset.h"
#include "platform/sysop_console.h"
#include "platform/sysop_terminal.h"
#include "platform/video.h"

#if CASINO_HAVE_VTERM
#include <vterm.h>
#endif

namespace {

// A sysop terminal on a pipe: the renderer writes one end, the test reads
// the other.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    ResetPlatformModels();
    ClockSetManual(true);
    ASSERT_EQ(pipe(fds_), 0);
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    SysopConsoleAttach(-1, fds_[1]);
  }
  void TearDown() override {
    ResetPlatformModels();
    if (fds_[0] >= 0) close(fds_[0]);
    close(fds_[1]);
  }
  // Everything the renderer has written so far and the test has not read.
  std::string Take() {
    std::string out;
    char buf[4096];
    for (;;) {
      ssize_t n = read(fds_[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // Fills the pipe until it takes no more.
  void FillPipe() {
    int flags = fcntl(fds_[1], F_GETFL);
    fcntl(fds_[1], F_SETFL, flags | O_NONBLOCK);
    std::string junk(4096, 'x');
    while (write(fds_[1], junk.data(), junk.size()) > 0) {
    }
    while (write(fds_[1], junk.data(), 1) > 0) {
    }
    fcntl(fds_[1], F_SETFL, flags);
  }
  int fds_[2] = {-1, -1};
};

// Writes text at an absolute position in an attribute.
void PutAt(int column, int row, const char* text, uint8_t attribute) {
  VideoGotoXY(column, row);
  VideoSetTextAttr(attribute);
  for (const char* p = text; *p; ++p) VideoPutChar(static_cast<uint8_t>(*p));
}

#if CASINO_HAVE_VTERM

// An 80 x 25 UTF-8 terminal emulator fed with the renderer's bytes.
struct Emulator {
  VTerm* vt;
  VTermScreen* screen;
  Emulator() {
    vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
  ~Emulator() { vterm_free(vt); }
  void Feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
  VTermScreenCell Cell(int column, int row) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }
  // The code point shown in a cell (a blank for an empty cell).
  uint32_t CodePoint(int column, int row) {
    uint32_t c = Cell(column, row).chars[0];
    return c == 0 ? 0x20 : c;
  }
  // The PC attribute a cell shows: palette index of the foreground (0-15)
  // and background (0-7) turned back into PC colour numbers, and blink.
  int Attribute(int column, int row) {
    VTermScreenCell cell = Cell(column, row);
    auto pc = [](int ansi) { return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2) | (ansi & 8); };
    int fg = VTERM_COLOR_IS_INDEXED(&cell.fg) ? cell.fg.indexed.idx : -1;
    int bg = VTERM_COLOR_IS_INDEXED(&cell.bg) ? cell.bg.indexed.idx : -1;
    if (fg < 0 || bg < 0 || bg > 7) return -1;
    return pc(fg) | (pc(bg) << 4) | (cell.attrs.blink ? 0x80 : 0);
  }
  int CursorColumn() {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    return pos.col + 1;
  }
  int CursorRow() {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    return pos.row + 1;
  }
};

// Every character and every attribute the PC has, painted on the terminal,
// shows as the model holds it: code page 437 glyphs (the PC symbols for
// 1-31 and 127 included), 16 foreground colours, 8 backgrounds, blink.
TEST_F(RenderTest, WholeScreenShowsEveryGlyphAndAttribute) {
  for (int i = 0; i < kScreenColumns * kScreenRows; ++i) {
    VideoMemory[i * 2] = static_cast<uint8_t>(i % 256);
    VideoMemory[i * 2 + 1] = static_cast<uint8_t>((i * 7) % 256);
  }
  VideoFlush();
  Emulator term;
  term.Feed(Take());
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column) {
      int i = (row - 1) * 80 + column - 1;
      ASSERT_EQ(term.CodePoint(column, row), RenderGlyphCodePoint(static_cast<uint8_t>(i % 256)))
          << "cell " << column << "," << row;
      ASSERT_EQ(term.Attribute(column, row), (i * 7) % 256) << "cell " << column << "," << row;
    }
}

// The glyph table against known code page 437 characters.
TEST(RenderGlyphs, KnownCharacters) {
  struct Case {
    uint8_t character;
    uint32_t code_point;
  };
  constexpr Case kCases[] = {
      {0x00, 0x20},   {0x01, 0x263A}, {0x02, 0x263B}, {0x07, 0x2022}, {0x0A, 0x25D9},
      {0x0D, 0x266A}, {0x10, 0x25BA}, {0x1A, 0x2192}, {0x1B, 0x2190}, {0x1F, 0x25BC},
      {0x20, 0x20},   {0x41, 0x41},   {0x7E, 0x7E},   {0x7F, 0x2302}, {0x80, 0xC7},
      {0x9E, 0x20A7}, {0xB0, 0x2591}, {0xC4, 0x2500}, {0xCD, 0x2550}, {0xDB, 0x2588},
      {0xE1, 0xDF},   {0xE6, 0xB5},   {0xF9, 0x2219}, {0xFA, 0xB7},   {0xFE, 0x25A0},
      {0xFF, 0xA0},
  };
  for (const Case& c : kCases) EXPECT_EQ(RenderGlyphCodePoint(c.character), c.code_point) << int(c.character);
}

// After the first paint, a flush sends only what changed: nothing when
// nothing did, and a few bytes for one changed cell; the terminal then
// shows the model again.
TEST_F(RenderTest, SendsOnlyChangedCells) {
  PutAt(1, 1, "Druvo's Casino", 0x1E);
  VideoFlush();
  Emulator term;
  std::string first = Take();
  term.Feed(first);
  EXPECT_GT(first.size(), 2000u);

  VideoFlush();
  EXPECT_EQ(Take(), "");

  PutAt(40, 12, "\xDB", 0x4F);
  VideoGotoXY(1, 20);
  VideoFlush();
  std::string second = Take();
  term.Feed(second);
  EXPECT_LT(second.size(), 40u) << second;
  EXPECT_NE(second.find("\xE2\x96\x88"), std::string::npos);  // the full block
  EXPECT_EQ(term.CodePoint(40, 12), 0x2588u);
  EXPECT_EQ(term.Attribute(40, 12), 0x4F);
  EXPECT_EQ(term.CodePoint(1, 1), uint32_t('D'));
  EXPECT_EQ(term.Attribute(1, 1), 0x1E);
  EXPECT_EQ(term.CursorColumn(), 1);
  EXPECT_EQ(term.CursorRow(), 20);
}

// A scroll of the window repaints what moved and nothing outside it.
TEST_F(RenderTest, ScrolledWindowMatchesModel) {
  for (int row = 1; row <= 25; ++row) {
    char line[8];
    snprintf(line, sizeof line, "row%02d", row);
    PutAt(1, row, line, static_cast<uint8_t>(row));
  }
  VideoFlush();
  Emulator term;
  term.Feed(Take());
  VideoSetWindow(1, 1, 80, 23);
  VideoGotoXY(1, 23);
  VideoWriteText("\r\nnew bottom");
  VideoFlush();
  term.Feed(Take());
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 12; ++column) {
      int at = (row - 1) * 160 + (column - 1) * 2;
      ASSERT_EQ(term.CodePoint(column, row), RenderGlyphCodePoint(VideoMemory[at])) << column << "," << row;
      ASSERT_EQ(term.Attribute(column, row), VideoMemory[at + 1]) << column << "," << row;
    }
  EXPECT_EQ(term.CodePoint(1, 24), uint32_t('r'));  // the status rows stay
}

// Closing the console leaves the last screen standing, colours reset, the
// cursor shown and parked at the start of the row below the door's cursor.
TEST_F(RenderTest, CloseLeavesLastScreen) {
  VideoSetCursorShape(0x2000);
  VideoFlush();
  std::string hidden = Take();
  EXPECT_NE(hidden.find("\x1b[?25l"), std::string::npos);
  PutAt(5, 10, "Thank you for playing!", 0x0E);
  SysopConsoleClose();
  std::string last = Take();
  Emulator term;
  term.Feed(hidden + last);
  EXPECT_EQ(term.CodePoint(5, 10), uint32_t('T'));
  EXPECT_EQ(term.Attribute(5, 10), 0x0E);
  EXPECT_EQ(term.CursorColumn(), 1);
  EXPECT_EQ(term.CursorRow(), 11);
  EXPECT_NE(last.find("\x1b[0m\x1b[?25h"), std::string::npos);
  EXPECT_EQ(last.find("\x1b[2J"), std::string::npos);  // nothing cleared
}

#endif  // CASINO_HAVE_VTERM

// A terminal that does not drain never holds the door back: flushes return
// at once, nothing new is painted while the old output waits, and once the
// terminal reads again it catches up with the latest screen.
TEST_F(RenderTest, FullTerminalDoesNotBlock) {
  alarm(10);  // a blocking write would hang here; end the test loudly
  VideoFlush();
  Take();
  FillPipe();
  PutAt(1, 1, std::string(80, 'A').c_str(), 0x07);
  VideoFlush();
  EXPECT_TRUE(SysopConsoleOutputPending());
  PutAt(1, 1, "BBB", 0x07);
  VideoFlush();
  ClockBeep();
  VideoFlush();
  uint64_t before = RenderBytesWritten();
  for (int i = 0; i < 100; ++i) VideoFlush();
  EXPECT_EQ(RenderBytesWritten(), before);  // nothing got through a full pipe
  std::string got = Take();                  // the terminal reads again
  for (int i = 0; i < 4; ++i) {
    VideoFlush();
    got += Take();
  }
  alarm(0);
  EXPECT_NE(got.find("BBB"), std::string::npos);
  EXPECT_NE(got.find('\x07'), std::string::npos);
  EXPECT_FALSE(SysopConsoleOutputPending());
  EXPECT_EQ(std::memcmp(RenderShownCells(), VideoMemory, kVideoBytes), 0);
}

// A terminal that went away (its reader closed) ends the output quietly.
TEST_F(RenderTest, ClosedTerminalEndsOutput) {
  close(fds_[0]);
  fds_[0] = -1;
  PutAt(1, 1, "gone", 0x07);
  VideoFlush();
  VideoFlush();
  EXPECT_EQ(SysopTerminalOutputFd(), -1);
  EXPECT_FALSE(SysopConsoleOutputPending());
}

// The beep is a bell on the terminal.
TEST_F(RenderTest, BeepRingsTerminalBell) {
  VideoFlush();
  Take();
  int beeps = ClockBeepCount();
  VideoPutChar(7);
  VideoFlush();
  EXPECT_EQ(Take(), "\x07");
  EXPECT_EQ(ClockBeepCount(), beeps + 1);
}

}  // namespace
