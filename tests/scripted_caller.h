// Scripted callers of the casino for the soak and abuse tests: a door
// folder shared by many nodes, the door started on a telnet-listen line, a
// caller with an ANSI or a RIPscrip terminal that follows the door's
// prompts in the byte stream it receives and plays random games and keys,
// and the reading of a whole visit's stream, ANSI screens or RIPscrip
// commands, into the rounds the caller saw and what they paid (the oracle
// that the ledger is checked against).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/visit_folder.h"

// One ledger row as GAMEDAT.MAP stores it.
struct StoredPlayer {
  std::string name;
  int32_t balance = 0;
};

// The rows of a GAMEDAT.MAP image, a new ledger's 100 unless told (rows
// past the list are free: "none" with balance 0).
std::string LedgerImageOf(const std::vector<StoredPlayer>& rows, int row_count = 100);
// A row (from 1) of a GAMEDAT.MAP image (name cut at its length byte).
StoredPlayer LedgerRowOf(const std::string& bytes, int row);

// A door folder laid out as a board with several nodes lays it out: the
// casino's screens and pages in the folder (the door's current directory,
// where GAMEDAT.MAP lies) and, per node, a configuration NODEn.CFG whose
// drop folder nodeN/ holds that node's DOOR.SYS.
struct CasinoFolder {
  VisitFolder folder;
  CasinoFolder();
  // Writes nodeN/DOOR.SYS for a caller on COM1 at 38400 bit/s with ANSI, and
  // NODEn.CFG; returns the configuration's name.
  std::string WriteNode(int node, const std::string& caller_name, int time_limit_minutes = 30) const;
  std::string Ledger() const { return folder.Read("GAMEDAT.MAP"); }
};

// One door process on a node: build/casino started on a pseudo-terminal
// (with or without the sysop's console there) with its COM1 a telnet-listen line on loopback, and the
// caller connected to it.
struct DoorNode {
  DoorNode() = default;
  DoorNode(const DoorNode&) = delete;
  DoorNode& operator=(const DoorNode&) = delete;
  ~DoorNode();  // gives the port back for other nodes
  int port = -1;
  std::unique_ptr<SysopTerminal> sysop;
  std::unique_ptr<TelnetCaller> caller;
  // Set before Start: the door's DOOR_CHARSET ("" leaves it unset) and a
  // caller's terminal that speaks UTF-8 instead of code page 437.
  std::string charset;
  bool utf8_terminal = false;
  // Starts the door with the node's configuration and connects the caller;
  // false when either fails. answers_position: the caller's terminal
  // answers the cursor position request (an ANSI terminal); without it the
  // opening asks the caller which mode to force. sysop_console: the door
  // draws the sysop's screen on its pseudo-terminal (else it has none).
  bool Start(const CasinoFolder& where, const std::string& config, bool answers_position = true,
             bool sysop_console = false);
};

// The waits of a visit, as the caller's stream shows their prompts.
enum class Prompt {
  kTimeout,         // nothing came in time
  kEnded,           // the door closed the line, nothing more to read
  kForceRip,        // "Do you want to force RIP sequences? [Y/N]"
  kForceAnsi,       // "Do you want to force ANSI sequences? [Y/N]"
  kCasinoFull,      // the casino-full screen, waiting for the space bar
  kMenu,            // the main menu
  kCrapsReroll,     // "[R]eroll"
  kRouletteFace,    // "[1]" .. "[6]"
  kBanditStake,     // "[B]et" "[R]oll"
  kStudQuestion,    // "[B]et" "[C]all"
  kHighrollerCount, // "[1]" .. "[5]" "[C]ancel"
  kTwentyOneChoice, // "[H]it" "[S]tand"
  kClosing,         // a round's "Press any key..."
  kBankrupt,        // "You are bankrupt!" and its "Press any key..."
  kFarewell,        // "Thank you for playing!" and its "Press any key..."
  kInstructions,    // the instructions reader's backdrop
  kRipQuery,        // "\e[!", the RIPscrip version query (a RIP terminal's reader only)
};
const char* PromptName(Prompt prompt);

