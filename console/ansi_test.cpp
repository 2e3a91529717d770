// The local ANSI interpreter against the screen model: every kind of
// character and sequence, what it leaves on the window, the cursor and the
// attribute, and sequences split between writes.
#include "console/ansi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/video.h"

namespace {

// Row of the screen model (absolute 1-25), trailing blanks cut.
std::string ScreenRow(int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column)
    text += static_cast<char>(VideoMemory[(row - 1) * 160 + (column - 1) * 2]);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Attribute of one cell (absolute column and row).
uint8_t CellAttribute(int column, int row) { return VideoMemory[(row - 1) * 160 + (column - 1) * 2 + 1]; }

// A screen as start-up leaves it: window rows 1-23, attribute 7, with
// marker texts on the first and last window rows and on both status rows.
void FreshScreen() {
  VideoReset();
  LocalAnsiReset();
  VideoSetWindow(1, 24, 80, 25);
  VideoWriteText("STATUS 24");
  VideoGotoXY(1, 2);
  VideoWriteText("STATUS 25");
  VideoSetWindow(1, 1, 80, 23);
  VideoWriteText("first row");
  VideoGotoXY(1, 23);
  VideoWriteText("last row");
  VideoSetTextAttr(7);
}

// One interpreter case: the cursor and attribute before, the bytes written
// (each piece one LocalWrite), and what the screen shows afterwards.
struct AnsiCase {
  const char* name;
  int column, row;                 // cursor before (window position)
  uint8_t attribute;               // attribute before
  std::vector<std::string> input;  // the pieces written
  int want_column, want_row;
  uint8_t want_attribute;
  std::vector<std::pair<int, std::string>> want_rows;  // absolute row, text
};

const std::vector<AnsiCase>& Cases() {
  static const std::vector<AnsiCase> cases = {
      // Screen clears.
      {"clear 2J", 5, 5, 7, {"\x1b[2J"}, 1, 1, 7, {{1, ""}, {23, ""}, {24, "STATUS 24"}, {25, "STATUS 25"}}},
      {"J without 2", 5, 5, 7, {"\x1b[J", "\x1b[1J", "\x1b[0J"}, 5, 5, 7, {{1, "first row"}, {23, "last row"}}},
      {"form feed clears", 5, 5, 7, {"\f"}, 1, 1, 7, {{1, ""}, {23, ""}, {24, "STATUS 24"}}},
      // Cursor positioning.
      {"row and column", 1, 1, 7, {"\x1b[10;20H"}, 20, 10, 7, {}},
      {"row only", 5, 5, 7, {"\x1b[10H"}, 1, 10, 7, {}},
      {"row and empty column", 5, 5, 7, {"\x1b[10;H"}, 5, 5, 7, {}},
      {"home H", 5, 5, 7, {"\x1b[H"}, 1, 1, 7, {}},
      {"home F", 5, 5, 7, {"\x1b[F"}, 1, 1, 7, {}},
      {"F with parameters", 5, 5, 7, {"\x1b[7;3F"}, 3, 7, 7, {}},
      {"row 24 is outside", 5, 5, 7, {"\x1b[24;1H"}, 5, 5, 7, {}},
      {"column 81 is outside", 5, 5, 7, {"\x1b[2;81H"}, 5, 5, 7, {}},
      {"row 0 is outside", 5, 5, 7, {"\x1b[0;3H"}, 5, 5, 7, {}},
      {"target reduced to 8 bits", 5, 5, 7, {"\x1b[258;3H"}, 3, 2, 7, {}},
      {"number read as 16 bits", 5, 5, 7, {"\x1b[65539;4H"}, 4, 3, 7, {}},
      {"up", 5, 5, 7, {"\x1b[2A"}, 5, 3, 7, {}},
      {"up past the top", 5, 3, 7, {"\x1b[5A"}, 5, 3, 7, {}},
      {"down past the bottom", 5, 3, 7, {"\x1b[30B"}, 5, 3, 7, {}},
      {"down", 5, 3, 7, {"\x1b[20B"}, 5, 23, 7, {}},
      {"right and left", 10, 3, 7, {"\x1b[7C", "\x1b[3D"}, 14, 3, 7, {}},
      {"left past column 1", 3, 3, 7, {"\x1b[3D"}, 3, 3, 7, {}},
      {"zero moves nothing", 5, 5, 7, {"\x1b[0A\x1b[0B\x1b[0C\x1b[0D"}, 5, 5, 7, {}},
      {"single steps", 5, 5, 7, {"\x1b[A\x1b[A\x1b[C\x1b[B\x1b[D\x1b[D"}, 4, 4, 7, {}},
      {"single step at the edge", 1, 1, 7, {"\x1b[A\x1b[D"}, 1, 1, 7, {}},
      {"save and restore", 4, 6, 7, {"\x1b[s", "abc\x1b[10;10H", "\x1b[u"}, 4, 6, 7, {{6, "   abc"}}},
      {"restore before save", 9, 9, 7, {"\x1b[u"}, 1, 1, 7, {}},
      {"save with parameter does nothing", 4, 6, 7, {"\x1b[1s\x1b[2;2H\x1b[u"}, 1, 1, 7, {}},
      // Colour.
      {"yellow on blue", 1, 5, 7, {"\x1b[0;1;33;44m"}, 1, 5, 0x1E, {}},
      {"empty m changes nothing", 1, 5, 0x1E, {"\x1b[m"}, 1, 5, 0x1E, {}},
      {"unknown colour number", 1, 5, 0x1E, {"\x1b[7m", "\x1b[4;22m"}, 1, 5, 0x1E, {}},
      {"reset", 1, 5, 0x9E, {"\x1b[0m"}, 1, 5, 7, {}},
      {"blink and bright add", 1, 5, 0x12, {"\x1b[5m", "\x1b[1m"}, 1, 5, 0x9A, {}},
      {"colours keep bright and blink", 1, 5, 0x88, {"\x1b[31;42m"}, 1, 5, 0xAC, {}},
      {"every foreground", 1, 5, 0x70,
       {"\x1b[30m\x1b[31m\x1b[32m\x1b[33m\x1b[34m\x1b[35m\x1b[36m\x1b[37m"}, 1, 5, 0x77, {}},
      {"empty number counts as 0", 1, 5, 0x1E, {"\x1b[1;;33m"}, 1, 5, 0x06, {}},
      {"trailing semicolon resets", 1, 5, 0x1E, {"\x1b[1;33;m"}, 1, 5, 0x07, {}},
      {"colour of written text", 1, 5, 7, {"\x1b[0;5;1;31;40mX"}, 2, 5, 0x8C, {{5, "X"}}},
      // Sequences that show nothing.
      {"cursor position request", 5, 5, 7, {"\x1b[6n"}, 5, 5, 7, {{5, ""}}},
      {"unknown final swallowed", 5, 5, 7, {"\x1b[12x\x1b[5K\x1b[3;4f"}, 5, 5, 7, {{5, ""}}},
      {"unknown short final dropped", 5, 5, 7, {"\x1b[x"}, 5, 5, 7, {{5, ""}}},
      {"non-digit after bracket ends it", 1, 5, 7, {"\x1b[?25h"}, 4, 5, 7, {{5, "25h"}}},
      {"semicolon first ends it", 1, 5, 7, {"\x1b[;5H"}, 3, 5, 7, {{5, "5H"}}},
      // Clear to end of line.
      {"clear to end of line", 4, 1, 0x1F, {"\x1b[K"}, 4, 1, 0x1F, {{1, "fir"}}},
      // ESC not followed by "[".
      {"ESC x", 1, 5, 7, {"\x1bx"}, 3, 5, 7, {{5, "\x1bx"}}},
      {"ESC ESC then sequence", 1, 5, 7, {"\x1b\x1b[1mA"}, 3, 5, 0x0F, {{5, "\x1b" "A"}}},
      {"ESC then a control shows only ESC", 6, 5, 7, {"\x1b\r"}, 1, 5, 7, {{5, "     \x1b"}}},
      {"ESC then tab shows its glyph", 1, 5, 7, {"\x1b\t"}, 3, 5, 7, {{5, "\x1b\t"}}},
      // Plain characters.
      {"zero ignored", 1, 5, 7, {std::string("a\0b", 3)}, 3, 5, 7, {{5, "ab"}}},
      {"backspace at column 1", 1, 1, 7, {"\b"}, 1, 1, 7, {{1, "first row"}}},
      {"backspace blanks", 10, 1, 7, {"\b"}, 9, 1, 7, {{1, "first ro"}}},
      {"delete blanks", 3, 1, 7, {"\x7f"}, 2, 1, 7, {{1, "f rst row"}}},
      {"tab from 1", 1, 5, 7, {"\tx"}, 10, 5, 7, {{5, "        x"}}},
      {"tab from 8", 8, 5, 7, {"\t"}, 9, 5, 7, {}},
      {"tab from 9", 9, 5, 7, {"\t"}, 17, 5, 7, {}},
      {"tab from 73", 73, 5, 7, {"\t"}, 1, 6, 7, {}},
      {"carriage return and line feed", 5, 5, 7, {"ab\r\ncd"}, 3, 6, 7, {{5, "    ab"}, {6, "cd"}}},
      {"bare line feed keeps the column", 5, 5, 7, {"\n"}, 5, 6, 7, {}},
      {"glyph of a control", 1, 5, 7, {"\x01\x1a"}, 3, 5, 7, {{5, "\x01\x1a"}}},
      {"wrap at column 80", 79, 5, 7, {"abc"}, 2, 6, 7, {{5, std::string(78, ' ') + "ab"}, {6, "c"}}},
      {"scroll keeps the status rows", 1, 23, 0x40, {"\r\nnew"}, 4, 23, 0x40,
       {{22, "last row"}, {23, "new"}, {24, "STATUS 24"}, {25, "STATUS 25"}}},
      {"tab at the bottom scrolls", 75, 23, 7, {"\t"}, 1, 23, 7, {{22, "last row"}, {23, ""}}},
      // Split between writes.
      {"split sequence", 1, 1, 7, {"\x1b", "[1", "0;2", "0H"}, 20, 10, 7, {}},
      {"split colour", 1, 1, 7, {"\x1b[0;1", ";33;44", "m"}, 1, 1, 0x1E, {}},
      {"split after ESC", 1, 5, 7, {"\x1b", "x"}, 3, 5, 7, {{5, "\x1bx"}}},
  };
  return cases;
}

TEST(LocalAnsi, InterpreterCases) {
  for (const AnsiCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    FreshScreen();
    VideoGotoXY(c.column, c.row);
    VideoSetTextAttr(c.attribute);
    for (const std::string& piece : c.input) LocalWrite(Text(piece.data(), piece.size()));
    EXPECT_EQ(VideoWhereX(), c.want_column);
    EXPECT_EQ(VideoWhereY(), c.want_row);
    EXPECT_EQ(VideoTextAttr(), c.want_attribute);
    for (const auto& [row, text] : c.want_rows) EXPECT_EQ(ScreenRow(row), text) << "row " << row;
    EXPECT_TRUE(LocalAnsi.PendingSequence.empty());
  }
}

// A clear fills the window in the attribute in force; the new row of a
// scroll takes the current attribute, and nothing touches rows 24 and 25.
TEST(LocalAnsi, ClearAndScrollUseTheCurrentAttribute) {
  FreshScreen();
  LocalWrite("\x1b[0;37;44m\x1b[2J");
  EXPECT_EQ(CellAttribute(1, 1), 0x17);
  EXPECT_EQ(CellAttribute(80, 23), 0x17);
  EXPECT_EQ(CellAttribute(1, 24), 7);
  LocalWrite("\x1b[23;1H\x1b[0;30;41m\r\n");
  EXPECT_EQ(CellAttribute(40, 23), 0x40);
  EXPECT_EQ(CellAttribute(40, 22), 0x17);
  EXPECT_EQ(ScreenRow(24), "STATUS 24");
}

// An open sequence survives between writes, and one longer than the text
// limit is cut but still ends at its final character.
TEST(LocalAnsi, PendingSequenceState) {
  FreshScreen();
  LocalWrite("\x1b[12;3");
  EXPECT_EQ(LocalAnsi.PendingSequence, "\x1b[12;3");
  LocalPutChar('4');
  LocalPutChar('H');
  EXPECT_TRUE(LocalAnsi.PendingSequence.empty());
  EXPECT_EQ(VideoWhereX(), 34);
  EXPECT_EQ(VideoWhereY(), 12);

  std::string very_long = "\x1b[1";
  for (int i = 0; i < 200; ++i) very_long += ";1";
  LocalWrite(Text(very_long.data(), very_long.size()));
  LocalWrite(Text(very_long.data() + 200, very_long.size() - 200));
  EXPECT_EQ(LocalAnsi.PendingSequence.size(), Text::kMax);
  LocalWrite("m");
  EXPECT_TRUE(LocalAnsi.PendingSequence.empty());
  EXPECT_EQ(VideoTextAttr(), 0x0F);
  EXPECT_EQ(ScreenRow(12), "");
}

// A bell sounds the beep and leaves the screen and the cursor alone, also
// right after an ESC (which is shown first).
TEST(LocalAnsi, BellBeeps) {
  FreshScreen();
  VideoGotoXY(5, 5);
  int beeps = ClockBeepCount();
  LocalWrite("\a");
  EXPECT_EQ(ClockBeepCount(), beeps + 1);
  EXPECT_EQ(VideoWhereX(), 5);
  EXPECT_EQ(ScreenRow(5), "");
  LocalWrite("\x1b\a");
  EXPECT_EQ(ClockBeepCount(), beeps + 2);
  EXPECT_EQ(ScreenRow(5), "    \x1b");
}

// What the interpreter leaves behind: the whole screen, cursor, attribute,
// saved cursor, state and open sequence with its numbers read so far.
struct InterpreterResult {
  std::vector<uint8_t> screen;
  int column, row;
  uint8_t attribute;
  int saved_column, saved_row;
  AnsiState state;
  std::string pending;
  std::vector<uint32_t> numbers;  // of an open sequence's parameters, the one being read last
  bool operator==(const InterpreterResult&) const = default;
};

InterpreterResult Result() {
  const AnsiParameters& parameters = LocalAnsi.Parameters;
  std::vector<uint32_t> numbers;
  if (LocalAnsi.State != AnsiState::kPlain) {
    numbers.assign(parameters.Number, parameters.Number + parameters.Count);
    numbers.push_back(parameters.Current);
  }
  return {std::vector<uint8_t>(VideoMemory, VideoMemory + kVideoBytes),
          VideoWhereX(),
          VideoWhereY(),
          VideoTextAttr(),
          LocalAnsi.SavedCursorColumn,
          LocalAnsi.SavedCursorRow,
          LocalAnsi.State,
          std::string(LocalAnsi.PendingSequence.view()),
          numbers};
}

// A write of many bytes at once (where runs of text and whole sequences are
// taken in one step) leaves what the same bytes one at a time leave: every
// case above joined into one write, sequences at and past the kept length
// in one write, and a write that ends inside a sequence.
TEST(LocalAnsi, OneWriteActsAsCharacterByCharacter) {
  std::vector<std::string> inputs;
  for (const AnsiCase& c : Cases()) {
    std::string joined;
    for (const std::string& piece : c.input) joined += piece;
    inputs.push_back(joined);
  }
  for (int parameters : {251, 252, 253, 254, 260}) {
    std::string colour = "\x1b[" + std::string(parameters - 2, '1') + ";5m";
    inputs.push_back("ab" + colour + "cd\x1b[3;7Hx");
  }
  inputs.push_back("\x1b[5;5Hab\x1b[s\x1b[10;1Hcd\x1b[u\x1b[2Cef\x1b[1;3");
  inputs.push_back("\x1b[0;1;33;41m\xc9\xcd\xcd\xbb\x1b[0;30;47mO O\x1b[K\x1b[2J\x1b[Hz");
  // A control character or DEL at every place of a long run of shown
  // characters (those above 127 among them), where runs are scanned many
  // bytes at a time.
  for (int at = 0; at < 40; ++at) {
    for (char control : {'\x7f', '\x1f', '\x00', '\x08', '\t', '\r', '\n', '\x1b'}) {
      std::string run(40, ' ');
      for (int i = 0; i < 40; ++i) run[i] = static_cast<char>(i % 2 ? 0x80 + i * 3 : ' ' + i);
      run[at] = control;
      inputs.push_back(run + "tail");
    }
  }
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    FreshScreen();
    LocalAnsiReset();
    VideoGotoXY(70, 20);
    for (char c : input) LocalPutChar(static_cast<uint8_t>(c));
    InterpreterResult one_by_one = Result();
    FreshScreen();
    LocalAnsiReset();
    VideoGotoXY(70, 20);
    LocalWriteBytes(reinterpret_cast<const uint8_t*>(input.data()), static_cast<int>(input.size()));
    EXPECT_TRUE(Result() == one_by_one);
  }
}

