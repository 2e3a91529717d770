// The instructions reader: page names, page loading, paging and keys, in
// both forms, over the caller's line.
#include "games/game_fixture.h"
#include "games/games.h"

#include "console/output.h"

namespace {

// A page file of the given lines, "<tag> line 1" up to "<tag> line n",
// with DOS line ends.
std::string PageOf(const std::string& tag, int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += tag + " line " + std::to_string(i) + "\r\n";
  return text;
}

// The page lines shown, in the order they were sent: every "<tag> line n"
// that the output holds, as "tag n".
std::vector<std::string> Shown(const std::string& sent) {
  std::vector<std::string> shown;
  for (size_t at = sent.find(" line "); at != std::string::npos; at = sent.find(" line ", at + 1)) {
    size_t begin = at;
    while (begin > 0 && sent[begin - 1] != '\n' && sent[begin - 1] != 'H') --begin;
    size_t end = at + 6;
    while (end < sent.size() && isdigit(static_cast<unsigned char>(sent[end]))) ++end;
    shown.push_back(sent.substr(begin, at - begin) + " " + sent.substr(at + 6, end - at - 6));
  }
  return shown;
}

// The window's twenty lines from first to first + 19 of a page.
std::vector<std::string> Window(const std::string& tag, int first) {
  std::vector<std::string> lines;
  for (int i = first; i < first + 20; ++i) lines.push_back(tag + " " + std::to_string(i));
  return lines;
}

// Windows one after another.
std::vector<std::string> Windows(std::initializer_list<std::pair<const char*, int>> windows) {
  std::vector<std::string> all;
  for (const auto& w : windows) {
    auto one = Window(w.first, w.second);
    all.insert(all.end(), one.begin(), one.end());
  }
  return all;
}

TEST(InstructionPages, Names) {
  EXPECT_EQ(InstructionPageName(0), "INSL.TXT");
  EXPECT_EQ(InstructionPageName(1), "INS1.TXT");
  EXPECT_EQ(InstructionPageName(12), "INS12.TXT");
}

using InstructionsReader = GameLineTest;

// A page holds 100 lines of at most 80 characters: a longer line keeps its
// first 80 and its rest is skipped, lines past the end are empty, and a
// line feed alone ends a line as well.
TEST_F(InstructionsReader, LoadCutsAndPads) {
  std::string long_line(80, 'a');
  long_line += std::string(20, 'b');
  WriteFile("INSL.TXT", "first\r\n" + long_line + "\r\nthird\nfourth\r\n");
  LoadInstructionPage("INSL.TXT");
  EXPECT_EQ(InstructionPage.Lines[1], "first");
  EXPECT_EQ(InstructionPage.Lines[2], Text(std::string(80, 'a')));
  EXPECT_EQ(InstructionPage.Lines[3], "third");
  EXPECT_EQ(InstructionPage.Lines[4], "fourth");
  for (int i = 5; i <= kPageLines; ++i) EXPECT_TRUE(InstructionPage.Lines[i].empty()) << i;
  // a page of more than 100 lines keeps its first 100
  WriteFile("INS1.TXT", PageOf("one", 130));
  LoadInstructionPage("INS1.TXT");
  EXPECT_EQ(InstructionPage.Lines[100], "one line 100");
}

TEST_F(InstructionsReader, PageFileExists) {
  WriteFile("INS1.TXT", "x\r\n");
  EXPECT_TRUE(PageFileExists("INS1.TXT"));
  EXPECT_TRUE(PageFileExists("ins1.txt")) << "names are found whatever their case";
  EXPECT_FALSE(PageFileExists("INS2.TXT"));
  mkdir((folder_ + "/INS3.TXT").c_str(), 0700);
  EXPECT_FALSE(PageFileExists("INS3.TXT")) << "a folder is no page";
}

// Paging and moving between pages: which windows are drawn, in order.
TEST_F(InstructionsReader, Keys) {
  struct Case {
    const char* name;
    std::vector<const char*> pages;  // files present besides INSL.TXT
    std::string keys;
    std::vector<std::string> windows;
  } cases[] = {
      {"four spaces reach lines 81-100, a fifth changes nothing", {}, "    .Q",
       Windows({{"L", 1}, {"L", 21}, {"L", 41}, {"L", 61}, {"L", 81}, {"L", 81}})},
      {"P on the first page goes back to its top", {}, " Pq",
       Windows({{"L", 1}, {"L", 21}, {"L", 1}})},
      {"N goes to INS1, P back to INSL", {"INS1.TXT"}, "NpQ",
       Windows({{"L", 1}, {"1", 1}, {"L", 1}})},
      {"N on the last page keeps it and its place", {"INS1.TXT", "INS2.TXT", "INS3.TXT"}, "NNN NQ",
       Windows({{"L", 1}, {"1", 1}, {"2", 1}, {"3", 1}, {"3", 21}, {"3", 21}})},
      {"a gap ends the pages", {"INS1.TXT", "INS3.TXT"}, "nNNQ",
       Windows({{"L", 1}, {"1", 1}, {"1", 1}, {"1", 1}})},
      {"P from INS2 to INS1, moving to its top", {"INS1.TXT", "INS2.TXT"}, "N N PQ",
       Windows({{"L", 1}, {"1", 1}, {"1", 21}, {"2", 1}, {"2", 21}, {"1", 1}})},
      {"other keys are dropped without a redraw", {}, "xZ\r1-Q", Windows({{"L", 1}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("INSL.TXT", PageOf("L", 100));
    for (const char* page : c.pages) WriteFile(page, PageOf(std::string(1, page[3]), 100));
    Keys(c.keys);
    ASSERT_TRUE(Run(ReadInstructions));
    std::vector<std::string> shown = Shown(Take());
    EXPECT_EQ(shown.size(), c.windows.size());
    for (size_t i = 0; i < shown.size() && i < c.windows.size(); ++i)
      if (shown[i] != c.windows[i]) {
        ADD_FAILURE() << "line " << i << " of the windows: " << shown[i] << ", expected "
                      << c.windows[i];
        break;
      }
    EXPECT_FALSE(ComCharWaiting()) << "every key was taken";
    for (const char* page : c.pages) unlink((folder_ + "/" + page).c_str());
  }
}

// While the caller reads, the sysop changes the pages: the first page is
// rewritten and the second removed. Pages already read in this visit of
// the reader show as they were read (no file is read again to move between
// them); the next visit reads the files as they are now.
struct PageChange {
  std::string folder;
  bool done = false;
} ChangeOnFirstWait;

void ChangePagesWhileWaiting(uint64_t) {
  if (ChangeOnFirstWait.done) return;
  ChangeOnFirstWait.done = true;
  std::ofstream(ChangeOnFirstWait.folder + "/INSL.TXT", std::ios::binary) << PageOf("X", 100);
  unlink((ChangeOnFirstWait.folder + "/INS1.TXT").c_str());
  MemoryLineFeed(1, "PNPQ", 4);
  UartDeliverPending();
}

TEST_F(InstructionsReader, PagesAreReadOncePerVisit) {
  WriteFile("INSL.TXT", PageOf("L", 100));
  WriteFile("INS1.TXT", PageOf("1", 100));
  ChangeOnFirstWait = {folder_, false};
  ClockSetAdvanceHook(ChangePagesWhileWaiting);
  Keys("N");
  bool returned = Run(ReadInstructions);
  ClockSetAdvanceHook(nullptr);
  ASSERT_TRUE(returned);
  ASSERT_TRUE(ChangeOnFirstWait.done);
  EXPECT_EQ(Shown(Take()), Windows({{"L", 1}, {"1", 1}, {"L", 1}, {"1", 1}, {"L", 1}}));
  // the next visit: the new first page, and no second page to go to
  Keys("NQ");
  ASSERT_TRUE(Run(ReadInstructions));
  EXPECT_EQ(Shown(Take()), Windows({{"X", 1}, {"X", 1}}));
}

// A 100-character line shows its first 80 characters only, and what is
// cut off is not carried to the next line.
TEST_F(InstructionsReader, LongLineShowsItsFirst80) {
  WriteFile("INSL.TXT", std::string(80, 'a') + std::string(20, 'b') + "\r\nnext\r\n");
  Keys("Q");
  ASSERT_TRUE(Run(ReadInstructions));
  std::string sent = Take();
  EXPECT_NE(sent.find("\x1B[1;1H" + std::string(80, 'a') + "\x1B"), std::string::npos);
  EXPECT_EQ(sent.find('b'), std::string::npos);
  EXPECT_NE(sent.find("\x1B[2;1Hnext\x1B"), std::string::npos);
}

// Without INSL.TXT the reader ends the program with the run-time error of
// a missing file.
TEST_F(InstructionsReader, MissingFirstPageIsARunTimeError) {
  Keys("Q");
  int code = -1;
  try {
    ReadInstructions();
  } catch (const DosHaltException& e) {
    code = e.code;
  }
  EXPECT_EQ(code, kDosFileNotFound);
}

// The ANSI window: the screen cleared first, the backdrop, then each row
// blanked and written in white on black.
TEST_F(InstructionsReader, AnsiWindow) {
  WriteFile("INSL.TXT", "Welcome\r\n");
  WriteFile("MINS.ANS", "backdrop\r\n");
  Keys("Q");
  ASSERT_TRUE(Run(ReadInstructions));
  std::string sent = Take();
  EXPECT_EQ(sent.find("\x1B[2J"), 0u);
  size_t backdrop = sent.find("backdrop");
  ASSERT_NE(backdrop, std::string::npos);
  std::string row1 = "\x1B[0;1;37;40m\x1B[1;1H\x1B[K\x1B[0;37;40m\r\n\x1B[0;1;37;40m\x1B[1;1HWelcome";
  EXPECT_NE(sent.find(row1, backdrop), std::string::npos);
  EXPECT_NE(sent.find("\x1B[20;1H\x1B[K"), std::string::npos);
  EXPECT_EQ(sent.find("\x1B[21;1H"), std::string::npos) << "twenty rows only";
}

// The RIP window: reset, the RIP backdrop, the text window erased, and a
// text cursor move before each of the twenty rows.
TEST_F(InstructionsReader, RipWindow) {
  Use(Terminal::kRip);
  WriteFile("INSL.TXT", "Welcome\r\n");
  WriteFile("MINS.RIP", "!|w00002709\r\n");
  WriteFile("MINS.ANS", "wrong backdrop\r\n");
  Keys("Q");
  ASSERT_TRUE(Run(ReadInstructions));
  std::string sent = Take();
  EXPECT_EQ(sent.find("!|*"), 0u);
  EXPECT_NE(sent.find("!|w00002709"), std::string::npos);
  EXPECT_EQ(sent.find("wrong backdrop"), std::string::npos);
  EXPECT_EQ(Count(sent, "!|e"), 1);
  // The page's text in white on black, on a line of its own after the
  // clean command line; the empty rows get no colour at all.
  EXPECT_NE(sent.find("!|g0101\r\n\x1B[0;1;37;40mWelcome\r\n!|g0102\r\n\r\n!|g0103"),
            std::string::npos);
  EXPECT_EQ(RipLineFaults(sent), "");
  EXPECT_EQ(Count(sent, "!|g01"), 20);
  EXPECT_NE(sent.find("!|g010K"), std::string::npos);
}

// With neither RIP nor ANSI the page is not written, but the keys work.
TEST_F(InstructionsReader, PlainTerminalGetsNoText) {
  Use(Terminal::kPlain);
  WriteFile("INSL.TXT", PageOf("L", 100));
  WriteFile("INS1.TXT", PageOf("1", 100));
  Keys("  NQ");
  ASSERT_TRUE(Run(ReadInstructions));
  std::string sent = Take();
  EXPECT_EQ(sent.find(" line "), std::string::npos);
  EXPECT_FALSE(ComCharWaiting());
}

}  // namespace

namespace {

// The folder of the files shipped beside the program.
std::string DataDir() { return GoldenDir() + "../../data/"; }

// The text of a local screen row (the sysop sees what the caller sees).
std::string LocalRow(int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column)
    text += static_cast<char>(VideoMemory[(row - 1) * kScreenColumns * 2 + (column - 1) * 2]);
  return text;
}

// The shipped pages: INSL.TXT and INS1.TXT to INS6.TXT with no gap, each at
// most 100 lines of at most 80 characters (longer ones would be cut).
TEST(ShippedPages, FitThePage) {
  for (int n = 0; n <= 6; ++n) {
    std::string name = InstructionPageName(static_cast<int16_t>(n)).c_str();
    std::ifstream in(DataDir() + name, std::ios::binary);
    ASSERT_TRUE(in) << name;
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
      ++lines;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      EXPECT_LE(line.size(), 80u) << name << " line " << lines;
    }
    EXPECT_LE(lines, kPageLines) << name;
  }
  std::ifstream seventh(DataDir() + "INS7.TXT");
  EXPECT_FALSE(seventh) << "the page list of INSL.TXT names six pages";
}

// The Twenty-One page's outcome table is read from the top, as the game
// judges: two hands over 21 push before a dealer over 21 counts as the
// player's win.
TEST(ShippedPages, TwentyOneOutcomesInTheGamesOrder) {
  ASSERT_EQ(TwentyOneOutcome(23, 22), kOutcomePush);
  ASSERT_EQ(TwentyOneOutcome(18, 22), kOutcomePlayerWins);
  std::ifstream in(DataDir() + "INS6.TXT", std::ios::binary);
  ASSERT_TRUE(in);
  std::string line;
  int number = 0, push_line = 0, dealer_bust_line = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.find("both of you over 21") != std::string::npos && line.find("push") != std::string::npos)
      push_line = number;
    if (line.find("the dealer over 21") != std::string::npos && line.find("you win") != std::string::npos)
      dealer_bust_line = number;
  }
  EXPECT_NE(push_line, 0) << "the page must name the push of two hands over 21";
  EXPECT_NE(dealer_bust_line, 0);
  EXPECT_LT(push_line, dealer_bust_line);
}

