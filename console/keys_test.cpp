// The key reader and its watch: which side's key comes back, the sysop's
// keys, and each ending (carrier, inactivity, time limit, F9) with its
// message, place, colour, pause and exit code, on the manual clock.
#include "console/keys.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "console/console_test_fixture.h"
#include "console/output.h"
#include "door/status.h"
#include "platform/idle.h"

namespace {

using KeyWatch = ConsoleTest;

constexpr uint8_t kF1 = 59, kF6 = 64, kF7 = 65, kF9 = 67, kF10 = 68, kHome = 71, kUp = 72;

// The bytes an ending sends: the move to row 23, yellow, an empty line and
// the message line, each line end in grey and back to yellow.
std::string EndingBytes(const std::string& message) {
  const std::string grey = "\x1b[0;37;40m", yellow = "\x1b[0;1;33;40m";
  return "\x1b[23;1H" + yellow + grey + "\r\n" + yellow + message + grey + "\r\n" + yellow;
}

// One ending of the watch: what leads to it and what it must look like.
struct EndingCase {
  const char* name;
  bool remote;
  int start_h, start_m, start_s;  // the visit starts, and the wait begins, here
  int16_t time_limit;
  int f6_presses;   // F6 keys waiting when the read begins
  bool hang_up;     // the carrier is gone before the read
  const char* message;
  uint32_t min_ms, max_ms;  // clock time the read took, pause included
};

TEST_F(KeyWatch, EndingsWithMessageAndExitCodeZero) {
  const EndingCase cases[] = {
      {"inactivity", false, 12, 0, 0, 60, 0, false, "Keyboard input time has expired!", 184000, 184300},
      {"inactivity, remote", true, 12, 0, 0, 60, 0, false, "Keyboard input time has expired!", 184000,
       184300},
      {"inactivity across midnight", false, 23, 59, 30, 60, 0, false,
       "Keyboard input time has expired!", 184000, 184300},
      {"time limit", true, 12, 0, 0, 2, 0, false, "Sorry, your time has expired!", 121000, 121200},
      {"time limit across midnight", false, 23, 59, 10, 1, 0, false, "Sorry, your time has expired!",
       61000, 61200},
      {"twelve F6 with 60 minutes", false, 12, 0, 0, 60, 12, false, "Sorry, your time has expired!",
       1000, 1200},
      {"carrier lost", true, 12, 0, 0, 60, 0, true, "Loss of Carrier Detected!  Returning to BBS!", 0,
       100},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (!c.remote) MakeLocal();
    ClockSetTimeOfDay(c.start_h, c.start_m, c.start_s);
    DoorSession.StartHour = c.start_h;
    DoorSession.StartMinute = c.start_m;
    DoorSession.StartSecond = c.start_s;
    DoorSession.TimeLimit = c.time_limit;
    for (int i = 0; i < c.f6_presses; ++i) KeyboardInjectExtended(kF6);
    if (c.hang_up) {
      MemoryLineHangUp(1);
      UartDeliverPending();
    }
    DoorGotoXY(1, 23);
    DoorWrite("before");
    Sent();
    uint32_t began = ClockMilliseconds();
    EXPECT_EQ(HaltCode([] { DoorReadKey(); }), 0);
    uint32_t took = ClockMilliseconds() - began;
    EXPECT_GE(took, c.min_ms);
    EXPECT_LE(took, c.max_ms);
    if (c.remote && !c.hang_up) {
      EXPECT_EQ(Sent(), EndingBytes(c.message));
    }
    // Locally: the two line ends at the window's bottom row scroll the
    // message up to row 22, in yellow, above an empty row 23.
    EXPECT_EQ(ScreenRow(21), "before");
    EXPECT_EQ(ScreenRow(22), c.message);
    EXPECT_EQ(CellAttribute(1, 22), 0x0E);
    EXPECT_EQ(ScreenRow(23), "");
    TearDown();
  }
}

// Without ANSI the message simply follows the output, without colour.
TEST_F(KeyWatch, EndingWithoutAnsiFollowsTheText) {
  DoorSession.AnsiOn = false;
  DoorSession.TimeLimit = 0;
  DoorWrite("Your bet? ");
  Sent();
  EXPECT_EQ(HaltCode([] { DoorReadKey(); }), 0);
  EXPECT_EQ(Sent(), "\r\nSorry, your time has expired!\r\n");
  EXPECT_EQ(ScreenRow(1), "Your bet?");
  EXPECT_EQ(ScreenRow(2), "Sorry, your time has expired!");
  EXPECT_EQ(CellAttribute(1, 2), 0x07);
}

// A caller who hangs up while the door waits is noticed on the next turn of
// the wait, not only when the inactivity or time limit strikes.
TEST_F(KeyWatch, HangUpDuringTheWaitEndsAtOnce) {
  ClockSetManual(false);
  // The visit began 55 seconds ago with one minute to stay, so a watch that
  // missed the hang-up would end with the time limit a few seconds later.
  int32_t start = (ClockSecondsOfDay() + 86400 - 55) % 86400;
  DoorSession.StartHour = static_cast<uint16_t>(start / 3600);
  DoorSession.StartMinute = static_cast<uint16_t>(start / 60 % 60);
  DoorSession.StartSecond = static_cast<uint16_t>(start % 60);
  DoorSession.TimeLimit = 1;
  std::thread caller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    MemoryLineHangUp(1);
  });
  auto began = std::chrono::steady_clock::now();
  int code = HaltCode([] { DoorReadKey(); });
  auto took = std::chrono::steady_clock::now() - began;
  caller.join();
  EXPECT_EQ(code, 0);
  EXPECT_LT(took, std::chrono::milliseconds(1300));
  EXPECT_EQ(ScreenRow(22), "Loss of Carrier Detected!  Returning to BBS!");
}

