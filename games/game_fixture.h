// Test support for the games: a remote visit over the in-memory caller line
// with the manual clock and forced dice, and the golden transcripts of
// games/testdata/ expanded into the exact bytes the caller receives.
//
// A golden transcript is written by hand, one step a line:
//   mode rip | mode ansi      the terminal (RIP terminals here speak ANSI too)
//   balance 1000              the balance the round starts with
//   result 1100               the balance it must end with
//   D 3 4                     forced random results, 1-based (a die's face,
//                             or one throw of a ten-sided die)
//   K R                       a key the caller sends (\x20 for a space)
//   L text                    DoorWriteLn: the text, then the line end in
//                             light grey on black, then the colour before;
//                             on a RIP terminal the text and CR LF alone
//                             (a command line carries no colour steps)
//   W text                    DoorWrite: the text alone
//   C fg bg                   DoorSetColor (ANSI and plain only)
//   G column row              DoorGotoXY (ANSI and plain only)
//   @name                     the steps of block "name" of pieces.golden
//   # ...                     a comment
// Texts take \e for ESC, \\ for a backslash and \xHH for any byte. Keys and
// dice are gathered in order and given to the game before it starts.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "casino/ledger.h"
#include "console/console_test_fixture.h"
#include "door/session.h"
#include "platform/dos.h"
#include "platform/random.h"
#include "platform/uart.h"
#include "tests/rip_lines.h"
#include "tests/rip_state.h"
#include "tests/scratch_folder.h"
#include "tests/source_file.h"

// The terminal a test plays on.
enum class Terminal { kRip, kAnsi, kPlain };

// The folder of the golden transcripts.
inline std::string GoldenDir() {
  return SourceDir() + "/games/testdata/";
}

// A golden text with its escapes resolved.
inline std::string GoldenText(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\' || i + 1 >= in.size()) {
      out += in[i];
      continue;
    }
    char c = in[++i];
    if (c == 'e') {
      out += '\x1B';
    } else if (c == 'x' && i + 2 < in.size()) {
      out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// A golden transcript read and expanded.
struct Golden {
  bool ansi_on = true;
  bool rip = false;
  int32_t balance = 1000;
  int32_t result = 1000;
  std::vector<int32_t> forced;  // zero-based, as RandomForce takes them
  std::string keys;
  std::string bytes;  // what the caller receives
  int attribute = 7;  // the colour in force while expanding
  std::string error;
};

// The named blocks of pieces.golden.
inline std::map<std::string, std::vector<std::string>> GoldenPieces() {
  std::map<std::string, std::vector<std::string>> pieces;
  std::ifstream in(GoldenDir() + "pieces.golden");
  std::string line, name;
  while (std::getline(in, line)) {
    if (line.rfind("== ", 0) == 0) {
      name = line.substr(3);
      pieces[name];
    } else if (!name.empty()) {
      pieces[name].push_back(line);
    }
  }
  return pieces;
}

// One step of a transcript, expanded into the golden record.
inline void GoldenStep(Golden& g, const std::string& line,
                       const std::map<std::string, std::vector<std::string>>& pieces, int depth) {
  if (line.empty() || line[0] == '#') return;
  std::string op = line.substr(0, line.find(' '));
  std::string rest = line.size() > op.size() ? line.substr(op.size() + 1) : "";
  std::istringstream args(rest);
  auto colour = [&](int fg, int bg) {
    if (!g.ansi_on) return;
    g.attribute = bg * 16 + fg;
    g.bytes += Colour(g.attribute);
  };
  if (op[0] == '@') {
    auto it = pieces.find(op.substr(1));
    if (it == pieces.end() || depth > 8) {
      g.error += "no piece " + op + "\n";
      return;
    }
    for (const std::string& l : it->second) GoldenStep(g, l, pieces, depth + 1);
  } else if (op == "mode") {
    g.rip = rest == "rip";
    g.ansi_on = rest != "plain";
  } else if (op == "balance") {
    args >> g.balance;
  } else if (op == "result") {
    args >> g.result;
  } else if (op == "D") {
    int v;
    while (args >> v) g.forced.push_back(v - 1);
  } else if (op == "K") {
    g.keys += GoldenText(rest);
  } else if (op == "W") {
    g.bytes += GoldenText(rest);
  } else if (op == "L" && g.rip) {
    g.bytes += GoldenText(rest) + "\r\n";
  } else if ((op == "C" || op == "G") && g.rip) {
    g.error += "a RIP round sends commands only: " + line + "\n";
  } else if (op == "L") {
    g.bytes += GoldenText(rest);
    int before = g.attribute;
    colour(7, 0);
    g.bytes += "\r\n";
    colour(before & 15, before >> 4);
  } else if (op == "C") {
    int fg, bg;
    args >> fg >> bg;
    colour(fg, bg);
  } else if (op == "G") {
    int column, row;
    args >> column >> row;
    if (g.ansi_on) g.bytes += "\x1B[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  } else {
    g.error += "bad step: " + line + "\n";
  }
}

// Reads games/testdata/<name>.
inline Golden LoadGolden(const std::string& name) {
  Golden g;
  auto pieces = GoldenPieces();
  std::ifstream in(GoldenDir() + name);
  if (!in) g.error = "cannot read " + name;
  std::string line;
  while (std::getline(in, line)) GoldenStep(g, line, pieces, 0);
  return g;
}

// Occurrences of a text in the bytes.
inline int Count(const std::string& bytes, const std::string& text) {
  int n = 0;
  for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) ++n;
  return n;
}

