// Callers who misbehave, against build/casino on a telnet-listen line: a
// flood of random bytes, an XOFF that is never taken back, broken telnet
// sequences, a probe answer that never ends, and a hang-up at every kind of
// prompt; files that are no files (a FIFO, /dev/zero) where the door reads
// its configuration, drop file and screens; SIGTERM wherever the door is. Each time the door keeps
// its limits, ends with exit code 0 once the caller is gone (or its time is
// up), and the caller's ledger row holds exactly what the caller's screens
// showed (ReadVisit, see scripted_caller.h).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "door/exitcodes.h"
#include "tests/harness.h"
#include "tests/scripted_caller.h"

namespace {

// The ledger row of the named player, or a row named "" when absent.
StoredPlayer RowNamed(const std::string& ledger, const std::string& name) {
  for (int r = 1; r <= 100; ++r) {
    StoredPlayer row = LedgerRowOf(ledger, r);
    if (row.name == name) return row;
  }
  return {};
}

// Every fault of the reading, as a failure of the test.
void ExpectNoFaults(const VisitReading& reading, const std::string& who) {
  for (const std::string& f : reading.faults) ADD_FAILURE() << who << ": " << f;
}

// 1 MB of random bytes at the menu, as fast as the line takes them (no "L",
// so that the visit lasts). Then the caller steers the visit to its end:
// the door is still there, ends with exit code 0, and every round the flood
// played is in the ledger as the screens showed it.
TEST(Abuse, FloodOfRandomBytes) {
  CasinoFolder casino;
  constexpr int32_t kRich = 2000000;  // no flood of rounds makes this player bankrupt
  casino.folder.Write("GAMEDAT.MAP", LedgerImageOf({{"FLOOD CALLER", kRich}}));
  DoorNode door;
  ASSERT_TRUE(door.Start(casino, casino.WriteNode(1, "Flood Caller")));
  PromptReader reader(*door.caller);
  ASSERT_EQ(reader.Next(15000), Prompt::kMenu);

  std::mt19937 rng(1234);
  std::string flood;
  flood.reserve(1 << 20);
  while (flood.size() < (1u << 20)) {
    char c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
    if (c != 'L' && c != 'l') flood += c;
  }
  flood.back() = '\r';  // the last byte takes back any XOFF before it
  for (size_t at = 0; at < flood.size(); at += 4096) door.caller->Send(flood.substr(at, 4096));

  // Once the door has worked through what it took, it waits for a key.
  reader.WaitQuiet(3000, 120000);
  ASSERT_FALSE(door.caller->Closed()) << "the door left during the flood";
  reader.SeekLastPrompt();
  PlayLog log = FinishVisit(reader, 15000);
  EXPECT_EQ(log.error, "");
  EXPECT_TRUE(log.door_closed);
  EXPECT_EQ(door.sysop->WaitExit(10000), 0);

  VisitReading reading = ReadVisit(door.caller->screen.Received(), kRich);
  ExpectNoFaults(reading, "flood");
  EXPECT_FALSE(reading.pending);
  EXPECT_TRUE(reading.farewell);
  // How many rounds the flood plays depends on how much of it the receive
  // ring drops while the door draws (10 to 21 in runs on a busy machine),
  // so only that it played some is a fault to catch.
  EXPECT_GE(reading.rounds, 1) << "the flood played rounds";
  std::string ledger = casino.Ledger();
  EXPECT_EQ(ledger.size(), 2500u);
  EXPECT_EQ(RowNamed(ledger, "FLOOD CALLER").balance, reading.balance);
  std::printf("flood: 1 MB sent, %zu bytes received, %d rounds played\n",
              door.caller->screen.ReceivedSize(), reading.rounds);
}

// A caller whose time is up sends XOFF as soon as the line is up, then
// nothing more: no XON, no answer to the probes, no key. The door's output
// stays held only while the caller's time lasts; then the door goes on to
// its next key wait, where the time limit ends the visit with exit code 0
// and its message, and nothing is booked.
TEST(Abuse, XoffAndSilenceStillEndByTheTimeLimit) {
  CasinoFolder casino;
  DoorNode door;
  ASSERT_TRUE(door.Start(casino, casino.WriteNode(1, "Xoff Caller", 0), false));
  door.caller->SendRawBytes("\x13");
  EXPECT_EQ(door.sysop->WaitExit(20000), 0) << door.caller->screen.Dump();
  EXPECT_TRUE(door.caller->WaitClosed(5000));
  EXPECT_NE(door.caller->screen.Received().find("Sorry, your time has expired!"), std::string::npos)
      << door.caller->screen.Dump();
  struct stat st;
  EXPECT_NE(stat((casino.folder.path + "/GAMEDAT.MAP").c_str(), &st), 0) << "no mode, no ledger";
}

// Broken telnet at the menu: commands cut off, unknown commands and
// options, subnegotiations without an end or far too long, an end without
// a beginning, floods of negotiations, CR and NUL pairs. The data bytes in
// them are no menu keys. The door goes on serving the caller, and a round
// played afterwards is booked.
TEST(Abuse, BrokenTelnetSequences) {
  CasinoFolder casino;
  DoorNode door;
  ASSERT_TRUE(door.Start(casino, casino.WriteNode(1, "Telnet Breaker")));
  PromptReader reader(*door.caller);
  ASSERT_EQ(reader.Next(15000), Prompt::kMenu);

  const std::string iac = "\xFF";
  std::vector<std::string> broken = {
      iac,                                             // IAC alone, cut off
      iac + "\xFD",                                    // DO without an option
      iac + "\xF0" + "xyz",                            // SE without SB
      iac + "\x01" + iac + "\x7F" + iac + "\xEF",      // no such commands
      iac + "\xFA\x1F\x00",                           // NAWS cut short
      iac + "\xFA\x1F" + std::string(20000, 'x'),     // SB that runs on and on
      iac + "\xF0",                                    // its late end
      iac + "\xFA\x18\x00" + std::string(5000, 'A') + iac + "\xF0",  // a huge terminal type
      iac + "\xFA" + iac + iac + iac + "\xF0",          // SB of escaped IACs only
      iac + "\xFA\x18" + iac + "\xFA\x18\x01" + iac + "\xF0",  // SB inside SB
      "\r\x00\r\n\r",                                // CR NUL, CR LF, a lone CR
  };
  for (int option = 0; option < 256; ++option)
    for (char verb : {'\xFB', '\xFC', '\xFD', '\xFE'})
      broken.push_back(iac + verb + static_cast<char>(option));  // every option, every verb
  std::string storm;
  for (int i = 0; i < 5000; ++i) storm += iac + "\xFD\x01" + iac + "\xFE\x01";  // DO/DONT ECHO
  broken.push_back(storm);
  for (const std::string& b : broken) door.caller->SendRawBytes(b);
  door.caller->SendRawBytes(iac + "\xF0");  // an SE, in case an SB is still open

  reader.WaitQuiet(500, 10000);
  ASSERT_FALSE(door.caller->Closed()) << "the door left on broken telnet";
  reader.SeekLastPrompt();
  std::mt19937 rng(99);
  PlayPlan plan;
  plan.games = 3;
  PlayLog log = PlayVisit(reader, rng, plan);
  EXPECT_EQ(log.error, "") << PromptName(log.last);
  EXPECT_TRUE(log.door_closed);
  EXPECT_EQ(door.sysop->WaitExit(10000), 0);
  VisitReading reading = ReadVisit(door.caller->screen.Received(), 1000);
  ExpectNoFaults(reading, "telnet");
  EXPECT_TRUE(reading.farewell);
  EXPECT_EQ(RowNamed(casino.Ledger(), "TELNET BREAKER").balance, reading.balance);
}

// One hang-up: where it happens and what the visit holds before it.
struct HangUpCase {
  const char* name;
  Prompt at;                  // hangs up at this prompt ...
  const char* at_text;        // ... or once this text came (a probe's wait)
  bool answers_position;      // the terminal answers the cursor position request
  char menu_key;              // chosen at the menu on the way
  int skip;                   // prompts of the kind passed before the hang-up
  char skip_key;              // the key that passes them
  int32_t stored;             // the caller's stored balance; 0: a new caller
  bool full_ledger;           // every row is taken by someone else
};

// The key that moves on at a prompt that is not the one of the hang-up.
char KeyOnTheWay(Prompt p, const HangUpCase& c) {
  switch (p) {
    case Prompt::kForceRip: return 'N';
    case Prompt::kForceAnsi: return 'Y';
    case Prompt::kCasinoFull: return ' ';
    case Prompt::kMenu: return c.menu_key;
    case Prompt::kCrapsReroll: return 'R';
    case Prompt::kRouletteFace: return '3';
    case Prompt::kBanditStake: return 'R';
    case Prompt::kStudQuestion: return 'C';
    case Prompt::kHighrollerCount: return '2';
    case Prompt::kTwentyOneChoice: return 'S';
    case Prompt::kInstructions: return 'Q';
    default: return 'x';
  }
}

// Runs one case: the visit up to its hang-up, the door's end, the ledger.
// Returns what did not hold, empty when all did.
std::string RunHangUpCase(const HangUpCase& c) {
  CasinoFolder casino;
  std::string name = std::string("Caller ") + c.name;
  std::string stored_name = name.substr(0, 20);
  for (char& ch : stored_name)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  std::vector<StoredPlayer> rows;
  if (c.full_ledger)
    for (int r = 1; r <= 100; ++r) rows.push_back({"SOMEONE " + std::to_string(r), 1000 + r * 100});
  else if (c.stored != 0)
    rows.push_back({stored_name, c.stored});
  std::string before = rows.empty() ? std::string() : LedgerImageOf(rows);
  if (!rows.empty()) casino.folder.Write("GAMEDAT.MAP", before);

  DoorNode door;
  if (!door.Start(casino, casino.WriteNode(1, name), c.answers_position)) return "no start";
  PromptReader reader(*door.caller);
  int skip = c.skip;
  if (c.at_text != nullptr) {
    if (!door.caller->screen.WaitUntil(
            [&] { return door.caller->screen.Received().find(c.at_text) != std::string::npos; }, 15000))
      return "the probe never came";
    door.caller->HangUp();
  } else {
    // The bankruptcy is reached by playing Bandit from $100 with real dice:
    // a lucky streak can carry the balance a long way up before the house
    // edge takes it back, so the bound counts prompts generously (a few
    // thousand rounds would be needed for a caller to stay solvent by luck).
    for (int turns = 0;; ++turns) {
      Prompt p = reader.Next(15000);
      if (p == Prompt::kTimeout || p == Prompt::kEnded || turns > 10000)
        return std::string("stopped at ") + PromptName(p) + " before the hang-up";
      if (p == c.at && skip-- <= 0) break;
      char key = p == c.at ? c.skip_key : KeyOnTheWay(p, c);
      reader.Send(std::string(1, key));
    }
    door.caller->HangUp();
  }
  int code = door.sysop->WaitExit(10000);
  if (code != 0) return "exit code " + std::to_string(code);

  std::string stream = door.caller->screen.Received();
  std::string ledger = casino.Ledger();
  bool played = stream.find("Press the letter of your choice") != std::string::npos;
  if (c.full_ledger || !played) {
    // No row for the caller: the ledger is as it was (or still missing).
    if (ledger != before) return "the ledger changed without a row for the caller";
    return "";
  }
  VisitReading reading = ReadVisit(stream, VisitStartBalance(c.stored != 0, c.stored));
  for (const std::string& f : reading.faults) return f;
  if (reading.pending) return "an outcome without its closing prompt";
  if (ledger.size() != 2500u) return "the ledger is " + std::to_string(ledger.size()) + " bytes";
  StoredPlayer row = RowNamed(ledger, stored_name);
  if (row.name.empty()) return "the caller is not in the ledger";
  if (row.balance != reading.balance)
    return "the ledger holds " + std::to_string(row.balance) + ", the screens showed " +
           std::to_string(reading.balance);
  return "";
}

// A hang-up at every kind of prompt, and during both probes of the
// terminal, all at once in threads: exit code 0 each time, and the ledger
// right (a round cut off before its outcome is not booked, one whose
// closing prompt came is, the farewell's and the restake's writes stay; a
// caller without a row leaves the ledger as it was).
TEST(Abuse, HangUpAtEveryKindOfPrompt) {
  const HangUpCase kCases[] = {
      {"rip probe", Prompt::kTimeout, "\x1B[!", true, 0, 0, 0, 1500, false},
      {"ansi probe", Prompt::kTimeout, "\x1B[6n", false, 0, 0, 0, 0, false},
      {"force rip", Prompt::kForceRip, nullptr, false, 0, 0, 0, 0, false},
      {"force ansi", Prompt::kForceAnsi, nullptr, false, 0, 0, 0, 2500, false},
      {"casino full", Prompt::kCasinoFull, nullptr, true, 0, 0, 0, 0, true},
      {"menu", Prompt::kMenu, nullptr, true, 0, 0, 0, -60, false},
      {"craps reroll", Prompt::kCrapsReroll, nullptr, true, 'C', 0, 0, 1200, false},
      {"roulette face", Prompt::kRouletteFace, nullptr, true, 'r', 0, 0, 1300, false},
      {"bandit stake", Prompt::kBanditStake, nullptr, true, 'B', 2, 'B', 1400, false},
      {"stud question", Prompt::kStudQuestion, nullptr, true, 'S', 1, 'B', 1500, false},
      {"highroller count", Prompt::kHighrollerCount, nullptr, true, 'H', 0, 0, 1600, false},
      {"twenty-one choice", Prompt::kTwentyOneChoice, nullptr, true, 'T', 0, 0, 1700, false},
      {"closing prompt", Prompt::kClosing, nullptr, true, 'R', 1, 'x', 1800, false},
      {"instructions", Prompt::kInstructions, nullptr, true, 'I', 0, 0, 1900, false},
      {"bankruptcy", Prompt::kBankrupt, nullptr, true, 'B', 0, 0, 100, false},
      {"farewell", Prompt::kFarewell, nullptr, true, 'L', 0, 0, 0, false},
  };
  constexpr int kCount = sizeof kCases / sizeof kCases[0];
  std::string results[kCount];
  std::vector<std::thread> threads;
  for (int i = 0; i < kCount; ++i)
    threads.emplace_back([&, i] { results[i] = RunHangUpCase(kCases[i]); });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(results[i], "") << kCases[i].name;
}

// Puts a FIFO or a link to /dev/zero at path (the file there goes first).
void PutNoFile(const std::string& path, bool fifo) {
  ::unlink(path.c_str());
  ASSERT_EQ(fifo ? ::mkfifo(path.c_str(), 0644) : ::symlink("/dev/zero", path.c_str()), 0) << path;
}

// A configuration or a drop file that is a FIFO (its open would wait for a
// writer for ever) or /dev/zero (its reading would never end): the door
// ends at once with the file's message and the exit code of that file.
TEST(Abuse, ConfigurationAndDropFileThatAreNoFiles) {
  struct Case {
    const char* name;
    bool fifo;
    bool drop_file;  // else the configuration
    const char* message;
    int code;
  } cases[] = {
      {"configuration FIFO", true, false, "Unable to open file", kDoorExitConfiguration},
      {"configuration /dev/zero", false, false, "Unable to open file", kDoorExitConfiguration},
      {"DOOR.SYS FIFO", true, true, "DOOR.SYS not found!", kDoorExitDropFile},
      {"DOOR.SYS /dev/zero", false, true, "DOOR.SYS not found!", kDoorExitDropFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CasinoFolder casino;
    std::string config = casino.WriteNode(1, "Odd Files");
    PutNoFile(casino.folder.path + "/" + (c.drop_file ? "node1/DOOR.SYS" : config), c.fifo);
    SysopTerminal sysop;
    ASSERT_TRUE(sysop.Start({CasinoBinary(), config}, {{"DOOR_CONSOLE", "none"}}, casino.folder.path));
    EXPECT_EQ(sysop.WaitExit(10000), c.code) << sysop.screen.Dump();
    EXPECT_TRUE(sysop.screen.Contains(c.message)) << sysop.screen.Dump();
  }
}

// The menu screen is a FIFO or /dev/zero: the door leaves it out and serves
// the caller, who leaves (FIFO), or ends by a SIGTERM while it waits at the
// menu (/dev/zero).
TEST(Abuse, ScreenThatIsNoFile) {
  for (bool fifo : {true, false}) {
    bool sigterm = !fifo;
    SCOPED_TRACE(std::string(fifo ? "FIFO" : "/dev/zero") + (sigterm ? ", SIGTERM" : ", leave"));
    CasinoFolder casino;
    PutNoFile(casino.folder.path + "/DRUVO1.ANS", fifo);
    DoorNode door;
    ASSERT_TRUE(door.Start(casino, casino.WriteNode(1, "Odd Screen")));
    TerminalScreen& screen = door.caller->screen;
    ASSERT_TRUE(screen.WaitUntil([&] { return screen.Received().find("\x1B[6n") != std::string::npos; },
                                 15000));
    // After the probe the door draws what it has of the menu and waits.
    PromptReader(*door.caller).WaitQuiet(3000, 60000);
    ASSERT_TRUE(door.sysop->Running()) << screen.Dump();
    if (sigterm) {
      ::kill(door.sysop->pid(), SIGTERM);
      EXPECT_EQ(door.sysop->WaitExit(10000), 128 + SIGTERM);
      continue;
    }
    door.caller->Send("L");
    ASSERT_TRUE(screen.WaitForText("Thank you for playing!", 15000)) << screen.Dump();
    door.caller->Send("x");
    EXPECT_EQ(door.sysop->WaitExit(10000), 0);
  }
}

// SIGTERM ends the door by that signal while a caller holds it busy: with
// an answer to the cursor position request that never ends (ESC, then a
// byte every 300 ms), and with a flood of bytes at the menu that never
// lets the input run dry.
TEST(Abuse, SigtermEndsADoorHeldBusy) {
  for (bool flood : {false, true}) {
    SCOPED_TRACE(flood ? "flood at the menu" : "probe answer that never ends");
    CasinoFolder casino;
    casino.folder.Write("GAMEDAT.MAP", LedgerImageOf({{"BUSY CALLER", 2000000}}));
    DoorNode door;
    ASSERT_TRUE(door.Start(casino, casino.WriteNode(1, "Busy Caller"), flood));
    TerminalScreen& screen = door.caller->screen;
    if (flood) {
      ASSERT_EQ(PromptReader(*door.caller).Next(15000), Prompt::kMenu);
    } else {
      ASSERT_TRUE(screen.WaitUntil([&] { return screen.Received().find("\x1B[6n") != std::string::npos; },
                                   15000));
    }
    std::atomic<bool> stop{false};
    std::thread busy([&] {
      std::mt19937 rng(7);
      if (!flood) door.caller->SendRawBytes("\x1B");
      while (!stop) {
        if (flood) {
          std::string bytes(4096, 0);
          for (char& c : bytes) {
            c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
            if (c == 'L' || c == 'l' || c == 0x13) c = 'x';  // no leaving, no XOFF
          }
          door.caller->Send(bytes);
        } else {
          door.caller->SendRawBytes("[");
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    bool still_there = door.sysop->Running();
    ::kill(door.sysop->pid(), SIGTERM);
    int code = door.sysop->WaitExit(10000);
    stop = true;
    door.caller->HangUp();
    busy.join();
    EXPECT_TRUE(still_there) << "the door ended before the signal";
    EXPECT_EQ(code, 128 + SIGTERM);
  }
}

}  // namespace
