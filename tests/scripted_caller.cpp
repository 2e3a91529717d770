// Scripted callers of the casino and the reading of their streams (see
// scripted_caller.h).
#include "tests/scripted_caller.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A key prompt as the door sends it: the key in brackets in white on brown,
// then the rest of the label in yellow on brown.
std::string Option(const std::string& key, const std::string& rest) {
  return "[" + key + "]\x1B[0;1;33;43m" + rest;
}

const std::string kClosingText = "Press any key...";
const std::string kBankruptText = "You are bankrupt!";
const std::string kFarewellText = "Thank you for playing!";
const std::string kMenuText = "Press the letter of your choice";

// A text as a RIPscrip text argument carries it: "!", "|" and "\" each with
// a backslash before it.
std::string RipText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '!' || c == '|' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// A RIPscrip button as the door sends it, from its label to the end: the
// label, the key the button sends, the end of the command.
std::string Button(const std::string& label, const std::string& key) {
  return "<>" + RipText(label) + "<>" + RipText(key) + "|#";
}

// The RIPscrip closing prompt of a round: the "OK" button in the message area.
const std::string kRipClosing = "!|1UCI1Y00001A00" + Button("OK", ".");

// Each prompt and the text that shows the door has drawn it; a closing
// screen is a prompt once its key prompt (then) came after its words.
struct PromptMark {
  Prompt prompt;
  std::string text;
  std::string then;
};

// The marks of every prompt the scripted callers know, on an ANSI screen.
const std::vector<PromptMark>& AnsiPromptMarks() {
  static const std::vector<PromptMark> marks = {
      {Prompt::kForceRip, "Do you want to force RIP sequences? [Y/N]", ""},
      {Prompt::kForceAnsi, "Do you want to force ANSI sequences? [Y/N]", ""},
      {Prompt::kCasinoFull, "Press the SPACE BAR to leave", ""},
      {Prompt::kMenu, kMenuText, ""},
      {Prompt::kCrapsReroll, Option("R", "eroll"), ""},
      {Prompt::kRouletteFace, Option("6", ""), ""},
      {Prompt::kBanditStake, Option("R", "oll"), ""},
      {Prompt::kStudQuestion, Option("C", "all"), ""},
      {Prompt::kHighrollerCount, Option("C", "ancel"), ""},
      {Prompt::kTwentyOneChoice, Option("S", "tand"), ""},
      {Prompt::kClosing, kClosingText, ""},
      {Prompt::kBankrupt, kBankruptText, kClosingText},
      {Prompt::kFarewell, kFarewellText, kClosingText},
      {Prompt::kInstructions, "[Q]\x1B[0;1;33;40muit", ""},
  };
  return marks;
}

// The same prompts as a RIPscrip terminal receives them: the buttons that
// offer the choices (each sends the key an ANSI caller types), and the
// version query of the opening.
const std::vector<PromptMark>& RipPromptMarks() {
  static const std::vector<PromptMark> marks = {
      {Prompt::kRipQuery, "\x1B[!", ""},
      {Prompt::kForceRip, "Do you want to force RIP sequences? [Y/N]", ""},
      {Prompt::kForceAnsi, "Do you want to force ANSI sequences? [Y/N]", ""},
      {Prompt::kCasinoFull, "Press the SPACE BAR to leave", ""},
      {Prompt::kMenu, Button("Leave", "L"), ""},
      {Prompt::kCrapsReroll, Button("Reroll", "R"), ""},
      {Prompt::kRouletteFace, Button("6", "6"), ""},
      {Prompt::kBanditStake, Button("Roll", "R"), ""},
      {Prompt::kStudQuestion, Button("Call", "C"), ""},
      {Prompt::kHighrollerCount, Button("Cancel", "C"), ""},
      {Prompt::kTwentyOneChoice, Button("Stand", "S"), ""},
      {Prompt::kClosing, kRipClosing, ""},
      {Prompt::kBankrupt, RipText(kBankruptText), Button("DRAT!", ".")},
      {Prompt::kFarewell, RipText(kFarewellText), Button("Bye!", ".")},
      {Prompt::kInstructions, Button("Quit", "Q"), ""},
  };
  return marks;
}

// The marks of the caller's kind of terminal.
const std::vector<PromptMark>& PromptMarks(bool rip) { return rip ? RipPromptMarks() : AnsiPromptMarks(); }

// What a RIPscrip terminal answers to the version query.
const std::string kRipVersionAnswer = "RIPSCRIP015410";

