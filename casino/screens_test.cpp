// The casino's prepared screens in data/ and the closing screens' bytes:
// the ANSI files played on the door's own local screen leave free the
// places the table pieces use and never scroll the window; the RIP files
// are decoded back and checked the same way; the farewell and bankruptcy
// send exactly their RIP and ANSI lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "casino/flow.h"
#include "casino/opening.h"
#include "console/showfile.h"
#include "table/table_test_fixture.h"
#include "tests/rip_state.h"
#include "tests/scratch_folder.h"
#include "tests/source_file.h"

namespace {

// A place on the ANSI table: columns and rows, inclusive.
struct CellBox {
  const char* what;
  int left, top, right, bottom;
};

// The places the table pieces draw in, which the backdrop leaves blank.
constexpr CellBox kTablePlaces[] = {
    {"croupier", 8, 2, 12, 5},
    {"message area", 30, 3, 62, 5},
    {"thousands chips", 75, 1, 75, 21},
    {"hundreds chips", 76, 1, 76, 21},
    {"dice rows", 5, 10, 55, 17},
    {"DEALER label", 4, 9, 9, 9},
    {"PLAYER label", 4, 14, 9, 14},
};

class ScreenFilesTest : public TableLineTest {
 protected:
  // Plays a data file on the local screen of a local visit, from a clear
  // window, as the door sends it.
  void Show(const std::string& name) {
    char folder[] = "/tmp/casino-screens-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    {
      std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
      out << DataFile(name);
    }
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(folder), 0);
    DoorSession.BaudRate = 0;
    VideoReset();
    VideoSetWindow(1, 1, 80, 23);
    DoorShowFile(name.c_str(), false);
    ASSERT_EQ(chdir(here), 0);
    std::string command = std::string("rm -rf '") + folder + "'";
    std::system(command.c_str());
  }
  static uint8_t Char(int column, int row) { return VideoMemory[(row - 1) * 160 + (column - 1) * 2]; }
  static uint8_t Attr(int column, int row) { return VideoMemory[(row - 1) * 160 + (column - 1) * 2 + 1]; }
  static std::string Row(int row) {
    std::string text;
    for (int column = 1; column <= 80; ++column) text += static_cast<char>(Char(column, row));
    return text;
  }
  static std::string Screen() {
    std::string all;
    for (int row = 1; row <= 23; ++row) all += Row(row) + "\n";
    return all;
  }
};

// Every ANSI screen stays within 79 columns (column 80 would wrap the
// door's window) and never scrolls it: its last row of art stays on row 22.
TEST_F(ScreenFilesTest, AnsiScreensFitTheWindow) {
  for (const char* name : {"DRUVO1.ANS", "DRUVO2.ANS", "QX02.ANS"}) {
    std::string file = DataFile(name);
    ASSERT_FALSE(file.empty()) << name;
    Show(name);
    for (int row = 1; row <= 23; ++row) EXPECT_EQ(Char(80, row), ' ') << name << " row " << row;
    EXPECT_EQ(Row(23), std::string(80, ' ')) << name;
    EXPECT_LE(VideoWhereY(), 23) << name;
  }
}

// The table backdrop leaves the pieces' places blank; the message area is
// the brown cloth the messages are written on; nothing scrolled.
TEST_F(ScreenFilesTest, TableBackdropLeavesThePlacesFree) {
  Show("DRUVO2.ANS");
  for (const CellBox& box : kTablePlaces)
    for (int row = box.top; row <= box.bottom; ++row)
      for (int column = box.left; column <= box.right; ++column)
        EXPECT_EQ(Char(column, row), ' ') << box.what << " at " << column << "," << row << "\n"
                                          << Screen();
  for (int row = 3; row <= 5; ++row)
    for (int column = 30; column <= 62; ++column)
      EXPECT_EQ(Attr(column, row) >> 4, 6) << column << "," << row;
  EXPECT_EQ(Row(22).substr(73, 4), "BANK") << Screen();
  EXPECT_NE(Row(1).find('\xDC'), std::string::npos) << Screen();  // the top rail
}

