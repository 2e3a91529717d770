// The terminal probe: the cursor position request and its answer, and the
// timed wait for one received byte.
#include "console/probe.h"

#include "console/console_test_fixture.h"
#include "console/output.h"

namespace {

using ProbeTest = ConsoleTest;

// The request: the cursor position report query and four erasing groups.
constexpr const char* kRequest = "\x1B[6n\b \b\b \b\b \b\b \b";

// Bytes that reach the line only at the door's next wait, as an answer
// that comes after the request was sent.
void AnswerLater(const std::string& bytes) {
  MemoryLineFeed(1, bytes.data(), static_cast<int>(bytes.size()));
}

// Milliseconds the manual clock moved while f ran.
template <typename F>
uint32_t Elapsed(F&& f) {
  uint32_t start = ClockMilliseconds();
  f();
  return ClockMilliseconds() - start;
}

// A local visit counts as answered and sends nothing.
TEST_F(ProbeTest, LocalVisitIsAnsi) {
  MakeLocal();
  EXPECT_TRUE(ProbeAnsiTerminal());
  EXPECT_EQ(Sent(), "");
}

// An answer that starts with ESC gives ANSI; the whole report is swallowed,
// and keys typed before the request are thrown away.
TEST_F(ProbeTest, PositionReportIsSwallowed) {
  CallerTypes("typed ahead");
  AnswerLater("\x1B[12;40R");
  EXPECT_TRUE(ProbeAnsiTerminal());
  EXPECT_EQ(Sent(), kRequest);
  EXPECT_FALSE(DoorKeyPressed());
}

// No answer: false after about 3 seconds at 2400 bit/s and above, about 6
// below; a key as the first byte is no answer either.
TEST_F(ProbeTest, SilenceOrAKeyIsNoAnsi) {
  struct Case {
    int32_t speed;
    uint32_t least_ms;
    uint32_t most_ms;
  };
  for (Case c : {Case{2400, 2800, 3400}, Case{38400, 2800, 3400}, Case{1200, 5800, 6600}}) {
    DoorSession.BaudRate = c.speed;
    bool answered = true;
    uint32_t ms = Elapsed([&] { answered = ProbeAnsiTerminal(); });
    EXPECT_FALSE(answered) << c.speed;
    EXPECT_GE(ms, c.least_ms) << c.speed;
    EXPECT_LE(ms, c.most_ms) << c.speed;
  }
  AnswerLater("y");
  EXPECT_FALSE(ProbeAnsiTerminal());
}

// The timed wait: a byte that comes, -1 when none comes, and the end of
// the door when the carrier is lost.
TEST_F(ProbeTest, WaitForOneByte) {
  AnswerLater("A");
  EXPECT_EQ(ComWaitChar(1), 'A');
  EXPECT_EQ(ComWaitChar(1), -1);
  AnswerLater("\xE9");
  EXPECT_EQ(ComWaitChar(2), 0xE9);
  MemoryLineHangUp(1);
  UartDeliverPending();
  EXPECT_EQ(HaltCode([] { ComWaitChar(3); }), 0);
}

// On the local screen the request moves the cursor back over the cells it
// blanks, never past column 1.
TEST_F(ProbeTest, LocalScreenShowsNothingOfTheRequest) {
  DoorWrite("abcdef");
  ProbeAnsiTerminal();
  EXPECT_EQ(ScreenRow(1), "ab");
  EXPECT_EQ(VideoWhereX(), 3);
  VideoReset();
  VideoSetWindow(1, 1, 80, 23);
  DoorWrite("x");
  ProbeAnsiTerminal();
  EXPECT_EQ(ScreenRow(1), "");
  EXPECT_EQ(VideoWhereX(), 1);
}

}  // namespace