// A random element of the text.
char Pick(std::mt19937& rng, const std::string& from) {
  return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}

// True with the probability.
bool Chance(std::mt19937& rng, double probability) {
  return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < probability;
}

// A letter in either case.
char EitherCase(std::mt19937& rng, char upper) {
  return Chance(rng, 0.5) ? upper : static_cast<char>(upper - 'A' + 'a');
}

}  // namespace

// ---------------------------------------------------------------- ledger

std::string LedgerImageOf(const std::vector<StoredPlayer>& rows, int row_count) {
  std::string bytes(static_cast<size_t>(row_count) * 25, '\0');
  for (int r = 1; r <= row_count; ++r) {
    StoredPlayer row = r <= static_cast<int>(rows.size()) ? rows[r - 1] : StoredPlayer{"none", 0};
    char* p = &bytes[(r - 1) * 25];
    p[0] = static_cast<char>(std::min<size_t>(row.name.size(), 20));
    row.name.copy(p + 1, 20);
    uint32_t b = static_cast<uint32_t>(row.balance);
    for (int i = 0; i < 4; ++i) p[21 + i] = static_cast<char>(b >> (8 * i));
  }
  return bytes;
}

StoredPlayer LedgerRowOf(const std::string& bytes, int row) {
  StoredPlayer r;
  if (bytes.size() < static_cast<size_t>(25 * row)) return r;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 25 * (row - 1);
  r.name.assign(reinterpret_cast<const char*>(p + 1), p[0] > 20 ? 20 : p[0]);
  r.balance = static_cast<int32_t>(p[21] | (p[22] << 8) | (p[23] << 16) |
                                   (static_cast<uint32_t>(p[24]) << 24));
  return r;
}

// ---------------------------------------------------------------- folder

CasinoFolder::CasinoFolder() { folder.Screens().Instructions(); }

std::string CasinoFolder::WriteNode(int node, const std::string& caller_name,
                                    int time_limit_minutes) const {
  std::string n = std::to_string(node);
  std::string config = "NODE" + n + ".CFG";
  folder.Config({.drop_folder = folder.path + "/node" + n + "/", .line3 = "Druvo's Casino", .line4 = "node " + n},
                config)
      .DoorSys({.node = n, .name = caller_name, .minutes = std::to_string(time_limit_minutes)},
               "node" + n + "/DOOR.SYS");
  return config;
}

namespace {

// The ports handed to the doors of this process that are still in use: a
// port just released by FreeLoopbackPort could otherwise go to two nodes
// starting at the same moment.
std::mutex PortsMutex;
std::set<int> PortsInUse;

// A free loopback port that no other node of this process holds.
int TakePort() {
  std::lock_guard<std::mutex> lock(PortsMutex);
  for (;;) {
    int port = FreeLoopbackPort();
    if (port > 0 && PortsInUse.insert(port).second) return port;
  }
}

}  // namespace

DoorNode::~DoorNode() {
  caller.reset();
  sysop.reset();
  std::lock_guard<std::mutex> lock(PortsMutex);
  PortsInUse.erase(port);
}

bool DoorNode::Start(const CasinoFolder& where, const std::string& config, bool answers_position,
                     bool sysop_console) {
  // A port another program took in the meantime makes the door end at once
  // (it cannot listen): the start is then tried again on another port.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (port > 0) {
      caller.reset();
      sysop.reset();
      std::lock_guard<std::mutex> lock(PortsMutex);
      PortsInUse.erase(port);
    }
    port = TakePort();
    sysop = std::make_unique<SysopTerminal>();
    caller = std::make_unique<TelnetCaller>(utf8_terminal);
    std::map<std::string, std::string> env = {
        {"DOOR_COM1", ListeningLine(port)},
        {"DOOR_CONSOLE", sysop_console ? "" : "none"},
        {"DOOR_CHARSET", charset},
    };
    if (!sysop->Start({CasinoBinary(), config}, env, where.folder.path)) return false;
    bool connected = false;
    for (int waited = 0; waited < 10000 && !connected && sysop->Running(); waited += 250)
      connected = caller->Connect(port, 250);
    if (!connected) continue;
    // Connect made the screen answer; a terminal that does not is silenced.
    if (!answers_position) caller->screen.SetAnswer([](const char*, size_t) {});
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- prompts

