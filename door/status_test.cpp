// The session clock and the sysop's status line: minutes on and left
// across midnight, both forms of the status line at their columns, the
// sysop keys' effects, and the door's window left as it was.
#include "door/status.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "door/session.h"
#include "platform/clock.h"
#include "platform/sysop_console.h"
#include "platform/video.h"
#include "tests/model_reset.h"

namespace {

// Row of the screen model (absolute 1-25), 80 columns.
std::string ScreenRow(int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column)
    text += static_cast<char>(VideoMemory[(row - 1) * 160 + (column - 1) * 2]);
  return text;
}

// The text at an absolute column of a row.
std::string TextAt(int row, int column, size_t length) { return ScreenRow(row).substr(column - 1, length); }

uint8_t CellAttribute(int column, int row) { return VideoMemory[(row - 1) * 160 + (column - 1) * 2 + 1]; }

// A visit started at 12:00:00 on the manual clock, window rows 1-23.
class StatusLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAllModels();
    VideoSetWindow(1, 1, 80, 23);
    ClockSetManual(true);
    ClockSetTimeOfDay(12, 0, 0);
    DoorSession.StartHour = 12;
    DoorSession.StartMinute = 0;
    DoorSession.StartSecond = 0;
    DoorSession.UserName = "John Smith";
    DoorSession.ProgramName = "Druvo's Casino";
    DoorSession.SecurityLevel = 10;
    DoorSession.TimeLimit = 60;
  }
  void TearDown() override { ResetAllModels(); }
};

TEST_F(StatusLine, MinutesOnAcrossMidnight) {
  struct {
    int start_h, start_m, start_s, now_h, now_m, now_s, minutes;
  } cases[] = {
      {12, 0, 0, 12, 0, 0, 0},       {12, 0, 0, 12, 0, 59, 0},    {12, 0, 0, 12, 1, 0, 1},
      {23, 59, 30, 0, 0, 40, 1},     {23, 59, 30, 0, 0, 29, 0},   {10, 0, 0, 9, 59, 59, 1439},
      {0, 0, 0, 23, 59, 59, 1439},   {8, 30, 15, 10, 0, 14, 89},
  };
  for (const auto& c : cases) {
    DoorSession.StartHour = c.start_h;
    DoorSession.StartMinute = c.start_m;
    DoorSession.StartSecond = c.start_s;
    ClockSetTimeOfDay(c.now_h, c.now_m, c.now_s, 99);  // hundredths do not count
    EXPECT_EQ(MinutesOn(), c.minutes) << c.start_h << ":" << c.start_m << ":" << c.start_s << " to "
                                      << c.now_h << ":" << c.now_m << ":" << c.now_s;
    EXPECT_EQ(MinutesLeft(), 60 - c.minutes);
  }
}

TEST_F(StatusLine, MinutesLeftFallsWithTheClock) {
  ClockSetTimeOfDay(12, 59, 59);
  EXPECT_EQ(MinutesLeft(), 1);
  ClockSetTimeOfDay(13, 0, 0);
  EXPECT_EQ(MinutesLeft(), 0);
  ClockSetTimeOfDay(13, 2, 0);
  EXPECT_EQ(MinutesLeft(), -2);
}

TEST_F(StatusLine, CallerDataAtTheirColumns) {
  ClockSetTimeOfDay(12, 5, 30);
  DrawStatusLine(true);
  EXPECT_EQ(TextAt(24, 1, 13), " John Smith  ");
  EXPECT_EQ(TextAt(24, 32, 16), " Druvo's Casino ");
  EXPECT_EQ(TextAt(24, 66, 15), "Time On  :   5 ");
  EXPECT_EQ(TextAt(25, 1, 20), " Security Level: 10 ");
  EXPECT_EQ(TextAt(25, 33, 15), "[HOME] For Help");
  EXPECT_EQ(TextAt(25, 51, 9), " (LOCAL) ");
  EXPECT_EQ(TextAt(25, 66, 15), "Time Left : 55 ");
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(CellAttribute(column, 24), 0x70) << column;
    EXPECT_EQ(CellAttribute(column, 25), 0x70) << column;
  }
}