// The menu shows the eight choices with their keys and leaves the chip
// columns blank; the casino-full screen says so and asks for the space bar.
TEST_F(ScreenFilesTest, MenuAndFullScreens) {
  Show("DRUVO1.ANS");
  std::string screen = Screen();
  for (const char* choice : {"[B]andit", "[C]raps", "[H]ighroller", "[I]nstructions",
                             "[S]tud Poker", "[L]eave", "[R]oulette", "[T]wenty-One"})
    EXPECT_NE(screen.find(choice), std::string::npos) << choice << "\n" << screen;
  for (int row = 1; row <= 21; ++row) {
    EXPECT_EQ(Char(75, row), ' ') << row;
    EXPECT_EQ(Char(76, row), ' ') << row;
  }
  Show("QX02.ANS");
  screen = Screen();
  EXPECT_NE(screen.find("casino is full"), std::string::npos) << screen;
  EXPECT_NE(screen.find("no free place"), std::string::npos) << screen;
  EXPECT_NE(screen.find("SPACE BAR"), std::string::npos) << screen;
}

// One decoded RIP drawing command.
struct RipShape {
  std::string op;  // "B" bar, "o" oval, "R" rectangle, "L" line, "@" text, "1U" button
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int fill = 0;    // the fill colour in force (bars and ovals)
  int font = 0, size = 1;  // the font style in force (texts and buttons)
  std::string text;
};

// A text argument as the terminal shows it: each backslash gone from
// before the character it escapes.
std::string TextShown(const std::string& argument) {
  std::string out;
  for (size_t i = 0; i < argument.size(); ++i) {
    if (argument[i] == '\\' && i + 1 < argument.size()) ++i;
    out += argument[i];
  }
  return out;
}

int MegaValue(const std::string& s) {
  int v = 0;
  for (char c : s) v = v * 36 + (c <= '9' ? c - '0' : c - 'A' + 10);
  return v;
}

// The drawing commands of a RIP file, with their boxes; a text's box is
// estimated from its font and size.
std::vector<RipShape> DecodeRip(const std::string& file, std::string* error) {
  std::vector<RipShape> shapes;
  int fill = 15, font = 0, direction = 0, size = 1, button_width = 100;
  std::istringstream lines(file);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("!|", 0) != 0) {
      *error += "not a RIP line: " + line + "\n";
      continue;
    }
    size_t at = 1;
    while (at < line.size() && line[at] == '|') {
      size_t end = line.find('|', at + 1);
      if (line.compare(at + 1, 2, "1U") == 0 || line[at + 1] == '@')
        end = line.find("|#", at);  // a text runs to its end mark
      std::string cmd = line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
      at = end == std::string::npos ? line.size() : end;
      if (cmd.empty() || cmd == "*" || cmd == "e" || cmd == "E" || cmd == "#") continue;
      auto n = [&](int i) { return MegaValue(cmd.substr(1 + 2 * i, 2)); };
      RipShape s;
      s.op = cmd.substr(0, 1);
      s.font = font, s.size = size;
      if (s.op == "c" || s.op == "=" || s.op == "W" || s.op == "w") continue;
      if (s.op == "S") {
        fill = n(1);
      } else if (s.op == "Y") {
        font = n(0), direction = n(1), size = n(2);
      } else if (s.op == "B" || s.op == "L") {
        s.x0 = n(0), s.y0 = n(1), s.x1 = n(2), s.y1 = n(3), s.fill = fill;
        shapes.push_back(s);
      } else if (s.op == "R") {  // an outline: its four sides
        const int x0 = n(0), y0 = n(1), x1 = n(2), y1 = n(3);
        const int sides[4][4] = {{x0, y0, x1, y0}, {x0, y1, x1, y1}, {x0, y0, x0, y1}, {x1, y0, x1, y1}};
        for (const auto& side : sides) {
          s.x0 = side[0], s.y0 = side[1], s.x1 = side[2], s.y1 = side[3];
          shapes.push_back(s);
        }
      } else if (s.op == "o") {
        s.x0 = n(0) - n(2), s.x1 = n(0) + n(2), s.y0 = n(1) - n(3), s.y1 = n(1) + n(3);
        s.fill = fill;
        shapes.push_back(s);
      } else if (s.op == "@") {
        s.x0 = n(0), s.y0 = n(1), s.text = TextShown(cmd.substr(5));
        int w = font == 0 ? 8 * size : font == 1 ? 5 * size + 2 : 2 * size + 1;
        int h = font == 2 ? 3 * size : 8 * size;
        int len = static_cast<int>(s.text.size());
        if (direction == 0) {
          s.x1 = s.x0 + w * len, s.y1 = s.y0 + h;
        } else {
          s.x1 = s.x0 + h, s.y1 = s.y0, s.y0 = s.y0 - w * len;
        }
        shapes.push_back(s);
      } else if (cmd.rfind("1B", 0) == 0) {
        button_width = MegaValue(cmd.substr(2, 2));
      } else if (cmd.rfind("1U", 0) == 0) {
        s.op = "1U";
        s.x0 = MegaValue(cmd.substr(2, 2)), s.y0 = MegaValue(cmd.substr(4, 2));
        s.x1 = s.x0 + button_width, s.y1 = s.y0 + 20;
        // The text: the label, "<>" and the character the button sends.
        size_t a = cmd.find("<>");
        if (a == std::string::npos || cmd.find("<>", a + 2) == std::string::npos)
          *error += "bad button: " + cmd + "\n";
        else
          s.text = TextShown(cmd.substr(a + 2));
        shapes.push_back(s);
      } else {
        *error += "unknown command: " + cmd + "\n";
      }
    }
  }
  return shapes;
}