const char* PromptName(Prompt prompt) {
  switch (prompt) {
    case Prompt::kTimeout: return "timeout";
    case Prompt::kEnded: return "ended";
    case Prompt::kForceRip: return "force RIP question";
    case Prompt::kForceAnsi: return "force ANSI question";
    case Prompt::kCasinoFull: return "casino full";
    case Prompt::kMenu: return "menu";
    case Prompt::kCrapsReroll: return "craps reroll";
    case Prompt::kRouletteFace: return "roulette face";
    case Prompt::kBanditStake: return "bandit stake";
    case Prompt::kStudQuestion: return "stud poker question";
    case Prompt::kHighrollerCount: return "highroller count";
    case Prompt::kTwentyOneChoice: return "twenty-one choice";
    case Prompt::kClosing: return "closing prompt";
    case Prompt::kBankrupt: return "bankruptcy";
    case Prompt::kFarewell: return "farewell";
    case Prompt::kInstructions: return "instructions";
    case Prompt::kRipQuery: return "RIPscrip query";
  }
  return "?";
}

const std::string& MenuMark(bool rip) {
  static const std::string ansi = kMenuText, rip_menu = Button("Leave", "L");
  return rip ? rip_menu : ansi;
}

Prompt PromptReader::Next(int timeout_ms) {
  Prompt found = Prompt::kTimeout;
  caller_.screen.WaitUntil(
      [&] {
        // Closed first: then the stream read next is the whole of it.
        bool closed = caller_.Closed();
        std::string stream = caller_.screen.ReceivedFrom(cursor_);
        size_t best = std::string::npos;
        const PromptMark* mark = nullptr;
        for (const PromptMark& m : PromptMarks(rip_)) {
          size_t at = stream.find(m.text);
          if (at != std::string::npos && at < best) {
            best = at;
            mark = &m;
          }
        }
        if (mark != nullptr) {
          size_t end = best + mark->text.size();
          // The closing screens are prompts once their key prompt came.
          if (!mark->then.empty()) {
            size_t key = stream.find(mark->then, end);
            if (key == std::string::npos) {
              if (!closed) return false;
            } else {
              end = key + mark->then.size();
            }
          }
          cursor_ += end;
          found = mark->prompt;
          return true;
        }
        if (closed) {
          found = Prompt::kEnded;
          return true;
        }
        return false;
      },
      timeout_ms);
  return found;
}

void PromptReader::SeekLastPrompt() {
  std::string stream = caller_.screen.Received();
  size_t last = std::string::npos;
  for (const PromptMark& m : PromptMarks(rip_)) {
    size_t at = stream.rfind(m.text);
    if (at != std::string::npos && (last == std::string::npos || at > last)) last = at;
  }
  if (last == std::string::npos) return;
  // A key prompt that belongs to the closing screen written just before it
  // stands for that screen.
  for (const PromptMark& m : PromptMarks(rip_)) {
    if (m.then.empty() || stream.compare(last, m.then.size(), m.then) != 0) continue;
    size_t at = stream.rfind(m.text, last);
    if (at != std::string::npos && stream.find(m.then, at) == last) last = at;
  }
  cursor_ = last;
}

void PromptReader::WaitQuiet(int quiet_ms, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  size_t size = caller_.screen.ReceivedSize();
  auto since = Clock::now();
  while (Clock::now() < deadline && !caller_.Closed()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    size_t now = caller_.screen.ReceivedSize();
    if (now != size) {
      size = now;
      since = Clock::now();
    } else if (Clock::now() - since >= std::chrono::milliseconds(quiet_ms)) {
      return;
    }
  }
}

// ---------------------------------------------------------------- playing

namespace {

// A key the wait drops, before the real answer (now and then).
void MaybeJunk(PromptReader& reader, std::mt19937& rng, const PlayPlan& plan,
               const std::string& ignored) {
  if (plan.junk_keys && Chance(rng, 0.3)) reader.Send(std::string(1, Pick(rng, ignored)));
}

// A few keys in the instructions reader, each redraw awaited, then "Q".
void ReadSomeInstructions(PromptReader& reader, std::mt19937& rng) {
  int keys = std::uniform_int_distribution<int>(0, 4)(rng);
  for (int i = 0; i < keys; ++i) {
    reader.Send(std::string(1, Pick(rng, " .NPnpx")));
    reader.WaitQuiet(60, 2000);
  }
  reader.Send(Chance(rng, 0.5) ? "Q" : "q");
}

}  // namespace

