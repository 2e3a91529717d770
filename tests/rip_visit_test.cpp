// A whole visit from a RIPscrip terminal, read as the strictest RIP
// terminals read it: the menu, every game to its closing prompt, the
// instructions reader with its pages, and the farewell, where every line
// that holds "!|" must begin with it, right after CR LF, and hold no ANSI
// sequence. The checker is tried on a table of lines first, so that a
// clean visit means something.
#include <gtest/gtest.h>

#include <string>

#include "tests/harness.h"
#include "tests/rip_lines.h"
#include "tests/scripted_caller.h"

namespace {

// The checker: what it passes and what it reports.
TEST(RipLineCheck, PassesCleanLinesAndReportsEveryKindOfFault) {
  struct Case {
    const char* name;
    std::string stream;
    const char* fault;  // empty: clean
  } cases[] = {
      {"commands after CR LF", "!|*\r\n!|c0F\r\n!|@0000Hi|#\r\n", ""},
      {"text lines may hold ANSI", "!|*\r\n\x1B[0;1;37;40mWelcome\r\n\x1B[2J\r\n", ""},
      {"the sound query's ESC", "!|1\x1B" "0000$BLIP$|#\r\n", ""},
      {"colour before a command", "!|*\r\n\x1B[0;37;40m!|c0F\r\n", "not at the start"},
      {"colour after a command", "!|c0F\x1B[0;37;40m\r\n", "ESC on a command line"},
      {"after backspaces on the line", "\b \b\b \b!|*\r\n", "not at the start"},
      {"after a bare line feed", "text\n!|*\r\n", "not after CR LF"},
      {"not ended by CR LF", "!|*\n", "not ended by CR LF"},
      {"a backspace on a command line", "!|c0F\b\r\n", "control character"},
      {"ESC that is not a query", "!|1\x1BX\r\n", "ESC on a command line"},
  };
  for (const Case& c : cases) {
    std::string faults = RipLineFaults(c.stream);
    if (*c.fault == '\0')
      EXPECT_EQ(faults, "") << c.name;
    else
      EXPECT_NE(faults.find(c.fault), std::string::npos) << c.name << ": " << faults;
  }
}

// The keys of one whole RIP visit: each game once, each played to its
// closing prompt with a choice that plays the round, then the reader, then
// "L" and the farewell's key.
TEST(RipVisit, EveryLineOfAWholeVisitIsACleanRipLine) {
  CasinoFolder casino;
  // A player no run of six rounds can make bankrupt: the dice are the
  // door's own, and a new player's $1000 can be lost within the visit.
  constexpr int32_t kRich = 2000000;
  casino.folder.Write("GAMEDAT.MAP", LedgerImageOf({{"RIP CALLER", kRich}}));
  DoorNode door;
  ASSERT_TRUE(door.Start(casino, casino.WriteNode(1, "Rip Caller")));
  PromptReader reader(*door.caller, true);
  const std::string menu_keys = "BCHRSTI";
  size_t next_choice = 0;
  std::string seen;  // the prompts met, for a failure message
  bool instructions = false, farewell = false;
  for (int turns = 0; turns < 400; ++turns) {
    Prompt p = reader.Next(20000);
    seen += std::string(PromptName(p)) + "; ";
    ASSERT_NE(p, Prompt::kTimeout) << seen;
    ASSERT_NE(p, Prompt::kBankrupt) << "the visit cannot go on: " << seen;
    if (p == Prompt::kEnded) break;
    switch (p) {
      case Prompt::kRipQuery: reader.Send("RIPSCRIP015410"); break;
      case Prompt::kMenu:
        reader.Send(next_choice < menu_keys.size() ? std::string(1, menu_keys[next_choice++]) : "L");
        break;
      case Prompt::kCrapsReroll: reader.Send("R"); break;
      case Prompt::kRouletteFace: reader.Send("3"); break;
      case Prompt::kBanditStake: reader.Send("R"); break;
      case Prompt::kStudQuestion: reader.Send("C"); break;
      case Prompt::kHighrollerCount: reader.Send("2"); break;
      case Prompt::kTwentyOneChoice: reader.Send("S"); break;
      case Prompt::kInstructions:
        // Scroll, turn to the next page and back, each redraw awaited.
        for (const char* key : {" ", "N", " ", "P"}) {
          reader.Send(key);
          reader.WaitQuiet(80, 3000);
        }
        reader.Send("Q");
        instructions = true;
        break;
      case Prompt::kClosing: reader.Send("."); break;
      case Prompt::kFarewell:
        farewell = true;
        reader.Send(".");
        break;
      default: FAIL() << "unexpected prompt: " << seen;
    }
  }
  EXPECT_EQ(door.sysop->WaitExit(10000), 0);
  EXPECT_EQ(next_choice, menu_keys.size()) << seen;
  EXPECT_TRUE(instructions) << seen;
  EXPECT_TRUE(farewell) << seen;

  std::string stream = door.caller->screen.Received();
  VisitReading reading = ReadVisit(stream, kRich, true);
  EXPECT_EQ(reading.rounds, 6) << seen;
  EXPECT_TRUE(reading.farewell);
  for (const std::string& fault : reading.faults) ADD_FAILURE() << fault;
  // The opening's first lines go out before the terminal is known, the same
  // for every caller; the RIP lines are checked from the end of the probes,
  // where the menu's first line must start on a fresh line of its own.
  const std::string probe = "\x1B[6n\b \b\b \b\b \b\b \b";
  size_t settled = stream.find(probe);
  ASSERT_NE(settled, std::string::npos);
  std::string visit = stream.substr(settled + probe.size());
  EXPECT_EQ(visit.rfind("\r\n!|*\r\n", 0), 0u) << RipLineShown(visit.substr(0, 40));
  EXPECT_EQ(RipLineFaults(visit), "");
  EXPECT_NE(visit.find("<>Bye!<>.|#\r\n"), std::string::npos);
  EXPECT_EQ(visit.substr(visit.size() - 5), "!|*\r\n");
}

}  // namespace
