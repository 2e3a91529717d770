// The door console: the exact bytes that reach the caller, what the local
// screen shows of the same bytes, with and without ANSI, remote and local.
#include "console/output.h"

#include <cstring>

#include "console/console_test_fixture.h"
#include "door/status.h"

namespace {

using DoorConsole = ConsoleTest;

TEST_F(DoorConsole, AnsiColorSequenceExamples) {
  struct {
    uint8_t attribute;
    const char* sequence;
  } cases[] = {
      {7, "\x1b[0;37;40m"},         {14, "\x1b[0;1;33;40m"},   {0x1F, "\x1b[0;1;37;44m"},
      {0x8C, "\x1b[0;5;1;31;40m"},  {0x00, "\x1b[0;30;40m"},   {0x70, "\x1b[0;30;47m"},
      {0x61, "\x1b[0;34;43m"},      {0xFF, "\x1b[0;5;1;37;47m"}, {0x53, "\x1b[0;36;45m"},
  };
  for (const auto& c : cases) EXPECT_EQ(AnsiColorSequence(c.attribute), c.sequence) << int(c.attribute);
}

// Every attribute set through the interpreter arrives as itself, and
// DoorSetColor of the fore and back colours reproduces it, blink included.
TEST_F(DoorConsole, EveryAttributeRoundTrips) {
  for (int attribute = 0; attribute < 256; ++attribute) {
    VideoSetTextAttr(attribute ^ 0xFF);
    LocalWrite(AnsiColorSequence(static_cast<uint8_t>(attribute)));
    ASSERT_EQ(LocalAttribute(), attribute) << "the sequence through the interpreter";
    VideoSetTextAttr(7);
    LocalSetColor(attribute & 15, attribute >> 4);
    ASSERT_EQ(LocalAttribute(), attribute);
    ASSERT_EQ(DoorForeColor(), attribute & 15);
    ASSERT_EQ(DoorBackColor(), attribute >> 4);
    VideoSetTextAttr(7);
    DoorSetColor(attribute & 15, attribute >> 4);
    ASSERT_EQ(LocalAttribute(), attribute);
    DoorSetColor(DoorForeColor(), DoorBackColor());
    ASSERT_EQ(LocalAttribute(), attribute);
  }
}

TEST_F(DoorConsole, SetColorBytes) {
  DoorSetColor(15, 8);
  EXPECT_EQ(Sent(), "\x1b[0;5;1;37;40m");
  EXPECT_EQ(DoorForeColor(), 15);
  EXPECT_EQ(DoorBackColor(), 8);
  EXPECT_EQ(LocalAttribute(), 0x8F);
  // Sent again although nothing changes: nothing is cached.
  DoorSetColor(DoorForeColor(), DoorBackColor());
  EXPECT_EQ(Sent(), "\x1b[0;5;1;37;40m");
  LocalSetColor(2, 1);
  EXPECT_EQ(Sent(), "");  // the local colour alone
  EXPECT_EQ(LocalAttribute(), 0x12);
}

TEST_F(DoorConsole, WriteLnResetsColourAroundTheLineEnd) {
  DoorSetColor(14, 0);
  Sent();
  DoorWriteLn("");
  EXPECT_EQ(Sent(), "\x1b[0;37;40m\r\n\x1b[0;1;33;40m");
  EXPECT_EQ(LocalAttribute(), 14);
  DoorSetColor(15, 1);
  Sent();
  DoorWriteLn("Hello");
  EXPECT_EQ(Sent(), "Hello\x1b[0;37;40m\r\n\x1b[0;1;37;44m");
  EXPECT_EQ(ScreenRow(2), "Hello");
  EXPECT_EQ(CellAttribute(1, 2), 0x1F);
  EXPECT_EQ(VideoWhereY(), 3);
  EXPECT_EQ(VideoWhereX(), 1);
  EXPECT_EQ(LocalAttribute(), 0x1F);
}

// A line end at the bottom scrolls in a black row whatever the colour.
TEST_F(DoorConsole, ScrollFillsWithBlack) {
  DoorGotoXY(1, 23);
  DoorSetColor(15, 4);
  DoorWriteLn("red line");
  EXPECT_EQ(ScreenRow(22), "red line");
  EXPECT_EQ(CellAttribute(1, 22), 0x4F);
  EXPECT_EQ(CellAttribute(40, 23), 0x07);
  EXPECT_EQ(LocalAttribute(), 0x4F);
}

TEST_F(DoorConsole, GotoXYBytesAndTheLocalWindow) {
  DoorGotoXY(1, 23);
  EXPECT_EQ(Sent(), "\x1b[23;1H");
  EXPECT_EQ(VideoWhereX(), 1);
  EXPECT_EQ(VideoWhereY(), 23);
  DoorGotoXY(30, 4);
  EXPECT_EQ(Sent(), "\x1b[4;30H");
  EXPECT_EQ(VideoWhereX(), 30);
  EXPECT_EQ(VideoWhereY(), 4);
  // Row 24 is the caller's, not the local window's.
  DoorGotoXY(1, 24);
  EXPECT_EQ(Sent(), "\x1b[24;1H");
  EXPECT_EQ(VideoWhereX(), 30);
  EXPECT_EQ(VideoWhereY(), 4);
  DoorGotoXY(80, 25);
  EXPECT_EQ(Sent(), "\x1b[25;80H");
  EXPECT_EQ(VideoWhereY(), 4);
}

TEST_F(DoorConsole, ClearScreenBothEndsAndStatusLine) {
  DoorWrite("some text");
  ClockSetTimeOfDay(12, 10, 0);
  Sent();
  DoorClearScreen();
  EXPECT_EQ(Sent(), "\x1b[2J");
  EXPECT_EQ(ScreenRow(1), "");
  EXPECT_EQ(VideoWhereX(), 1);
  EXPECT_NE(ScreenRow(25).find("Time Left : 50"), std::string::npos);
  DoorSession.AnsiOn = false;
  DoorWrite("more");
  Sent();
  DoorClearScreen();
  EXPECT_EQ(Sent(), "\f");
  EXPECT_EQ(ScreenRow(1), "");
}

// Without ANSI, colours and moves change nothing at either end; only text
// and line ends leave, and sequences inside a text still act locally and
// reach the caller unchanged.
TEST_F(DoorConsole, WithoutAnsi) {
  DoorSession.AnsiOn = false;
  VideoGotoXY(5, 5);
  DoorSetColor(14, 1);
  DoorGotoXY(10, 10);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(LocalAttribute(), 7);
  EXPECT_EQ(VideoWhereX(), 5);
  EXPECT_EQ(VideoWhereY(), 5);
  DoorWriteLn("abc");
  EXPECT_EQ(Sent(), "abc\r\n");
  DoorWrite("\x1b[0;1;31;40mred\x1b[1;1H");
  EXPECT_EQ(Sent(), "\x1b[0;1;31;40mred\x1b[1;1H");
  EXPECT_EQ(ScreenRow(6), "red");
  EXPECT_EQ(CellAttribute(1, 6), 0x0C);
  EXPECT_EQ(VideoWhereY(), 1);
  EXPECT_EQ(DoorForeColor(), 12);  // read from the local attribute all the same
}

// Every byte value leaves unchanged.
TEST_F(DoorConsole, WriteSendsEveryByteUnchanged) {
  std::string all;
  for (int c = 0; c < 255; ++c) all += static_cast<char>(c + 1);
  all.pop_back();  // 254 bytes: 1..254
  all = std::string(1, '\0') + all;
  Text text(all.data(), all.size());
  DoorWrite(text);
  EXPECT_EQ(Sent(), all);
}

// A local visit shows the same screen and sends nothing.
TEST_F(DoorConsole, LocalVisitSameScreenNothingSent) {
  auto script = [] {
    DoorClearScreen();
    DoorSetColor(14, 1);
    DoorGotoXY(10, 5);
    DoorWrite("Place your bet");
    DoorWriteLn(" now");
    DoorSetColor(12, 8);
    DoorWriteLn("\x1b[2Cblink\tx");
  };
  script();
  EXPECT_NE(Sent(), "");
  // Rows 1-23: the status line below shows the speed, which differs.
  constexpr int kWindowBytes = 23 * 160;
  uint8_t remote_screen[kWindowBytes];
  std::memcpy(remote_screen, VideoMemory, kWindowBytes);
  int remote_x = VideoWhereX(), remote_y = VideoWhereY();

  VideoReset();
  VideoSetWindow(1, 1, 80, 23);
  LocalAnsiReset();
  MakeLocal();
  script();
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(std::memcmp(remote_screen, VideoMemory, kWindowBytes), 0);
  EXPECT_EQ(VideoWhereX(), remote_x);
  EXPECT_EQ(VideoWhereY(), remote_y);
}

// A RIP caller receives its command lines clean: each "!|" line starts
// right after CR LF and carries no colour step; a colour asked for goes out
// only right before text that is shown as text, in the colour of that text.
TEST_F(DoorConsole, RipCallerGetsCleanCommandLines) {
  struct Case {
    const char* name;
    void (*script)();
    const char* sent;
  } cases[] = {
      {"a command line in colour", [] { DoorSetColor(14, 0); DoorWriteLn("!|c0F"); }, "!|c0F\r\n"},
      {"two commands, each on its line",
       [] { DoorWriteLn("!|S0104"); DoorWriteLn("!|oFU9B040C"); }, "!|S0104\r\n!|oFU9B040C\r\n"},
      {"text after a command takes the colour held back",
       [] { DoorSetColor(15, 0); DoorWriteLn("!|g0101"); DoorWriteLn("Welcome"); },
       "!|g0101\r\n\x1B[0;1;37;40mWelcome\r\n"},
      {"the colour is sent once, until the next colour step",
       [] { DoorSetColor(14, 1); DoorWrite("ab"); DoorWriteLn("cd"); DoorWriteLn("ef"); },
       "\x1B[0;1;33;44mabcd\r\nef\r\n"},
      {"an empty line shows nothing and takes no colour",
       [] { DoorSetColor(12, 0); DoorWriteLn(""); DoorWriteLn("!|e"); DoorWriteLn("x"); },
       "\r\n!|e\r\n\x1B[0;1;31;40mx\r\n"},
      {"a command in mid-line gets a line end first",
       [] { DoorWrite("\b \b\b \b"); DoorWriteLn("!|*"); }, "\b \b\b \b\r\n!|*\r\n"},
      {"so does one after a cursor move",
       [] { DoorGotoXY(1, 23); DoorWriteLn("!|*"); }, "\x1B[23;1H\r\n!|*\r\n"},
      {"without ANSI there is no colour to hold",
       [] { DoorSession.AnsiOn = false; DoorSetColor(14, 0); DoorWrite("a"); DoorWriteLn("!|c01"); },
       "a\r\n!|c01\r\n"},
      {"a held colour handed back goes on a line of its own",
       [] { DoorWriteLn("!|*"); DoorSetColor(7, 0); DoorSendHeldColour(); }, "!|*\r\n\x1B[0;37;40m\r\n"},
      {"after a line begun, a line end comes first",
       [] { DoorWrite("\b \b"); DoorSetColor(7, 0); DoorSendHeldColour(); },
       "\b \b\r\n\x1B[0;37;40m\r\n"},
      {"with no colour held nothing more is sent",
       [] { DoorSetColor(15, 0); DoorWriteLn("x"); DoorSendHeldColour(); }, "\x1B[0;1;37;40mx\r\n"},
      {"nor without ANSI",
       [] { DoorSession.AnsiOn = false; DoorWriteLn("!|*"); DoorSetColor(7, 0); DoorSendHeldColour(); },
       "!|*\r\n"},
      {"an ANSI caller had the colour at once",
       [] { DoorSession.RipOn = false; DoorSetColor(7, 0); DoorSendHeldColour(); }, "\x1B[0;37;40m"},
  };
  for (const Case& c : cases) {
    DoorOutputReset();
    DoorSession.AnsiOn = true;
    DoorSession.RipOn = true;
    VideoSetTextAttr(7);
    Sent();
    c.script();
    EXPECT_EQ(Printable(Sent()), Printable(c.sent)) << c.name;
  }
}

// The local screen sees exactly what it saw before for a RIP caller: the
// same cells, attribute and cursor as for an ANSI caller of the same script.
TEST_F(DoorConsole, RipCallerLeavesTheLocalScreenAsForAnsi) {
  auto script = [] {
    DoorSetColor(14, 1);
    DoorWriteLn("!|c0F");
    DoorWrite("\b \b");
    DoorWriteLn("!|*");
    DoorSetColor(15, 0);
    DoorWriteLn("!|g0101");
    DoorWriteLn("Welcome");
    for (int i = 0; i < 30; ++i) DoorWriteLn("!|e");  // scrolls the window
  };
  constexpr int kWindowBytes = 23 * 160;
  uint8_t screens[2][kWindowBytes];
  int attribute[2], x[2], y[2];
  for (int rip = 0; rip < 2; ++rip) {
    VideoReset();
    VideoSetWindow(1, 1, 80, 23);
    VideoSetTextAttr(7);
    LocalAnsiReset();
    DoorOutputReset();
    DoorSession.RipOn = rip == 1;
    script();
    std::memcpy(screens[rip], VideoMemory, kWindowBytes);
    attribute[rip] = VideoTextAttr();
    x[rip] = VideoWhereX();
    y[rip] = VideoWhereY();
  }
  EXPECT_EQ(std::memcmp(screens[0], screens[1], kWindowBytes), 0);
  EXPECT_EQ(attribute[0], attribute[1]);
  EXPECT_EQ(x[0], x[1]);
  EXPECT_EQ(y[0], y[1]);
}

TEST_F(DoorConsole, KeyPressedLooksWithoutTaking) {
  EXPECT_FALSE(DoorKeyPressed());
  CallerTypes("x");
  EXPECT_TRUE(DoorKeyPressed());
  EXPECT_TRUE(DoorKeyPressed());
  EXPECT_TRUE(ComCharWaiting());
  MakeLocal();
  EXPECT_FALSE(DoorKeyPressed());  // the caller's ring is not looked at
  KeyboardInjectText("k");
  EXPECT_TRUE(DoorKeyPressed());
  DoorSession.BaudRate = 2400;
  EXPECT_TRUE(DoorKeyPressed());
  EXPECT_EQ(KeyRead(), 'k');
  EXPECT_EQ(ComReadChar(), 'x');
  EXPECT_FALSE(DoorKeyPressed());
}

}  // namespace