// Writes in pieces leave, after every piece, what the same bytes one at a
// time leave, whether a piece holds whole sequences, ends inside one or
// finishes one opened by an earlier piece: random screens of colour
// sequences with and without a reset, other sequences, text, controls,
// stray ESC and "[", numbers that wrap and parameter runs past the kept
// length, cut into random pieces, some rounds started inside a sequence.
TEST(LocalAnsi, WritesInPiecesActAsCharacterByCharacter) {
  const std::vector<std::string> pieces = {
      "\x1b[0;1;33;41m", "\x1b[0;30;47m", "\x1b[1m", "\x1b[5;44m", "\x1b[37m", "\x1b[0m", "\x1b[m",
      "\x1b[;1m", "\x1b[1;;32m", "\x1b[65536;1m", "\x1b[2J", "\x1b[3;5H", "\x1b[K", "\x1b[s", "\x1b[u",
      "\x1b[2A", "\x1b", "[", ";", "m", "0", "4", "1", "3", "text ", "\xc9\xcd", "\r\n", "\b", "\t", "\x0c",
      "\x1b\x1b[", "\x1b[1;3", std::string(300, '1')};
  std::mt19937 random(1977);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  for (int round = 0; round < 4000; ++round) {
    // Some rounds start inside a sequence the interpreter already holds.
    std::string before = round % 3 == 0 ? pieces[pick(pieces.size())] : "";
    std::vector<std::string> writes;
    std::string input;
    for (size_t n = 1 + pick(24); n > 0; --n) input += pieces[pick(pieces.size())];
    for (size_t at = 0; at < input.size();) {
      size_t n = std::min(input.size() - at, 1 + pick(40));
      writes.push_back(input.substr(at, n));
      at += n;
    }
    uint8_t attribute = static_cast<uint8_t>(random());
    auto run = [&](bool whole) {
      FreshScreen();
      VideoSetTextAttr(attribute);
      std::vector<InterpreterResult> after;
      for (const std::string& write : writes) {
        if (whole) {
          LocalWriteBytes(reinterpret_cast<const uint8_t*>(write.data()), static_cast<int>(write.size()));
        } else {
          for (char c : write) LocalPutChar(static_cast<uint8_t>(c));
        }
        after.push_back(Result());
      }
      return after;
    };
    writes.insert(writes.begin(), before);
    SCOPED_TRACE(before + "|" + input);
    std::vector<InterpreterResult> whole = run(true), one_by_one = run(false);
    for (size_t i = 0; i < writes.size(); ++i) ASSERT_TRUE(whole[i] == one_by_one[i]) << "after write " << i;
  }
}

TEST(LocalAnsi, TakeNumberAndIsDigitChar) {
  struct {
    const char* text;
    uint16_t value;
    const char* rest;
  } cases[] = {
      {"123abc", 123, "abc"}, {"abc", 0, "abc"}, {"", 0, ""},        {"007;5", 7, ";5"},
      {"65535", 65535, ""},   {"65537x", 1, "x"}, {";12", 0, ";12"}, {"9", 9, ""},
  };
  for (const auto& c : cases) {
    Text text = c.text;
    EXPECT_EQ(TakeNumber(text), c.value) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
  for (int c = 0; c < 256; ++c) EXPECT_EQ(IsDigitChar(static_cast<uint8_t>(c)), c >= '0' && c <= '9') << c;
}

}  // namespace