PlayLog PlayVisit(PromptReader& reader, std::mt19937& rng, const PlayPlan& plan) {
  PlayLog log;
  int games_left = plan.games;
  for (;;) {
    Prompt p = reader.Next(plan.prompt_timeout_ms);
    log.last = p;
    if (p == Prompt::kTimeout) {
      log.error = "no prompt came after prompt " + std::to_string(log.prompts);
      return log;
    }
    if (p == Prompt::kEnded) {
      log.door_closed = true;
      return log;
    }
    if (log.prompts++ == plan.hang_up_at) {
      reader.caller().HangUp();
      log.hung_up = true;
      return log;
    }
    switch (p) {
      case Prompt::kRipQuery:
        // The terminal answers at once, the caller has no part in it.
        if (plan.answers_rip_query) reader.Send(kRipVersionAnswer);
        break;
      case Prompt::kForceRip:
        MaybeJunk(reader, rng, plan, "x1\r");
        reader.Send(std::string(1, EitherCase(rng, reader.rip() ? 'Y' : 'N')));
        break;
      case Prompt::kForceAnsi:
        MaybeJunk(reader, rng, plan, "x1\r");
        reader.Send(std::string(1, EitherCase(rng, 'Y')));
        break;
      case Prompt::kCasinoFull:
        MaybeJunk(reader, rng, plan, "qx\r");
        reader.Send(" ");
        break;
      case Prompt::kMenu: {
        if (plan.at_menu) plan.at_menu();
        MaybeJunk(reader, rng, plan, "Z9\rx0");
        if (games_left-- <= 0) {
          reader.Send(std::string(1, EitherCase(rng, 'L')));
          break;
        }
        char game = Pick(rng, "BBCCHHRRSSTTI");
        reader.Send(std::string(1, EitherCase(rng, game)));
        break;
      }
      case Prompt::kCrapsReroll:
        MaybeJunk(reader, rng, plan, "x1\rC");
        reader.Send(std::string(1, EitherCase(rng, 'R')));
        break;
      case Prompt::kRouletteFace:
        MaybeJunk(reader, rng, plan, "07x\r");
        reader.Send(std::string(1, Pick(rng, "123456")));
        break;
      case Prompt::kBanditStake:
        MaybeJunk(reader, rng, plan, "xc\r7");
        reader.Send(std::string(1, EitherCase(rng, Chance(rng, 0.4) ? 'B' : 'R')));
        break;
      case Prompt::kStudQuestion:
        MaybeJunk(reader, rng, plan, "xr\r7");
        reader.Send(std::string(1, EitherCase(rng, Chance(rng, 0.5) ? 'B' : 'C')));
        break;
      case Prompt::kHighrollerCount:
        MaybeJunk(reader, rng, plan, "06\rx");
        reader.Send(std::string(1, Chance(rng, 0.15) ? EitherCase(rng, 'C') : Pick(rng, "12345")));
        break;
      case Prompt::kTwentyOneChoice:
        MaybeJunk(reader, rng, plan, "xc\r7");
        reader.Send(std::string(1, EitherCase(rng, Chance(rng, 0.5) ? 'H' : 'S')));
        break;
      case Prompt::kClosing:
      case Prompt::kBankrupt:
      case Prompt::kFarewell:
        reader.Send(std::string(1, Pick(rng, "x .q\r1Lb")));
        break;
      case Prompt::kInstructions:
        ReadSomeInstructions(reader, rng);
        break;
      case Prompt::kTimeout:
      case Prompt::kEnded:
        break;
    }
  }
}

PlayLog FinishVisit(PromptReader& reader, int timeout_ms) {
  PlayLog log;
  for (int turns = 0; turns < 500; ++turns) {
    Prompt p = reader.Next(timeout_ms);
    log.last = p;
    if (p == Prompt::kTimeout) {
      log.error = "no prompt came while finishing the visit";
      return log;
    }
    if (p == Prompt::kEnded) {
      log.door_closed = true;
      return log;
    }
    ++log.prompts;
    switch (p) {
      case Prompt::kRipQuery: reader.Send(kRipVersionAnswer); break;
      case Prompt::kForceRip: reader.Send(reader.rip() ? "y" : "n"); break;
      case Prompt::kForceAnsi: reader.Send("y"); break;
      case Prompt::kCasinoFull: reader.Send(" "); break;
      case Prompt::kMenu: reader.Send("L"); break;
      case Prompt::kCrapsReroll: reader.Send("R"); break;
      case Prompt::kRouletteFace: reader.Send("1"); break;
      case Prompt::kBanditStake: reader.Send("R"); break;
      case Prompt::kStudQuestion: reader.Send("C"); break;
      case Prompt::kHighrollerCount: reader.Send("C"); break;
      case Prompt::kTwentyOneChoice: reader.Send("S"); break;
      case Prompt::kInstructions: reader.Send("Q"); break;
      case Prompt::kClosing:
      case Prompt::kBankrupt:
      case Prompt::kFarewell: reader.Send("x"); break;
      case Prompt::kTimeout:
      case Prompt::kEnded: break;
    }
  }
  log.error = "the visit did not end";
  return log;
}