// The shipped ANSI backdrop leaves rows 1 to 20 to the page: read through
// the reader as a caller would, the local screen shows the page's first
// twenty lines there and the backdrop below.
TEST_F(InstructionsReader, ShippedBackdropLeavesThePageFree) {
  for (const char* name : {"INSL.TXT", "MINS.ANS", "MINS.RIP"}) {
    std::ifstream in(DataDir() + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    WriteFile(name, bytes.str());
  }
  VideoSetWindow(1, 1, 80, 23);
  Keys("Q");
  ASSERT_TRUE(Run(ReadInstructions));
  Take();
  LoadInstructionPage("INSL.TXT");
  for (int row = 1; row <= 20; ++row) {
    std::string expected = InstructionPage.Lines[row].c_str();
    expected.resize(80, ' ');
    EXPECT_EQ(LocalRow(row), expected) << "row " << row;
  }
  EXPECT_NE(LocalRow(22).find("[Q]uit"), std::string::npos);
}

// The menu leaves a chip's colour in force (green on green here), and the
// reader clears the screen in it. The shipped backdrop still shows its rows
// 21 to 23 on black at the sysop's end, and blanks the caller's rows 24
// and 25 in black, below the door's window.
TEST_F(InstructionsReader, ShippedBackdropPaintsItsRowsOverAChipColour) {
  for (const char* name : {"INSL.TXT", "MINS.ANS"}) {
    std::ifstream in(DataDir() + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    WriteFile(name, bytes.str());
  }
  VideoSetWindow(1, 1, 80, 23);
  DoorSetColor(10, 2);
  Take();
  Keys("Q");
  ASSERT_TRUE(Run(ReadInstructions));
  std::string sent = Take();
  for (int row = 21; row <= 23; ++row)
    for (int column = 1; column <= kScreenColumns; ++column) {
      uint8_t attribute = VideoMemory[(row - 1) * kScreenColumns * 2 + (column - 1) * 2 + 1];
      if ((attribute >> 4) != 0 && (attribute >> 4) != 6) {  // black, or the title's brown
        ADD_FAILURE() << "row " << row << " column " << column << " attribute " << int(attribute);
        return;
      }
    }
  size_t black = sent.find("\x1B[0;37;40m", sent.find("\x1B[2J"));
  ASSERT_NE(black, std::string::npos);
  EXPECT_NE(sent.find("\x1B[24;1H\x1B[K\x1B[25;1H\x1B[K", black), std::string::npos) << sent;
}

}  // namespace