bool Overlaps(const RipShape& s, int x0, int y0, int x1, int y1) {
  return s.x0 <= x1 && x0 <= s.x1 && s.y0 <= y1 && y0 <= s.y1;
}

// The RIP table: only plain backgrounds (bars) lie under the croupier, the
// message area, the chips and the dice; the message area's own cloth is
// brown and the chips' column is dark.
TEST_F(ScreenFilesTest, RipTableLeavesThePlacesFree) {
  std::string error;
  std::vector<RipShape> shapes = DecodeRip(DataFile("DRUVO2.RIP"), &error);
  EXPECT_EQ(error, "");
  ASSERT_FALSE(shapes.empty());
  struct Place {
    const char* what;
    int x0, y0, x1, y1;
  };
  const Place places[] = {
      {"croupier", 28, 10, 72, 82},     {"message area", 165, 25, 600, 94},
      {"chips", 566, 0, 584, 349},      {"dice", 40, 130, 440, 295},
  };
  for (const RipShape& s : shapes) {
    if (s.op == "B") continue;
    for (const Place& p : places)
      EXPECT_FALSE(Overlaps(s, p.x0, p.y0, p.x1, p.y1))
          << s.op << " (" << s.x0 << "," << s.y0 << ")-(" << s.x1 << "," << s.y1 << ") " << s.text
          << " over the " << p.what;
  }
  // The last bar over the message area is its brown cloth; over the chips
  // the last one is black.
  int message_fill = -1, chips_fill = -1;
  for (const RipShape& s : shapes) {
    if (s.op != "B") continue;
    if (s.x0 <= 165 && s.y0 <= 25 && s.x1 >= 600 && s.y1 >= 94) message_fill = s.fill;
    if (s.x0 <= 566 && s.y0 <= 110 && s.x1 >= 584 && s.y1 >= 340) chips_fill = s.fill;
  }
  EXPECT_EQ(message_fill, 6);
  EXPECT_EQ(chips_fill, 0);
}

// The RIP menu's buttons send the eight menu keys, clear of the chips; the
// casino-full screen's button sends the space bar.
TEST_F(ScreenFilesTest, RipMenuButtonsSendTheKeys) {
  std::string error;
  std::string sends;
  for (const RipShape& s : DecodeRip(DataFile("DRUVO1.RIP"), &error)) {
    if (s.op != "B" && s.op != "1U") {
      EXPECT_FALSE(Overlaps(s, 566, 0, 584, 349)) << s.op << " " << s.text;
    }
    if (s.op != "1U") continue;
    EXPECT_FALSE(Overlaps(s, 560, 0, 590, 349)) << s.text;
    size_t mark = s.text.find("<>");
    ASSERT_NE(mark, std::string::npos) << s.text;
    sends += s.text.substr(mark + 2, 1);
  }
  EXPECT_EQ(error, "");
  EXPECT_EQ(sends, "BCHISRTL");
  sends.clear();
  for (const RipShape& s : DecodeRip(DataFile("QX02.RIP"), &error))
    if (s.op == "1U") sends += s.text.substr(s.text.find("<>") + 2, 1);
  EXPECT_EQ(error, "");
  EXPECT_EQ(sends, " ");
}

