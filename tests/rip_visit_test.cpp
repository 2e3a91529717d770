// Whole visits from a RIPscrip terminal, read as the strictest RIP
// terminals read them: the menu, every game to its closing prompt, the
// instructions reader with its pages, and the farewell, where every line
// that holds "!|" must begin with it, right after CR LF, and hold no ANSI
// sequence; and where every screen sets the drawing state it draws with,
// whatever the screen before it left. The checkers are tried on tables of
// lines first, so that a clean visit means something.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/rip_lines.h"
#include "tests/rip_state.h"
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

// The drawing-state model: what it passes and what it reports.
TEST(RipStateCheck, PassesScreensThatSetTheirStateAndReportsWhatOthersLeft) {
  struct Case {
    const char* name;
    std::string stream;
    const char* fault;  // empty: clean
  } cases[] = {
      {"a screen that sets what it draws with",
       "!|*\r\n!|W00\r\n!|c0F\r\n!|Y00000100\r\n!|@0000Hi|#\r\n!|=00000001\r\n!|S0104\r\n!|o1010040C\r\n", ""},
      {"several commands on one line", "!|*|S010F|B00001414\r\n", ""},
      {"escaped marks in a text", "!|*\r\n!|W00|c0F|Y00000100\r\n!|@0000I win\\!, 1\\|2 \\\\|#\r\n", ""},
      {"a line that is text is not read", "say !|B00001414\r\n", ""},
      {"a thick line left by the screen before",
       "!|*\r\n!|=00000003\r\n!|*\r\n!|c00\r\n!|S0108\r\n!|o1010\r\n",
       "line 6 \"o1010\": draws with the line style left by the screen from line 1"},
      {"a fill no screen set", "!|*\r\n!|B00001010\r\n", "draws with the fill style set by no screen"},
      {"a drawing before any screen", "!|S0101|B00001010\r\n", "draws with the viewport set by no screen"},
      {"a button in the style and font of the screen before",
       "!|*\r\n!|1B2S0K0207QI030F000E080600020E01000000\r\n!|Y02000600\r\n!|*\r\n!|1U0000000000"
       "00<>OK<>.|#\r\n",
       "draws with the button style left by the screen from line 1"},
      {"a bare \"!\" in a text", "!|*\r\n!|W00|c0F|Y00000100\r\n!|@0000I win!|#\r\n", "a \"!\" without"},
      {"a bare \"!\" in a label",
       "!|*\r\n!|1B2S0K0207QI030F000E080600020E01000000|Y00000100\r\n!|1U0000000000"
       "00<>Bye!<>.|#\r\n",
       "a \"!\" without"},
      {"a backslash that escapes nothing", "!|*\r\n!|W00|c0F|Y00000100\r\n!|@0000a\\b|#\r\n", "escapes nothing"},
      {"a command the model does not know", "!|*\r\n!|q0000\r\n", "does not know"},
  };
  for (const Case& c : cases) {
    std::string faults;
    for (const std::string& f : RipStateFaults(c.stream)) faults += f + "\n";
    if (*c.fault == '\0')
      EXPECT_EQ(faults, "") << c.name;
    else
      EXPECT_NE(faults.find(c.fault), std::string::npos) << c.name << ": " << faults;
  }
}

// One scripted RIP visit: who calls, how RIP is chosen and what is played.
struct RipVisitPlan {
  const char* name;
  int32_t stored;          // the caller's stored balance
  bool answers_rip_query;  // else RIP is forced at the opening's question
  std::string games;       // menu keys, in order ...
  char again;              // ... then this game over and over,
  int house_wins;          // until the house has won this many rounds,
  bool bankruptcy;         // or until the player is bankrupt
};

// What the caller of a visit received and met.
struct RipVisitRun {
  std::string stream;
  std::string seen;  // the prompts met, for a failure message
  int exit_code = -1;
  int rounds_chosen = 0;
  bool bankrupt = false;
  bool farewell = false;
  bool instructions = false;
};

// The house's wins the stream shows: its banner in the message area.
int HouseWinsIn(const std::string& stream) {
  int n = 0;
  for (size_t at = stream.find("!|@4V1YI win"); at != std::string::npos; at = stream.find("!|@4V1YI win", at + 1))
    ++n;
  return n;
}