TEST_F(StatusLine, SpeedTextCentredAtColumn52) {
  struct {
    int32_t baud;
    const char* text;
  } cases[] = {{0, "(LOCAL)"}, {2400, "(2400)"}, {14400, "(14400)"}, {300, "(300)"}, {115200, "(115200)"}};
  for (const auto& c : cases) {
    DoorSession.BaudRate = c.baud;
    DrawStatusLine(true);
    std::string text = c.text;
    int column = 55 - static_cast<int>(text.size()) / 2;
    EXPECT_EQ(TextAt(25, column, text.size()), text);
    EXPECT_EQ(TextAt(25, column - 1, 1), " ");
    if (c.baud == 0 || c.baud == 2400 || c.baud == 14400) {
      EXPECT_EQ(column, 52) << c.text;
    }
  }
}

TEST_F(StatusLine, NumbersRightAlignedAndWider) {
  struct {
    int16_t limit;
    int now_minutes;
    const char* on;
    const char* left;
  } cases[] = {
      {3, 5, "  5", " -2"},   {60, 0, "  0", " 60"},     {1000, 0, "  0", "1000"},
      {5, 200, "200", "-195"}, {-20, 0, "  0", "-20"},
  };
  for (const auto& c : cases) {
    DoorSession.TimeLimit = c.limit;
    ClockSetTimeOfDay(12 + c.now_minutes / 60, c.now_minutes % 60, 0);
    DrawStatusLine(true);
    EXPECT_EQ(TextAt(24, 77, 3), c.on);
    EXPECT_EQ(TextAt(25, 66, 11 + std::string(c.left).size()), std::string("Time Left :") + c.left);
  }
}

TEST_F(StatusLine, ProgramNameCentring) {
  VideoMemory[(24 - 1) * 160 + (40 - 1) * 2] = 'Q';  // a mark where a title would go
  DoorSession.ProgramName = "";
  DrawStatusLine(false);
  EXPECT_EQ(TextAt(24, 40, 1), "Q");
  DoorSession.ProgramName = "Abc";  // odd length: 40 - 1
  DrawStatusLine(true);
  EXPECT_EQ(TextAt(24, 38, 5), " Abc ");
  DoorSession.ProgramName = "Druvo's Casino";
  DrawStatusLine(true);
  EXPECT_EQ(TextAt(24, 33, 14), "Druvo's Casino");
}

TEST_F(StatusLine, HelpFormAndToggle) {
  ClockSetTimeOfDay(12, 7, 0);
  DrawStatusLine(true);
  ToggleStatusHelp();
  EXPECT_TRUE(DoorSession.StatusHelp);
  std::string row24 = ScreenRow(24), row25 = ScreenRow(25);
  EXPECT_EQ(row24.substr(1, 19), "[F6] Take 5 Minutes");
  EXPECT_EQ(row24.substr(29, 21), "[ALT]+[D] Drop To DOS");
  EXPECT_EQ(row24.substr(64, 14), "[F9] Quit Door");
  EXPECT_EQ(row25.substr(1, 19), "[F7] Give 5 Minutes");
  EXPECT_EQ(row25.substr(29, 15), "[F10] Chat Mode");
  // Cleared first: nothing of the caller's data is left, and the clock is
  // not shown or updated while the help stands.
  EXPECT_EQ(row24.find("Time"), std::string::npos);
  EXPECT_EQ(row25.find("Security"), std::string::npos);
  ClockSetTimeOfDay(12, 9, 0);
  TakeFiveMinutes();
  EXPECT_EQ(ScreenRow(24), row24);
  EXPECT_EQ(ScreenRow(25), row25);
  ToggleStatusHelp();
  EXPECT_FALSE(DoorSession.StatusHelp);
  EXPECT_EQ(TextAt(25, 66, 14), "Time Left : 46");
  EXPECT_EQ(ScreenRow(24).find("[F6]"), std::string::npos);
}

TEST_F(StatusLine, TimeKeysChangeTheLimitAndRedraw) {
  DoorSession.TimeLimit = 3;
  DrawStatusLine(true);
  TakeFiveMinutes();
  EXPECT_EQ(DoorSession.TimeLimit, -2);
  EXPECT_EQ(TextAt(25, 66, 14), "Time Left : -2");
  GiveFiveMinutes();
  GiveFiveMinutes();
  EXPECT_EQ(DoorSession.TimeLimit, 8);
  EXPECT_EQ(TextAt(25, 66, 14), "Time Left :  8");
}