// ---------------------------------------------------------------- reading

namespace {

// The three text rows of each ANSI die face, faces 1 to 6, as the caller's
// screen shows them.
constexpr const char* kDieFaces[6][3] = {
    {"   ", " O ", "   "}, {"O  ", "   ", "  O"}, {"O  ", " O ", "  O"},
    {"O O", "   ", "O O"}, {"O O", " O ", "O O"}, {"OOO", "   ", "OOO"},
};

// The face of the die drawn with its top left corner at (column, row), or 0
// when no die face (black on light grey) stands there.
int DieAt(const TerminalScreen& screen, int column, int row) {
  std::string lines[3];
  for (int line = 0; line < 3; ++line) {
    for (int dx = 0; dx < 3; ++dx) {
      ScreenCell cell = screen.Cell(column + dx, row + line);
      if (cell.background != 7 || cell.foreground != 0) return 0;
      lines[line] += cell.text.empty() ? std::string(" ") : cell.text;
    }
  }
  for (int face = 1; face <= 6; ++face)
    if (lines[0] == kDieFaces[face - 1][0] && lines[1] == kDieFaces[face - 1][1] &&
        lines[2] == kDieFaces[face - 1][2])
      return face;
  return 0;
}

// Chips in one stack of the caller's screen: "O" cells from row 21 upward.
int ChipsAt(const TerminalScreen& screen, int column) {
  int n = 0;
  while (n < 21 && screen.Cell(column, 21 - n).text == "O") ++n;
  return n;
}

// The pips of a RIPscrip die, as offsets of their centres from the die's
// top left corner; bit i of a face's pip set is pip i.
constexpr int kRipPips[7][2] = {{10, 10}, {20, 10}, {30, 10}, {20, 20}, {10, 30}, {20, 30}, {30, 30}};
// The pip sets of faces 1 to 6.
constexpr int kRipFacePips[6] = {0x08, 0x41, 0x49, 0x55, 0x5D, 0x77};

// The value of a RIPscrip number of base-36 digits; -1 for a text that is
// not one.
int MegaNumValue(const std::string& digits) {
  if (digits.empty()) return -1;
  int v = 0;
  for (char c : digits) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : -1;
    if (d < 0) return -1;
    v = 36 * v + d;
  }
  return v;
}

// The numbers of a command's fixed parameters, each of two digits, or an
// empty list when the command is too short or they are not numbers.
std::vector<int> RipParameters(const std::string& command, size_t count) {
  std::vector<int> values;
  if (command.size() < 1 + 2 * count) return values;
  for (size_t i = 0; i < count; ++i) {
    int v = MegaNumValue(command.substr(1 + 2 * i, 2));
    if (v < 0) return {};
    values.push_back(v);
  }
  return values;
}

// One RIPscrip command of the stream (its letter and parameters, without
// the "!" and "|" around it), with the offset of the line it came on.
struct RipCommand {
  size_t at;
  std::string text;
};

// Every RIPscrip command in the stream, in order. Each line is read as a
// RIPscrip terminal reads it: the ANSI colour sequences and carriage
// returns the console puts around every line are left out, and a line
// holds commands from its "!|" on, one after another between the "|".
std::vector<RipCommand> RipCommandsOf(const std::string& stream) {
  std::vector<RipCommand> commands;
  size_t line = 0;
  while (line < stream.size()) {
    size_t end = stream.find('\n', line);
    if (end == std::string::npos) end = stream.size();
    std::string clean;
    for (size_t i = line; i < end; ++i) {
      if (stream[i] == '\x1B' && i + 1 < end && stream[i + 1] == '[') {
        i += 2;
        while (i < end && !(stream[i] >= 0x40 && stream[i] <= 0x7E)) ++i;
        continue;
      }
      if (stream[i] != '\r') clean += stream[i];
    }
    size_t bang = clean.find("!|");
    if (bang != std::string::npos) {
      size_t at = bang + 2;
      while (at <= clean.size()) {
        size_t bar = clean.find('|', at);
        if (bar == std::string::npos) bar = clean.size();
        if (bar > at) commands.push_back({line, clean.substr(at, bar - at)});
        at = bar + 1;
      }
    }
    line = end + 1;
  }
  return commands;
}