// Where two byte streams part, as the line of each (readable) where they
// first differ; empty when they are equal.
inline std::string FirstDifference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  size_t begin = got.rfind('\n', at == 0 ? 0 : at - 1);
  begin = begin == std::string::npos ? 0 : begin + 1;
  auto line_of = [begin](const std::string& s) {
    size_t end = s.find('\n', begin);
    return Printable(s.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
  };
  int line = 1;
  for (size_t i = 0; i < begin; ++i) line += got[i] == '\n';
  return "line " + std::to_string(line) + " (byte " + std::to_string(at) + ")\n  sent:     " +
         line_of(got) + "\n  expected: " + line_of(want);
}

// A remote visit on COM1 over the in-memory line, in a fresh empty folder
// (no display files, no ledger), with the manual clock at noon and the
// door's ending turned into a DosHaltException.
class GameLineTest : public RemoteVisitTest {
 protected:
  GameLineTest() : RemoteVisitTest(38400) {}

  void SetUp() override {
    ASSERT_TRUE(scratch_.Enter("games-test"));
    folder_ = scratch_.path();
    RemoteVisitTest::SetUp();
    Use(Terminal::kAnsi);
    player_.Balance = 1000;
  }

  void TearDown() override {
    RemoteVisitTest::TearDown();
    scratch_.Leave();
  }

  // Sets the terminal flags as the opening screen would.
  void Use(Terminal terminal) {
    DoorSession.RipOn = terminal == Terminal::kRip;
    DoorSession.AnsiOn = terminal != Terminal::kPlain;
  }

  // The dice to come, as faces (1-based); ten-sided throws likewise.
  void Dice(std::initializer_list<int32_t> faces) {
    std::vector<int32_t> values;
    for (int32_t f : faces) values.push_back(f - 1);
    RandomForce(values.data(), static_cast<int>(values.size()));
  }
  void DiceValues(const std::vector<int32_t>& zero_based) {
    RandomForce(zero_based.data(), static_cast<int>(zero_based.size()));
  }

  // Keys the caller types, all at once ahead of the game.
  void Keys(const std::string& keys) { CallerTypes(keys); }

  // Everything sent to the caller since the last call.
  std::string Take() { return Sent(); }

  // Runs a game; true when it returned by itself (false: the door ended,
  // for instance because the keys ran out and the inactivity watch fired).
  bool Run(void (*game)(PlayerEntry&)) {
    try {
      game(player_);
      return true;
    } catch (const DosHaltException&) {
      return false;
    }
  }
  bool Run(void (*reader)()) {
    try {
      reader();
      return true;
    } catch (const DosHaltException&) {
      return false;
    }
  }

  // Plays the golden transcript's round and checks every byte and the
  // balance.
  void CheckGolden(const std::string& name, void (*game)(PlayerEntry&)) {
    Golden g = LoadGolden(name);
    ASSERT_EQ(g.error, "") << name;
    Use(g.rip ? Terminal::kRip : (g.ansi_on ? Terminal::kAnsi : Terminal::kPlain));
    player_.Balance = g.balance;
    DiceValues(g.forced);
    Keys(g.keys);
    ASSERT_TRUE(Run(game)) << name << ": the round did not end with the keys given";
    std::string sent = Take();
    EXPECT_EQ(FirstDifference(sent, g.bytes), "") << name;
    if (g.rip) {
      EXPECT_EQ(RipLineFaults(sent), "") << name;
      // The round's screen has only just started (the reset and the write
      // mode are a backdrop's first commands; no backdrop lies in the
      // folder): every other part of the drawing state the round draws
      // with, it sets itself.
      std::vector<std::string> faults = RipStateFaults("!|*\r\n!|W00\r\n" + sent);
      EXPECT_TRUE(faults.empty()) << name << ": " << RipStateFaultSummary(faults);
    }
    EXPECT_EQ(player_.Balance, g.result) << name;
  }

  // Writes a file into the test's folder.
  void WriteFile(const std::string& name, const std::string& contents) {
    std::ofstream out(folder_ + "/" + name, std::ios::binary);
    out << contents;
  }

  PlayerEntry player_;
  ScratchFolder scratch_;
  std::string folder_;  // the scratch folder's path
};