// Outside the test's exception mode the ending is a real exit with code 0.
TEST_F(KeyWatch, EndingExitsWithCodeZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DoorSession.TimeLimit = 0;
  EXPECT_EXIT(
      {
        DosSetHaltThrows(false);
        DoorReadKey();
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(KeyWatch, WhichKeyComesBack) {
  // A local key wins over a waiting caller byte; both come back in turn.
  CallerTypes("x");
  KeyboardInjectText("L");
  EXPECT_EQ(DoorReadKey(), 'L');
  EXPECT_EQ(DoorReadKey(), 'x');
  // A caller byte 0 (and 255) comes back as it came.
  CallerTypes(std::string("\0\xff", 2));
  EXPECT_EQ(DoorReadKey(), 0);
  EXPECT_EQ(DoorReadKey(), 255);
  // A local key in a local visit; the caller's ring is not read there.
  MakeLocal();
  CallerTypes("c");
  KeyboardInjectText("q");
  EXPECT_EQ(DoorReadKey(), 'q');
  EXPECT_TRUE(ComCharWaiting());
}

TEST_F(KeyWatch, SysopKeysAndThenTheNextOrdinaryKey) {
  KeyboardInjectExtended(kF7);
  KeyboardInjectExtended(kF7);
  KeyboardInjectExtended(kF6);
  KeyboardInjectExtended(kF1);  // ignored
  KeyboardInjectExtended(kUp);  // ignored
  KeyboardInjectText("a");
  EXPECT_EQ(DoorReadKey(), 'a');
  EXPECT_EQ(DoorSession.TimeLimit, 65);
  EXPECT_NE(ScreenRow(25).find("Time Left : 65"), std::string::npos);

  KeyboardInjectExtended(kHome);
  CallerTypes("b");
  EXPECT_EQ(DoorReadKey(), 'b');
  EXPECT_TRUE(DoorSession.StatusHelp);
  EXPECT_NE(ScreenRow(25).find("[F10] Chat Mode"), std::string::npos);
  KeyboardInjectExtended(kHome);
  KeyboardInjectText("c");
  EXPECT_EQ(DoorReadKey(), 'c');
  EXPECT_FALSE(DoorSession.StatusHelp);

  // F10 while a chat runs does nothing.
  InChat = true;
  KeyboardInjectExtended(kF10);
  KeyboardInjectText("d");
  EXPECT_EQ(DoorReadKey(), 'd');
  EXPECT_EQ(Sent().find("Chat"), std::string::npos);
}

// F10 opens the chat inside the key read; once the sysop ends it with ESC
// the read goes on and returns the next key.
TEST_F(KeyWatch, F10ChatsThenReadsOn) {
  KeyboardInjectExtended(kF10);
  KeyboardInjectText("\x1b" "k");
  EXPECT_EQ(DoorReadKey(), 'k');
  EXPECT_FALSE(InChat);
  EXPECT_NE(Sent(), "");  // the chat talked to the caller
}

TEST_F(KeyWatch, ReadLocalKeyReturnsZeroForSysopKeys) {
  KeyboardInjectText("z");
  EXPECT_EQ(ReadLocalKey(), 'z');
  KeyboardInjectExtended(kF7);
  EXPECT_EQ(ReadLocalKey(), 0);
  EXPECT_EQ(DoorSession.TimeLimit, 65);
  KeyboardInjectExtended(kF1);
  EXPECT_EQ(ReadLocalKey(), 0);
}

// F9 ends the door at once, without a message.
TEST_F(KeyWatch, F9EndsWithoutMessage) {
  DoorWrite("menu");
  Sent();
  KeyboardInjectExtended(kF9);
  uint32_t began = ClockMilliseconds();
  EXPECT_EQ(HaltCode([] { DoorReadKey(); }), 0);
  EXPECT_EQ(ClockMilliseconds() - began, 0u);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(ScreenRow(1), "menu");
  EXPECT_EQ(ScreenRow(22), "");
}

// Each pass redraws the status line, and a wait keeps it current once a
// minute; the wait gives its time slice away on every turn.
TEST_F(KeyWatch, StatusLineKeptFreshWhileWaiting) {
  ClockSetTimeOfDay(12, 3, 0);
  KeyboardInjectText("k");
  uint64_t turns = IdleTurns();
  EXPECT_EQ(DoorReadKey(), 'k');
  EXPECT_NE(ScreenRow(24).find("Time On  :   3"), std::string::npos);
  EXPECT_EQ(IdleTurns(), turns);  // a key already waiting: no wait at all

  // Two minutes of waiting, then the time limit: the status line showed
  // each minute mark on the way.
  DoorSession.TimeLimit = 6;
  turns = IdleTurns();
  EXPECT_EQ(HaltCode([] { DoorReadKey(); }), 0);
  EXPECT_NE(ScreenRow(24).find("Time On  :   5"), std::string::npos);
  // 180 seconds of manual clock, waited out to each next second.
  EXPECT_GE(IdleTurns() - turns, 180u);
}

}  // namespace