// A text's width in the default bitmap font, the one font whose letters
// are 8 pixels wide (times the size) in every RIP terminal; -1 in another.
int BitmapWidth(const RipShape& s, const std::string& text) {
  return s.font == 0 ? 8 * s.size * static_cast<int>(text.size()) : -1;
}

// The RIP menu's eight labels are all drawn in one font, the bitmap font,
// and each fits inside its button's chiselled edge (about 4 pixels in).
TEST_F(ScreenFilesTest, RipMenuLabelsShareOneFontAndFitTheirButtons) {
  std::string error;
  int buttons = 0;
  for (const RipShape& s : DecodeRip(DataFile("DRUVO1.RIP"), &error)) {
    if (s.op != "1U") continue;
    ++buttons;
    std::string label = s.text.substr(0, s.text.find("<>"));
    EXPECT_EQ(s.font, 0) << label;
    EXPECT_EQ(s.size, 1) << label;
    EXPECT_LE(BitmapWidth(s, label), s.x1 - s.x0 - 8) << label;
  }
  EXPECT_EQ(error, "");
  EXPECT_EQ(buttons, 8);
}

// The casino-full notice: every text and the button stand centred on the
// red board (x 100 to 540), in the bitmap font whose widths are known.
TEST_F(ScreenFilesTest, RipFullScreenIsCentredOnItsBoard) {
  std::string error;
  std::vector<RipShape> shapes = DecodeRip(DataFile("QX02.RIP"), &error);
  EXPECT_EQ(error, "");
  int centred = 0;
  for (const RipShape& s : shapes) {
    if (s.op != "@" && s.op != "1U") continue;
    int width = s.op == "1U" ? s.x1 - s.x0 : BitmapWidth(s, s.text);
    ASSERT_GT(width, 0) << s.text << ": not in the bitmap font";
    EXPECT_NEAR(s.x0 + width / 2.0, 320.5, 1.0) << s.text;
    ++centred;
  }
  EXPECT_EQ(centred, 7);
}

// Every RIP screen sets each part of the drawing state it draws with
// before it draws (the terminal keeps them from the screen before, a grin's
// thick line or another program's screen), and its texts carry "!" behind
// a backslash, as the casino-full notice's first words show.
TEST_F(ScreenFilesTest, RipScreensSetTheirOwnDrawingState) {
  for (const char* name : {"DRUVO1.RIP", "DRUVO2.RIP", "QX02.RIP", "MINS.RIP"}) {
    std::string file = DataFile(name);
    ASSERT_FALSE(file.empty()) << name;
    RipStateModel model;
    model.Stream(file);
    EXPECT_EQ(model.screens(), 1) << name;
    EXPECT_GT(model.drawings(), 5) << name;
    EXPECT_TRUE(model.faults().empty()) << name << ": " << RipStateFaultSummary(model.faults());
  }
  EXPECT_NE(DataFile("QX02.RIP").find("!|@343KSorry, the casino is full\\!|#\r\n"), std::string::npos);
}

// What a caller must read on a RIP screen, every text and button, stays
// above y 336: some RIP terminals keep a status line over the bottom 14
// pixels of the 640 x 350 screen.
TEST_F(ScreenFilesTest, RipWordsStayAboveTheBottomFourteenPixels) {
  for (const char* name : {"DRUVO1.RIP", "DRUVO2.RIP", "QX02.RIP", "MINS.RIP"}) {
    std::string error;
    int words = 0;
    for (const RipShape& s : DecodeRip(DataFile(name), &error)) {
      if (s.op != "@" && s.op != "1U") continue;
      ++words;
      EXPECT_LT(s.y1 + (s.op == "1U" ? 3 : 0), 336) << name << ": " << s.text;  // a button's bevel is 3
    }
    EXPECT_EQ(error, "") << name;
    EXPECT_GT(words, 0) << name;
  }
}

