// The opening screen: the title and the RIPscrip probe, over the caller's
// line and at the sysop's console.
#include "casino/opening.h"

#include "console/output.h"
#include "table/table_test_fixture.h"

namespace {

using OpeningTest = TableLineTest;

// Bytes that reach the line only at the door's next wait: an answer that
// comes after the query was sent.
void AnswerLater(const std::string& bytes) {
  MemoryLineFeed(1, bytes.data(), static_cast<int>(bytes.size()));
}

// The RIP query's answer is judged by its first character, within the wait,
// and all of it is read so that no later reader takes it for keys.
TEST_F(OpeningTest, RipProbeJudgesTheFirstCharacter) {
  struct Case {
    const char* answer;
    bool rip;
  };
  const Case cases[] = {
      {"RIPSCRIP015410", true}, {"rIPSCRIP015410", false}, {"xRIP", false}, {"", false},
      {"R", true},
  };
  for (const Case& c : cases) {
    Sent();
    AnswerLater(c.answer);
    uint32_t start = ClockMilliseconds();
    EXPECT_EQ(ProbeRipTerminal(), c.rip) << c.answer;
    EXPECT_GE(ClockMilliseconds() - start, 2500u) << c.answer;
    EXPECT_FALSE(DoorKeyPressed()) << c.answer;
    EXPECT_EQ(Printable(Sent()), Printable(Expect().L("\x1B[!").bytes)) << c.answer;
  }
}

// A RIP terminal gets the reset, the title and both queries, in order, and
// the RIP mode; the first line every caller receives is "!|*".
TEST_F(OpeningTest, RipTerminalOpening) {
  AnswerLater("RIPSCRIP015410");
  ConsoleBytes e = Expect();
  OpeningScreen();
  EXPECT_TRUE(DoorSession.RipOn);
  EXPECT_FALSE(DoorSession.AnsiOn);  // it did not answer the position request
  e.L("!|*").L("Druvo's Dice Games").L("Version 1.00 / 27 September 1993").L("\x1B[!");
  e.W("\x1B[6n\b \b\b \b\b \b\b \b");
  std::string sent = Sent();
  EXPECT_EQ(Printable(sent), Printable(e.bytes));
  EXPECT_EQ(sent.rfind("!|*", 0), 0u);
}

// At the sysop's console the ANSI query always counts as answered; a
// capital "R" typed in the RIP wait turns the RIP mode on, anything else
// leaves ANSI, and the rest of what was typed is gone.
TEST_F(OpeningTest, LocalVisit) {
  struct Case {
    const char* typed;
    bool rip;
  };
  for (Case c : {Case{"", false}, Case{"Rest", true}, Case{"rest", false}}) {
    DoorSession.BaudRate = 0;
    DoorSession.AnsiOn = false;
    KeyboardClear();
    KeyboardInjectText(c.typed);
    OpeningScreen();
    EXPECT_EQ(DoorSession.RipOn, c.rip) << c.typed;
    EXPECT_TRUE(DoorSession.AnsiOn) << c.typed;
    EXPECT_FALSE(DoorKeyPressed()) << c.typed;
    EXPECT_EQ(Sent(), "") << c.typed;
  }
}

}  // namespace