// Times boards write for "unlimited" or out of range: a drop file's minutes
// saturate at the largest limit (never wrapping to an expired visit),
// below 0 count as 0; the status line shows the minutes left in the four
// columns the row has, at most 9999.
TEST_F(StatusLine, UnlimitedAndOutOfRangeTimes) {
  struct {
    int64_t minutes;
    int16_t limit;
    const char* shown;  // after "Time Left :", columns 77-80
  } cases[] = {
      {32767, 32767, "9999"}, {65535, 32767, "9999"}, {99999, 32767, "9999"},
      {546, 546, "546 "},     {3600, 3600, "3600"},   {9999, 9999, "9999"},
      {10000, 10000, "9999"}, {0, 0, "  0 "},         {-1, 0, "  0 "},
      {-32768, 0, "  0 "},    {4294967295LL, 32767, "9999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes);
    DoorSession.TimeLimit = TimeLimitFromMinutes(c.minutes);
    EXPECT_EQ(DoorSession.TimeLimit, c.limit);
    EXPECT_EQ(MinutesLeft(), c.limit);
    DrawStatusLine(true);
    EXPECT_EQ(TextAt(25, 66, 15), std::string("Time Left :") + c.shown);
  }
}

// F6 and F7 hold the limit at the ends of its field instead of wrapping: the
// sysop's F7 on an unlimited visit does not end it.
TEST_F(StatusLine, TimeKeysSaturate) {
  DoorSession.TimeLimit = kTimeLimitMax - 2;
  GiveFiveMinutes();
  EXPECT_EQ(DoorSession.TimeLimit, kTimeLimitMax);
  GiveFiveMinutes();
  EXPECT_EQ(DoorSession.TimeLimit, kTimeLimitMax);
  EXPECT_EQ(TextAt(25, 66, 15), "Time Left :9999");
  DoorSession.TimeLimit = INT16_MIN + 3;
  TakeFiveMinutes();
  EXPECT_EQ(DoorSession.TimeLimit, INT16_MIN);
  EXPECT_EQ(TextAt(25, 66, 15), "Time Left :-999");
}

// Without ClearFirst, what the texts do not cover stays.
TEST_F(StatusLine, RedrawWithoutClearOverwritesOnly) {
  DrawStatusLine(true);
  VideoMemory[(24 - 1) * 160 + (20 - 1) * 2] = 'X';
  VideoMemory[(25 - 1) * 160 + (80 - 1) * 2] = 'Y';
  DrawStatusLine(false);
  EXPECT_EQ(TextAt(24, 20, 1), "X");
  EXPECT_EQ(TextAt(25, 80, 1), "Y");
  DrawStatusLine(true);
  EXPECT_EQ(TextAt(24, 20, 1), " ");
}

// The door's window keeps its cursor, colour and contents; the cursor's
// shape comes back as it was, saved once.
TEST_F(StatusLine, DoorWindowUntouched) {
  VideoSetTextAttr(0x1E);
  VideoGotoXY(17, 9);
  VideoWriteText("abc");
  std::string rows_before;
  for (int row = 1; row <= 23; ++row) rows_before += ScreenRow(row);
  VideoSetCursorShape(0x0D0E);
  DrawStatusLine(true);
  ToggleStatusHelp();
  DrawStatusLine(false);
  EXPECT_EQ(VideoWhereX(), 20);
  EXPECT_EQ(VideoWhereY(), 9);
  EXPECT_EQ(VideoTextAttr(), 0x1E);
  int left, top, right, bottom;
  VideoGetWindow(&left, &top, &right, &bottom);
  EXPECT_EQ(top, 1);
  EXPECT_EQ(bottom, 23);
  std::string rows_after;
  for (int row = 1; row <= 23; ++row) rows_after += ScreenRow(row);
  EXPECT_EQ(rows_after, rows_before);
  EXPECT_EQ(DoorSession.SavedCursorShape, 0x0D0E);
  EXPECT_EQ(VideoGetCursorShape(), 0x0D0E);
  HideCursor();
  EXPECT_EQ(VideoGetCursorShape(), 0x2000);
  VideoSetCursorShape(0x0607);  // not saved again
  ShowCursor();
  EXPECT_EQ(VideoGetCursorShape(), 0x0D0E);
  VideoWriteText("d");
  EXPECT_EQ(CellAttribute(20, 9), 0x1E);
}

// A name too long for its row is cut at column 80; it never spills onto
// row 25 or into the door's window.
TEST_F(StatusLine, LongNameStaysOnItsRow) {
  DoorSession.UserName = Text::Repeat('N', 120);
  DrawStatusLine(true);
  EXPECT_EQ(TextAt(25, 1, 17), " Security Level: ");
  EXPECT_EQ(ScreenRow(23), std::string(80, ' '));
}

// A sysop's terminal of a given size: a pty whose size the status line
// reads through the console.
struct SizedTerminal {
  int master = -1, slave = -1;
  SizedTerminal(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (openpty(&master, &slave, nullptr, nullptr, &size) == 0) SysopConsoleAttach(-1, slave);
  }
  void Resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master, TIOCSWINSZ, &size);
  }
  ~SizedTerminal() {
    SysopConsoleReset();
    close(slave);
    close(master);
  }
};