// The table's booth: each level edge of the red stripe and the message
// board's frames is one unbroken piece, and the board stays within the
// width of the table's rail below it.
TEST_F(ScreenFilesTest, RipTableFramesAreUnbrokenAndWithinTheTable) {
  std::string error;
  std::vector<RipShape> shapes = DecodeRip(DataFile("DRUVO2.RIP"), &error);
  EXPECT_EQ(error, "");
  std::map<int, int> pieces_at;  // level edges in the booth, by their y
  int board_x0 = 640, board_x1 = -1, rail_x0 = -1, rail_x1 = -1;
  for (const RipShape& s : shapes) {
    if (s.op == "B" && s.y0 == 110 && s.fill == 6) rail_x0 = s.x0, rail_x1 = s.x1;
    if (s.y1 > 104 || (s.op != "B" && s.op != "L")) continue;
    if (s.y1 - s.y0 <= 2 && s.x1 - s.x0 > 100) ++pieces_at[s.y0];
    if (s.x0 >= 150) board_x0 = std::min(board_x0, s.x0), board_x1 = std::max(board_x1, s.x1);
  }
  ASSERT_FALSE(pieces_at.empty());
  for (const auto& [y, pieces] : pieces_at) EXPECT_EQ(pieces, 1) << "the level edge at y " << y;
  EXPECT_GE(board_x0, rail_x0);
  EXPECT_LE(board_x1, rail_x1);
}

// The closing screens over the caller's line, in a folder with no display
// files, so that only the pieces' own lines go out.
class ClosingTest : public TableLineTest {
 protected:
  void SetUp() override {
    TableLineTest::SetUp();
    ASSERT_TRUE(folder_.Enter("casino-closing"));
  }
  void TearDown() override {
    ASSERT_TRUE(folder_.Leave());
    TableLineTest::TearDown();
  }
  // The visit after the opening screen, with the caller's keys.
  void Visit(const std::string& keys) {
    CallerTypes(keys);
    try {
      CasinoVisitBody();
    } catch (const DosHaltException&) {
      ADD_FAILURE() << "the visit did not end by itself";
    }
  }
  ScratchFolder folder_;
};

// The RIP farewell: the words (their "!" escaped), the wide button style,
// the "Bye!" button in the label font of the games' buttons (not the
// words' big one), and after the last key the windows reset.
TEST_F(ClosingTest, RipFarewell) {
  Rip();
  Visit("Lx");
  std::string lines = RipLines(Sent());
  const std::string farewell =
      "!|c0F\n!|Y02000600\n!|@4V1YThank you for playing\\!|#\n"
      "!|1B2S0K0207QI030F000E080600020E01000000\n"
      "!|Y02000400\n"
      "!|1UCI1Y00001A00<>Bye\\!<>.|#\n"
      "!|*\n";
  ASSERT_GE(lines.size(), farewell.size());
  EXPECT_EQ(lines.substr(lines.size() - farewell.size()), farewell) << Printable(lines);
}

// The RIP bankruptcy: the words (their "!" escaped), the alarm and the
// "DRAT!" button in the style and label font of the games' buttons, set
// here rather than left from the game's screen; then the farewell.
TEST_F(ClosingTest, RipBankruptcy) {
  Rip();
  MenuChoices[1].Run = [](PlayerEntry& player) { player.Balance = 0; };
  Visit("Ckx");
  std::string lines = RipLines(Sent());
  const std::string bankrupt =
      "!|c0F\n!|Y02000600\n!|@4V1YYou are bankrupt\\!|#\n!|1\x1B" "0000$ALARM$|#\n"
      "!|1B2S0K0207QI030F000E080600020E01000000\n!|Y02000400\n"
      "!|1UCI1Y00001A00<>DRAT\\!<>.|#\n";
  size_t at = lines.find(bankrupt);
  ASSERT_NE(at, std::string::npos) << Printable(lines);
  EXPECT_LT(at, lines.find("Thank you for playing"));
  EXPECT_EQ(lines.substr(lines.size() - 4), "!|*\n");
}

// The ANSI farewell: the words and "Press any key..." in the message area,
// and no reset line after the last key.
TEST_F(ClosingTest, AnsiFarewell) {
  Ansi();
  Visit("Lx");
  std::string sent = Sent();
  std::string tail;
  {
    ConsoleBytes e;
    e.C(15, 6).G(30, 4).L("Thank you for playing!").C(15, 6).G(30, 5).L("Press any key...");
    tail = e.bytes;
  }
  ASSERT_GE(sent.size(), tail.size());
  EXPECT_EQ(Printable(sent.substr(sent.size() - tail.size())), Printable(tail));
}

}  // namespace