// What a RIPscrip terminal's screen holds of the pieces the oracle reads:
// the dice (white 40-pixel squares with their dark grey pips) and the two
// chip stacks (red thousands ovals at x 570, green hundreds at x 580).
struct RipScene {
  // One die square and the pips drawn on it since.
  struct Die {
    int x, y;
    int pips = 0;
    bool spoiled = false;  // something not a pip was drawn on it
  };
  std::vector<Die> dice;
  std::set<int> thousands, hundreds;  // the y of every chip drawn
  std::string fill;                   // the fill style in force

  // Acts on one command as the terminal does, for the pieces read.
  void Apply(const std::string& c) {
    if (c.empty()) return;
    if (c == "*" || c == "E") {  // the screen reset, the graphics cleared
      dice.clear();
      thousands.clear();
      hundreds.clear();
      return;
    }
    if (c[0] == 'S' && c.size() == 5) {
      fill = c.substr(1);
      return;
    }
    if (c[0] == 'B') {
      std::vector<int> v = RipParameters(c, 4);
      if (v.empty()) return;
      // A bar covers what lay under it.
      auto covered = [&](int x0, int y0, int x1, int y1) {
        return x0 <= v[2] && v[0] <= x1 && y0 <= v[3] && v[1] <= y1;
      };
      std::erase_if(dice, [&](const Die& d) { return covered(d.x, d.y, d.x + 40, d.y + 40); });
      std::erase_if(thousands, [&](int y) { return covered(566, y - 12, 574, y + 12); });
      std::erase_if(hundreds, [&](int y) { return covered(576, y - 10, 584, y + 10); });
      if (fill == "010F" && v[2] - v[0] == 40 && v[3] - v[1] == 40) dice.push_back({v[0], v[1]});
      return;
    }
    if (c[0] == 'o') {
      std::vector<int> v = RipParameters(c, 4);
      if (v.empty()) return;
      if (v[0] == 570 && v[2] == 4 && v[3] == 12 && fill == "0104") thousands.insert(v[1]);
      if (v[0] == 580 && v[2] == 4 && v[3] == 10 && fill == "0102") hundreds.insert(v[1]);
      for (Die& d : dice) {
        if (v[0] < d.x || v[0] > d.x + 40 || v[1] < d.y || v[1] > d.y + 40) continue;
        bool pip = false;
        for (int i = 0; i < 7; ++i)
          if (v[0] == d.x + kRipPips[i][0] && v[1] == d.y + kRipPips[i][1] && v[2] == 3 &&
              v[3] == 3 && fill == "0108") {
            d.pips |= 1 << i;
            pip = true;
          }
        if (!pip) d.spoiled = true;
      }
    }
  }

  // The face of the die whose top left corner is (x, y), or 0 when none
  // stands there or its pips make no face.
  int DieAt(int x, int y) const {
    for (const Die& d : dice) {
      if (d.x != x || d.y != y) continue;
      if (d.spoiled) return 0;
      for (int face = 1; face <= 6; ++face)
        if (d.pips == kRipFacePips[face - 1]) return face;
      return 0;
    }
    return 0;
  }

  // Chips in one stack: chip i at y 340 - 5 i, from the bottom up.
  static int Chips(const std::set<int>& stack) {
    int n = 0;
    while (stack.count(340 - 5 * (n + 1)) != 0) ++n;
    return n;
  }
};

// The caller's screen replayed from the stream up to each point that is
// read: an ANSI terminal's through libvterm, a RIPscrip terminal's as the
// pieces its commands drew.
struct ReplayedScreen {
  explicit ReplayedScreen(const std::string& stream, bool rip)
      : stream_(stream), rip_(rip), ansi_(true) {
    if (rip_) commands_ = RipCommandsOf(stream);
  }

  // Takes in the stream up to the offset.
  void FeedTo(size_t to) {
    if (rip_) {
      while (next_ < commands_.size() && commands_[next_].at < to) scene_.Apply(commands_[next_++].text);
      return;
    }
    if (to > fed_) {
      ansi_.Feed(stream_.data() + fed_, to - fed_);
      fed_ = to;
    }
  }

  // The face of a die drawn at the place, given for either kind of screen.
  int Die(int column, int row, int x, int y) const {
    return rip_ ? scene_.DieAt(x, y) : DieAt(ansi_, column, row);
  }