// How many rows the status line takes by the terminal's size: one on 24
// rows of 80 columns or more, two on 25 rows or more, and two (drawn, not
// shown: the terminal shows a note) below 80 x 24.
TEST_F(StatusLine, OneRowOnATerminalOf24Rows) {
  struct {
    int columns, rows;
    int shown;  // VideoShownRows
    bool one_row;
  } cases[] = {
      {80, 25, 25, false}, {80, 24, 24, true}, {132, 24, 24, true}, {100, 60, 25, false},
      {60, 20, 0, false},  {79, 30, 0, false}, {80, 23, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    SizedTerminal terminal(c.columns, c.rows);
    VideoReset();
    DoorSessionReset();
    DoorSession.UserName = "John Smith";
    DoorSession.TimeLimit = 60;
    DoorSession.BaudRate = 2400;
    DoorSession.StartHour = 12;
    EXPECT_EQ(VideoShownRows(), c.shown);
    DrawStatusLine(true);
    if (!c.one_row) {
      EXPECT_EQ(TextAt(25, 2, 16), "Security Level: ");
      continue;
    }
    EXPECT_EQ(ScreenRow(24), std::string(" John Smith") + std::string(20, ' ') + "Time Left : 60" + std::string(2, ' ') +
                                 "(2400)" + std::string(11, ' ') + "[HOME] For Help ");
    EXPECT_EQ(ScreenRow(25), std::string(80, ' '));
    ToggleStatusHelp();
    EXPECT_EQ(ScreenRow(24),
              " [F6] -5 Min  [F7] +5 Min  [F9] Quit Door  [F10] Chat Mode [ALT]+[D] Drop To DOS");
    ShowStatusNote("a note");
    EXPECT_EQ(TextAt(24, 1, 8), " a note ");
    EXPECT_EQ(ScreenRow(25), std::string(80, ' '));
    ClearStatusNote();
  }
}

// A long name keeps to its part of the one row; a terminal that grows to
// 25 rows asks for the status line again and gets both rows, and one that
// shrinks back gets the one row with row 25 blank.
TEST_F(StatusLine, OneRowCutsTheNameAndFollowsTheTerminal) {
  SizedTerminal terminal(80, 24);
  DoorSession.UserName = Text::Repeat('N', 40);
  DrawStatusLine(true);
  EXPECT_EQ(TextAt(24, 1, 31), " " + std::string(28, 'N') + "  ");
  EXPECT_EQ(TextAt(24, 32, 11), "Time Left :");
  EXPECT_FALSE(StatusLineOutOfDate());
  terminal.Resize(80, 25);
  EXPECT_TRUE(StatusLineOutOfDate());
  DrawStatusLine(false);
  EXPECT_EQ(TextAt(25, 2, 16), "Security Level: ");
  EXPECT_EQ(ScreenRow(24).find("Time Left"), std::string::npos) << "row 24 not drawn afresh";
  terminal.Resize(80, 24);
  EXPECT_TRUE(StatusLineOutOfDate());
  DrawStatusLine(false);
  EXPECT_FALSE(StatusLineOutOfDate());
  EXPECT_EQ(ScreenRow(25), std::string(80, ' '));
}

}  // namespace