// Plays the visit prompt by prompt to its farewell.
RipVisitRun PlayRipVisit(const RipVisitPlan& plan) {
  RipVisitRun run;
  CasinoFolder casino;
  casino.folder.Write("GAMEDAT.MAP", LedgerImageOf({{"RIP CALLER", plan.stored}}));
  DoorNode door;
  // A terminal that answers neither question is asked which mode to force.
  if (!door.Start(casino, casino.WriteNode(1, "Rip Caller"), plan.answers_rip_query)) {
    run.seen = "no start";
    return run;
  }
  PromptReader reader(*door.caller, true);
  size_t next = 0;
  for (int turns = 0; turns < 1500; ++turns) {
    Prompt p = reader.Next(20000);
    run.seen += std::string(PromptName(p)) + "; ";
    if (p == Prompt::kTimeout || p == Prompt::kEnded) break;
    switch (p) {
      case Prompt::kRipQuery:
        if (plan.answers_rip_query) reader.Send("RIPSCRIP015410");
        break;
      case Prompt::kForceRip: reader.Send("Y"); break;
      case Prompt::kMenu: {
        bool more = plan.bankruptcy || HouseWinsIn(door.caller->screen.Received()) < plan.house_wins;
        char key = next < plan.games.size() ? plan.games[next++] : more && run.rounds_chosen < 400 ? plan.again : 'L';
        if (key != 'L') ++run.rounds_chosen;
        reader.Send(std::string(1, key));
        break;
      }
      case Prompt::kCrapsReroll: reader.Send("R"); break;
      case Prompt::kRouletteFace: reader.Send("3"); break;
      case Prompt::kBanditStake: reader.Send("R"); break;
      case Prompt::kStudQuestion: reader.Send("C"); break;
      case Prompt::kHighrollerCount: reader.Send("2"); break;
      case Prompt::kTwentyOneChoice: reader.Send("H"); break;
      case Prompt::kInstructions:
        // Scroll, turn to the next page and back, each redraw awaited.
        for (const char* key : {" ", "N", " ", "P"}) {
          reader.Send(key);
          reader.WaitQuiet(80, 3000);
        }
        reader.Send("Q");
        run.instructions = true;
        break;
      case Prompt::kClosing: reader.Send("."); break;
      case Prompt::kBankrupt:
        run.bankrupt = true;
        reader.Send(".");
        break;
      case Prompt::kFarewell:
        run.farewell = true;
        reader.Send(".");
        break;
      default: reader.Send("x"); break;
    }
  }
  run.exit_code = door.sysop->WaitExit(10000);
  run.stream = door.caller->screen.Received();
  return run;
}

// Whole visits, each screen of them followed through the drawing-state
// model: a $100,000 player who plays every game and the instructions and
// then Stud Poker until the house has won three rounds (each followed by
// the menu, which must not draw with the grin's thick line), and a player
// with $100 who forces RIP at the opening's question and plays Bandit until
// bankrupt. Every drawing command draws with state its own screen set, no
// text holds a bare "!", every line is a clean RIP line, the screens add
// up, and the caller is handed back in the board's colour.
TEST(RipVisit, EveryScreenSetsTheDrawingStateItDrawsWith) {
  const RipVisitPlan plans[] = {
      {"a $100,000 player the house beats", 100000, true, "BCHRSTI", 'S', 3, false},
      {"a bankrupt player who forced RIP", 100, false, "", 'B', 0, true},
  };
  for (const RipVisitPlan& plan : plans) {
    SCOPED_TRACE(plan.name);
    RipVisitRun run = PlayRipVisit(plan);
    EXPECT_EQ(run.exit_code, 0) << run.seen;
    ASSERT_TRUE(run.farewell) << run.seen;
    EXPECT_EQ(run.bankrupt, plan.bankruptcy) << run.seen;
    if (plan.house_wins > 0) {
      EXPECT_GE(HouseWinsIn(run.stream), plan.house_wins) << run.seen;
      EXPECT_TRUE(run.instructions) << run.seen;
    }
    VisitReading reading = ReadVisit(run.stream, plan.stored, true);
    for (const std::string& fault : reading.faults) ADD_FAILURE() << fault;
    // The opening's first lines go out before the terminal is known.
    const std::string probe = "\x1B[6n\b \b\b \b\b \b\b \b";
    size_t settled = run.stream.find(probe);
    ASSERT_NE(settled, std::string::npos);
    EXPECT_EQ(RipLineFaults(run.stream.substr(settled + probe.size())), "");
    RipStateModel model;
    model.Stream(run.stream);
    EXPECT_GT(model.screens(), 3 + run.rounds_chosen);
    EXPECT_TRUE(model.faults().empty()) << RipStateFaultSummary(model.faults());
    // The last RIP line resets the windows; the board's colour follows on
    // a line of its own.
    const std::string end = "!|*\r\n\x1B[0;37;40m\r\n";
    ASSERT_GE(run.stream.size(), end.size());
    EXPECT_EQ(RipLineShown(run.stream.substr(run.stream.size() - end.size())), RipLineShown(end));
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
  EXPECT_NE(visit.find("<>Bye\\!<>.|#\r\n"), std::string::npos);
  std::vector<std::string> state_faults = RipStateFaults(stream);
  EXPECT_TRUE(state_faults.empty()) << RipStateFaultSummary(state_faults);
  // The windows reset, then the board's colour on a line of its own.
  const std::string end = "!|*\r\n\x1B[0;37;40m\r\n";
  ASSERT_GE(visit.size(), end.size());
  EXPECT_EQ(RipLineShown(visit.substr(visit.size() - end.size())), RipLineShown(end));
}

}  // namespace