  // The chips of the thousands and the hundreds stack.
  int Thousands() const { return rip_ ? RipScene::Chips(scene_.thousands) : ChipsAt(ansi_, 75); }
  int Hundreds() const { return rip_ ? RipScene::Chips(scene_.hundreds) : ChipsAt(ansi_, 76); }
  // The most chips a stack of the table shows: its RIP bank column holds
  // 44, its ANSI one 21.
  int ChipsMax() const { return rip_ ? 44 : 21; }

 private:
  const std::string& stream_;
  bool rip_;
  TerminalScreen ansi_;
  size_t fed_ = 0;
  std::vector<RipCommand> commands_;
  size_t next_ = 0;
  RipScene scene_;
};

// The payout multiplier of the three reels of the bandit.
int BanditMultiplier(int left, int middle, int right) {
  int m = -1;
  if (right == 1) m = 1;
  if (middle == 1 && right == 1) m = 3;
  if (left == 1 && middle == 1 && right == 1) m = 5;
  if (left == middle && middle == right) {
    static constexpr int kThree[7] = {0, 5, 8, 10, 15, 20, -2};
    m = kThree[left];
  }
  return m;
}

// The texts of a visit that the reading looks for.
enum class Mark { kTitle, kStake, kWin, kLoss, kPush, kClosing, kMenu, kBankrupt, kFarewell };
// One of them where the stream shows it.
struct Event {
  size_t at;
  size_t end;
  Mark mark;
};

// Every occurrence of every mark, in stream order: the ANSI texts, or the
// RIPscrip texts at their places in the message area and the buttons.
std::vector<Event> EventsOf(const std::string& stream, bool rip) {
  static const std::vector<std::pair<Mark, std::string>> kAnsiTexts = {
      {Mark::kTitle, "The Game is "},   {Mark::kStake, "The Current Bet is $"},
      {Mark::kWin, "You win."},         {Mark::kLoss, "I win!"},
      {Mark::kPush, "We Push!"},        {Mark::kClosing, kClosingText},
      {Mark::kMenu, kMenuText},         {Mark::kBankrupt, kBankruptText},
      {Mark::kFarewell, kFarewellText},
  };
  // Title at (175, 25), stake at (175, 50), banners at (175, 70).
  static const std::vector<std::pair<Mark, std::string>> kRipTexts = {
      {Mark::kTitle, "!|@4V0P"},
      {Mark::kStake, "!|@4V1ECurrent bet is $"},
      {Mark::kWin, "!|@4V1YYou Win.|#"},
      {Mark::kLoss, "!|@4V1Y" + RipText("I win!") + "|#"},
      {Mark::kPush, "!|@4V1Y" + RipText("We Push!") + "|#"},
      {Mark::kClosing, kRipClosing},
      {Mark::kMenu, Button("Leave", "L")},
      {Mark::kBankrupt, "!|@4V1Y" + RipText(kBankruptText) + "|#"},
      {Mark::kFarewell, "!|@4V1Y" + RipText(kFarewellText) + "|#"},
  };
  std::vector<Event> events;
  for (const auto& [mark, text] : rip ? kRipTexts : kAnsiTexts)
    for (size_t at = stream.find(text); at != std::string::npos; at = stream.find(text, at + 1))
      events.push_back({at, at + text.size(), mark});
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
  return events;
}

// The text from the offset up to the next control character (or, in a
// RIPscrip command, up to the "|" that ends it).
std::string TextFrom(const std::string& stream, size_t at, bool rip) {
  size_t end = at;
  while (end < stream.size() && static_cast<unsigned char>(stream[end]) >= 32 &&
         !(rip && stream[end] == '|'))
    ++end;
  return stream.substr(at, end - at);
}

