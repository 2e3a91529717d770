// The terminal probe: the cursor position request and its answer, and the
// timed wait for one received byte.
#include "console/probe.h"

#include "console/console_test_fixture.h"
#include "console/output.h"
#include "platform/uart.h"

#include <cstdint>
#include <string>
#include <vector>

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

// A caller who answers the request with ESC and then sends one byte every
// half second, for as long as the test lets it (ten minutes of the clock).
struct Dribble {
  static uint64_t next_ms;
  static uint64_t stop_ms;
  static void Feed(uint64_t manual_ms) {
    while (manual_ms >= next_ms && next_ms < stop_ms) {
      MemoryLineFeed(1, "[", 1);
      next_ms += 500;
    }
  }
  static void Start() {
    next_ms = ClockMilliseconds() + 500;
    stop_ms = ClockMilliseconds() + 600000;
    AnswerLater("\x1B");
    ClockSetAdvanceHook(Feed);
  }
};
uint64_t Dribble::next_ms = 0;
uint64_t Dribble::stop_ms = 0;

// The swallowing of the answer is watched as a key wait is: the caller's
// time and the inactivity limit end a visit whose answer never stops.
TEST_F(ProbeTest, AnswerThatNeverEndsMeetsTheLimits) {
  struct Case {
    const char* name;
    int16_t time_limit;
    const char* message;
    uint32_t least_ms, most_ms;  // clock time the probe took, the pause included
  };
  const Case cases[] = {
      {"one minute left", 1, "Sorry, your time has expired!", 60000, 62500},
      {"inactivity", 60, "Keyboard input time has expired!", 181000, 186500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    DoorSession.TimeLimit = c.time_limit;
    Dribble::Start();
    uint32_t ms = Elapsed([] { EXPECT_EQ(HaltCode([] { ProbeAnsiTerminal(); }), 0); });
    EXPECT_GE(ms, c.least_ms);
    EXPECT_LE(ms, c.most_ms);
    EXPECT_NE(Sent().find(c.message), std::string::npos);
    TearDown();
  }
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

// The character set question of DOOR_CHARSET=auto: asked at the probe's
// answer, only of an ANSI terminal that is no RIPscrip one, judged by the
// column the cursor moved, the character erased by as many columns, and
// nothing of it on the local screen; the answers are swallowed with the
// probe's own and add at most 0.3 s to it.
TEST_F(ProbeTest, CharsetQuestionTellsAUtf8TerminalByTheColumnItMoved) {
  const std::string kQuestion = "\x1B[6n\xC3\xA9\x1B[6n";
  const std::string kProbeAnswer = "\x1B[12;40R";
  struct Case {
    const char* name;
    CallerCharset setting;
    bool rip;
    std::string answer;  // the terminal's, after the probe's request
    std::string sent;    // after the probe's request: the question and the erase
    bool utf8;
  };
  const Case kCases[] = {
      {"UTF-8 terminal", CallerCharset::kAuto, false, kProbeAnswer + "\x1B[5;1R\x1B[5;2R",
       kQuestion + "\x1B[1D\x1B[K", true},
      {"code page 437 terminal", CallerCharset::kAuto, false, kProbeAnswer + "\x1B[5;1R\x1B[5;3R",
       kQuestion + "\x1B[2D\x1B[K", false},
      {"keys around the answers", CallerCharset::kAuto, false,
       kProbeAnswer + "x\x1B[5;9Rq\x1B\x1B[5;10R", kQuestion + "\x1B[1D\x1B[K", true},
      {"one answer only", CallerCharset::kAuto, false, kProbeAnswer + "\x1B[5;1R",
       kQuestion + "\x1B[2D\x1B[K", false},
      {"no answer to the question", CallerCharset::kAuto, false, kProbeAnswer,
       kQuestion + "\x1B[2D\x1B[K", false},
      {"RIPscrip terminal", CallerCharset::kAuto, true, kProbeAnswer + "\x1B[5;1R\x1B[5;2R", "", false},
      {"cp437 set", CallerCharset::kCp437, false, kProbeAnswer + "\x1B[5;1R\x1B[5;2R", "", false},
      {"utf-8 set", CallerCharset::kUtf8, false, kProbeAnswer + "\x1B[5;1R\x1B[5;2R", "", false},
  };
  for (const Case& c : kCases) {
    UartSetCharsetSetting(c.setting);
    DoorSession.RipOn = c.rip;
    uint32_t plain_ms = 0, asking_ms = 0;
    UartSetLineUtf8(1, false);
    DoorWrite("abcdef");
    AnswerLater(c.answer);
    plain_ms = Elapsed([] { EXPECT_TRUE(ProbeAnsiTerminal()); });
    EXPECT_EQ(Printable(Sent()), Printable("abcdef" + std::string(kRequest)))
        << c.name << ": the plain probe asks nothing";
    EXPECT_FALSE(UartLineUtf8(1)) << c.name;
    std::string screen = ScreenRow(1);
    int column = VideoWhereX();

    VideoReset();
    VideoSetWindow(1, 1, 80, 23);
    DoorWrite("abcdef");
    AnswerLater(c.answer);
    asking_ms = Elapsed([] { EXPECT_TRUE(ProbeAnsiTerminalAndCharset()); });
    EXPECT_EQ(Printable(Sent()), Printable("abcdef" + std::string(kRequest) + c.sent)) << c.name;
    EXPECT_EQ(UartLineUtf8(1), c.utf8) << c.name;
    EXPECT_LE(asking_ms, plain_ms + 300) << c.name;
    EXPECT_EQ(ScreenRow(1), screen) << c.name << ": the local screen shows nothing of it";
    EXPECT_EQ(VideoWhereX(), column) << c.name;
    EXPECT_FALSE(DoorKeyPressed()) << c.name << ": every answer was swallowed";
    DoorWrite("\xCD");
    EXPECT_EQ(Sent(), c.utf8 ? "═" : "\xCD") << c.name;
    VideoReset();
    VideoSetWindow(1, 1, 80, 23);
  }
  // A terminal that does not answer the probe, and a local visit, are not
  // asked.
  UartSetCharsetSetting(CallerCharset::kAuto);
  DoorSession.RipOn = false;
  UartSetLineUtf8(1, false);
  AnswerLater("y");
  EXPECT_FALSE(ProbeAnsiTerminalAndCharset());
  EXPECT_EQ(Printable(Sent()), Printable(kRequest));
  MakeLocal();
  AnswerLater(kProbeAnswer + "\x1B[5;1R\x1B[5;2R");
  EXPECT_TRUE(ProbeAnsiTerminalAndCharset());
  EXPECT_EQ(MemoryLineTake(1), "") << "a local visit is not asked";
  EXPECT_FALSE(UartLineUtf8(1));
}

// Bytes of a terminal that arrive as the manual clock passes given
// milliseconds after the first time it moves.
struct LateAnswers {
  struct Piece {
    uint64_t at_ms;
    std::string bytes;
  };
  static inline std::vector<Piece> pieces;
  static inline uint64_t start_ms = UINT64_MAX;
  static void Hook(uint64_t ms) {
    if (start_ms == UINT64_MAX) start_ms = ms;
    while (!pieces.empty() && ms - start_ms >= pieces.front().at_ms) {
      MemoryLineFeed(1, pieces.front().bytes.data(), static_cast<int>(pieces.front().bytes.size()));
      pieces.erase(pieces.begin());
    }
  }
};

// A terminal whose first answer took longer than the 0.2 s round trip is
// not asked (the question would hold the opening up), and answers to the
// question that come after 0.3 s do not count; either way every answer is
// swallowed, none becomes a key.
TEST_F(ProbeTest, CharsetQuestionIsNotAskedOfASlowLineAndLateAnswersDoNotCount) {
  UartSetCharsetSetting(CallerCharset::kAuto);
  const std::string kQuestion = "\x1B[6n\xC3\xA9\x1B[6n";
  struct Case {
    const char* name;
    std::vector<LateAnswers::Piece> pieces;
    std::string sent;
  };
  const Case kCases[] = {
      {"slow first answer", {{400, "\x1B[12;40R\x1B[5;1R\x1B[5;2R"}}, kRequest},
      {"late answers", {{0, "\x1B[12;40R"}, {600, "\x1B[5;1R\x1B[5;2R"}},
       kRequest + kQuestion + "\x1B[2D\x1B[K"},
  };
  for (const Case& c : kCases) {
    UartSetLineUtf8(1, false);
    LateAnswers::pieces = c.pieces;
    LateAnswers::start_ms = UINT64_MAX;
    ClockSetAdvanceHook(LateAnswers::Hook);
    EXPECT_TRUE(ProbeAnsiTerminalAndCharset()) << c.name;
    ClockSetAdvanceHook(nullptr);
    EXPECT_EQ(Printable(Sent()), Printable(c.sent)) << c.name;
    EXPECT_FALSE(UartLineUtf8(1)) << c.name;
    EXPECT_FALSE(DoorKeyPressed()) << c.name;
  }
}

}  // namespace