// The text that shows the main menu has been drawn: on an ANSI screen or
// among a RIPscrip terminal's commands.
const std::string& MenuMark(bool rip);

// Follows the door's prompts in the stream one caller receives; rip: the
// caller's terminal speaks RIPscrip, so the prompts are RIPscrip buttons
// and the version query is one too.
class PromptReader {
 public:
  explicit PromptReader(TelnetCaller& caller, bool rip = false) : caller_(caller), rip_(rip) {}
  // The next prompt after the last one returned, waiting up to timeout_ms.
  Prompt Next(int timeout_ms);
  // Keys typed by the caller.
  void Send(const std::string& keys) { caller_.Send(keys); }
  // Goes back to the last prompt the stream shows, so that Next returns it
  // (after a stretch of keys that were not followed prompt by prompt).
  void SeekLastPrompt();
  // Waits until no byte has come for quiet_ms (at most timeout_ms).
  void WaitQuiet(int quiet_ms, int timeout_ms);
  TelnetCaller& caller() { return caller_; }
  bool rip() const { return rip_; }

 private:
  TelnetCaller& caller_;
  bool rip_;
  size_t cursor_ = 0;
};

// How a scripted caller plays one visit.
struct PlayPlan {
  int games = 4;          // games chosen at the menu before "L"
  int hang_up_at = -1;    // hangs up right after this prompt (0-based), -1: never
  bool junk_keys = true;  // sends keys that the wait ignores, now and then
  int prompt_timeout_ms = 15000;
  // A RIP terminal (the reader's kind) answers the RIPscrip query with its
  // version text; one that stays silent has the caller force RIP when asked.
  bool answers_rip_query = true;
  // Called at each main menu, before the caller picks (the round before it
  // is booked and written by then): a test acts on the ledger there.
  std::function<void()> at_menu;
};

// What the caller did.
struct PlayLog {
  int prompts = 0;           // prompts answered or met
  bool hung_up = false;      // the caller hung up
  bool door_closed = false;  // the door closed the line
  Prompt last = Prompt::kTimeout;
  std::string error;         // a prompt did not come, or came out of order
};

// Plays a visit from wherever the stream stands: the RIPscrip query (a RIP
// terminal answers it), the opening's questions (forcing RIP on a RIP
// terminal, ANSI on any other), random games with random choices and ignored keys, the
// instructions, bankruptcy and the farewell; hangs up as planned.
PlayLog PlayVisit(PromptReader& reader, std::mt19937& rng, const PlayPlan& plan);

// Steers a visit in any state to its end: at each prompt the key that
// leads out (a game's choice, the closing key, "L", the farewell key).
PlayLog FinishVisit(PromptReader& reader, int timeout_ms);

// What a whole visit's stream shows: every round, its game and what it
// paid, read from the texts the caller saw (title, stake line, outcome
// banner, closing prompt) and, for Bandit and Highroller, from the dice on
// the caller's screen at the banner; the chips at every round's start and
// at the farewell are checked against the balance so far. rip: the stream
// is read as a RIPscrip terminal draws it (its texts, buttons, dice bars
// with their pips and chip ovals); otherwise as an ANSI screen.
struct VisitReading {
  int32_t balance = 0;        // start plus every round whose closing prompt came
  bool pending = false;       // an outcome shown without its closing prompt
  int32_t pending_amount = 0; // what that round pays
  int rounds = 0;             // rounds with an outcome and a closing prompt
  bool farewell = false;
  bool bankrupt = false;
  std::vector<std::string> faults;  // what does not add up on the screens
};
VisitReading ReadVisit(const std::string& stream, int32_t start_balance, bool rip = false);

// The balance a visit starts with for a stored balance (a new player's or
// a bankrupt one's is the start balance).
inline int32_t VisitStartBalance(bool enrolled, int32_t stored) {
  return !enrolled || stored <= 0 ? 1000 : stored;
}