// Upper case of a-z only, as the ANSI title shows a game's name.
std::string UpperText(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

VisitReading ReadVisit(const std::string& stream, int32_t start_balance, bool rip) {
  VisitReading reading;
  reading.balance = start_balance;
  ReplayedScreen screen(stream, rip);
  auto fault = [&](const std::string& what, size_t at) {
    reading.faults.push_back(what + " (at byte " + std::to_string(at) + ")");
  };

  // The chips on the screen at the offset show the balance counted so far:
  // a red chip a thousand (as many as the stack holds), a green one a hundred.
  auto check_chips = [&](const std::string& where, size_t at) {
    screen.FeedTo(at);
    int32_t b = reading.balance;
    int thousands = b > 0 ? std::min<int32_t>(b / 1000, screen.ChipsMax()) : 0;
    int hundreds = b > 0 ? (b / 100) % 10 : 0;
    int red = screen.Thousands(), green = screen.Hundreds();
    if (red != thousands || green != hundreds)
      fault("chips " + std::to_string(red) + "+" + std::to_string(green) + " at " + where +
                " with the balance " + std::to_string(b),
            at);
  };

  // The round under way.
  std::string game;
  int stake = 0;
  bool outcome = false;  // its banner was shown
  int32_t amount = 0;
  auto end_round = [&] {
    game.clear();
    stake = 0;
    outcome = false;
    amount = 0;
  };

  for (const Event& e : EventsOf(stream, rip)) {
    switch (e.mark) {
      case Mark::kTitle: {
        std::string name = UpperText(TextFrom(stream, e.end, rip));
        if (!game.empty()) {
          // The title again after the message area was cleared.
          if (name != game) fault("title " + name + " inside a round of " + game, e.at);
          break;
        }
        game = name;
        // The table and its chips are drawn before the title.
        check_chips("the start of " + game, e.at);
        break;
      }
      case Mark::kStake:
        stake = std::atoi(TextFrom(stream, e.end, rip).c_str());
        break;
      case Mark::kWin:
      case Mark::kLoss:
      case Mark::kPush: {
        if (game.empty() || outcome) {
          fault("an outcome outside a round", e.at);
          break;
        }
        outcome = true;
        bool win = e.mark == Mark::kWin, loss = e.mark == Mark::kLoss;
        screen.FeedTo(e.end);
        if (game == "CRAPS") {
          amount = win ? 100 : -100;
        } else if (game == "ROULETTE") {
          amount = win ? 500 : -100;
        } else if (game == "STUD POKER") {
          amount = win ? 400 : -400;
        } else if (game == "TWENTY-ONE") {
          amount = win ? 100 : loss ? -100 : 0;
        } else if (game == "HIGHROLLER") {
          // Die k of the player and of the dealer, in either kind of screen.
          int n = 0, player = 0, dealer = 0;
          for (int k = 1; k <= 5; ++k) {
            int p = screen.Die(5 * k, 15, 50 * k, 250), d = screen.Die(5 * k, 10, 50 * k, 150);
            if (p == 0 || d == 0) break;
            ++n;
            player += p;
            dealer += d;
          }
          if (n == 0) fault("no highroller dice on the screen", e.at);
          bool says = player > dealer ? win : player < dealer ? loss : e.mark == Mark::kPush;
          if (!says)
            fault("highroller " + std::to_string(player) + " against " + std::to_string(dealer) +
                      " with the wrong banner",
                  e.at);
          amount = win ? 100 * n : loss ? -100 * n : 0;
        } else if (game == "BANDIT") {
          int left = screen.Die(25, 12, 250, 150), middle = screen.Die(35, 12, 300, 150),
              right = screen.Die(45, 12, 350, 150);
          if (left == 0 || middle == 0 || right == 0) fault("bandit reels unreadable", e.at);
          if (stake < 100 || stake > 1000 || stake % 100 != 0)
            fault("bandit stake " + std::to_string(stake), e.at);
          int m = BanditMultiplier(left, middle, right);
          if ((m > 0) != win || e.mark == Mark::kPush)
            fault("bandit reels " + std::to_string(left) + std::to_string(middle) +
                      std::to_string(right) + " with the wrong banner",
                  e.at);
          amount = m * stake;
        } else {
          fault("an outcome in an unknown game " + game, e.at);
        }
        break;
      }
      case Mark::kClosing:
        if (!game.empty()) {
          if (!outcome) {
            fault("a closing prompt without an outcome in " + game, e.at);
          } else {
            reading.balance += amount;
            ++reading.rounds;
          }
          end_round();
        }
        break;
      case Mark::kMenu:
      case Mark::kBankrupt:
      case Mark::kFarewell:
        if (!game.empty()) {
          // Only a cancelled Highroller goes back without an outcome.
          if (outcome || game != "HIGHROLLER")
            fault("a round of " + game + " left without its closing prompt", e.at);
          end_round();
        }
        if (e.mark == Mark::kBankrupt) {
          reading.bankrupt = true;
          if (reading.balance > 0) fault("bankrupt with the balance " + std::to_string(reading.balance), e.at);
        }
        if (e.mark == Mark::kFarewell) {
          reading.farewell = true;
          // The farewell's table shows the chips of the balance kept.
          check_chips("the farewell", e.at);
        }
        break;
    }
  }
  if (!game.empty() && outcome) {
    reading.pending = true;
    reading.pending_amount = amount;
  }
  return reading;
}
