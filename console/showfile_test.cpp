// Display files: how a file is cut into lines, Ctrl-Z, long lines, and the
// pause prompt every 24 lines with its three answers.
#include "console/showfile.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/console_test_fixture.h"
#include "console/output.h"
#include "tests/rip_lines.h"
#include "tests/source_file.h"

namespace {

const std::string kPrompt = "<S>top, <N>onstop, <ENTER> to continue";

// The pause prompt as it leaves without ANSI, and its erasing.
std::string Erase() {
  std::string erase;
  for (int i = 0; i < 38; ++i) erase += "\b \b";
  return erase;
}

// Lines "L<first>" .. "L<last>", each with its line end as sent.
std::string LinesSent(int first, int last) {
  std::string out;
  for (int i = first; i <= last; ++i) out += "L" + std::to_string(i) + "\r\n";
  return out;
}

// A file of lines "L1" .. "L<count>", CR LF after each.
std::string NumberedFile(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "L" + std::to_string(i) + "\r\n";
  return text;
}

class ShowFile : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    char name[] = "/tmp/casino-showfile-XXXXXX";
    folder_ = mkdtemp(name);
    DoorSession.AnsiOn = false;  // plain bytes unless a test wants colour
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    ConsoleTest::TearDown();
  }
  // Writes the file and returns its name for DoorShowFile.
  Text File(const std::string& contents) {
    std::string path = folder_ + "/SHOW.ANS";
    std::ofstream(path, std::ios::binary) << contents;
    return Text(path);
  }
  std::string folder_;
};

TEST_F(ShowFile, LinesAsTheyAreCut) {
  struct {
    const char* name;
    std::string contents;
    std::string sent;
  } cases[] = {
      {"empty file: one empty line", "", "\r\n"},
      {"last line without line end", "one\r\ntwo", "one\r\ntwo\r\n"},
      {"line end at the end adds no line", "one\r\n", "one\r\n"},
      {"empty line at the end", "one\r\n\r\n", "one\r\n\r\n"},
      {"bare CR ends a line", "a\rb\r", "a\r\nb\r\n"},
      {"bare LF is part of the line", "a\nb\r\n", "a\nb\r\n"},
      {"LF LF after CR: one is skipped", "a\r\n\nb", "a\r\n\nb\r\n"},
      {"Ctrl-Z ends the file", "one\r\ntwo\x1atrailer\r\nmore", "one\r\ntwo\r\n"},
      {"Ctrl-Z at the start", "\x1aSAUCE00", "\r\n"},
      {"Ctrl-Z after a line end", "one\r\n\x1a", "one\r\n"},
      {"300 characters leave as 255", std::string(300, 'A') + "\r\nB",
       std::string(255, 'A') + "\r\nB\r\n"},
      {"escape sequences and high bytes pass", "\x1b[1;33m\xdb\xb0\r\n", "\x1b[1;33m\xdb\xb0\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DoorShowFile(File(c.contents), false);
    EXPECT_EQ(Sent(), c.sent);
  }
}

TEST_F(ShowFile, MissingFileShowsNothing) {
  VideoGotoXY(4, 4);
  DoorShowFile(Text(folder_ + "/NOPE.ANS"), true);
  EXPECT_EQ(Sent(), "");
  DoorShowFile(Text(folder_), false);  // a directory cannot be opened as a file
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(VideoWhereX(), 4);
  EXPECT_EQ(VideoWhereY(), 4);
}

// Only a regular file is shown: a FIFO (whose open would wait for a writer)
// and a device that never runs dry are passed over at once, as a missing
// file is.
TEST_F(ShowFile, NoRegularFileShowsNothing) {
  std::string fifo = folder_ + "/FIFO.ANS";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string link = folder_ + "/ZERO.ANS";
  ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
  alarm(20);  // a display that blocks or streams for ever fails the test
  for (const std::string& name : {fifo, link, std::string("/dev/zero")}) {
    DoorShowFile(Text(name), false);
    EXPECT_EQ(Sent(), "") << name;
  }
  alarm(0);
}

// The local screen shows what the caller gets, the ANSI performed.
TEST_F(ShowFile, LocalScreenPerformsTheFile) {
  DoorSession.AnsiOn = true;
  DoorShowFile(File("\x1b[2J\x1b[0;1;33;44mGold\r\n\x1b[3;5HThird"), false);
  EXPECT_EQ(ScreenRow(1), "Gold");
  EXPECT_EQ(CellAttribute(1, 1), 0x1E);
  EXPECT_EQ(ScreenRow(3), "    Third");
  EXPECT_EQ(VideoWhereY(), 4);
}

// What the console leaves on the local side: every cell, the cursor, the
// attribute and the interpreter's open sequence.
struct LocalSide {
  std::string cells;
  int column, row;
  int attribute;
  std::string pending;
  bool operator==(const LocalSide&) const = default;
};

LocalSide LocalSideNow() {
  return {std::string(reinterpret_cast<const char*>(VideoMemory), kVideoBytes), VideoWhereX(), VideoWhereY(),
          VideoTextAttr(), std::string(LocalAnsi.PendingSequence.view())};
}

// A display file goes out as its lines written one by one. Whatever the
// file holds, the caller gets the same bytes and the local screen ends the
// same as when the lines are written with DoorWriteLn: colours that
// carry over lines (the caller's line ends restore them), sequences left open
// at a line's end, cursor moves and scrolling, text written after the file,
// for ANSI, RIP and plain callers.
TEST_F(ShowFile, BothSidesGetTheFileAsItsLinesWrittenOneByOne) {
  const std::vector<std::vector<std::string>> files = {
      {"\x1b[0;1;33;41mA\x1b[0;30;47mB", "\x1b[0;37;40mC"},
      {"\x1b[1mbright", "\x1b[44mon blue\x1b[5m", "blinking", "\x1b[0mplain"},
      {"open \x1b[1;3", "4mafter", "ESC last\x1b", "[1mtext", "bracket\x1b[", "x"},
      {"\x1b[2J\x1b[5;10Hx\x1b[s\x1b[1;1Hy\x1b[uz\x1b[K", "\x1b[1;3m\x1b[0;1m;m\x1b[65536;4m"},
      {"!|*", "!|c0F", "\x1b[0;1;36;40mtext after commands", "!|L00001111"},
  };
  std::vector<std::string> scroll;
  for (int i = 1; i <= 40; ++i) scroll.push_back("\x1b[0;3" + std::to_string(i % 8) + ";40mline " + std::to_string(i));
  std::vector<std::vector<std::string>> all = files;
  all.push_back(scroll);
  struct Mode {
    const char* name;
    bool ansi, rip;
  } modes[] = {{"ANSI", true, false}, {"RIP", true, true}, {"plain", false, false}};
  for (const Mode& mode : modes) {
    for (const std::vector<std::string>& lines : all) {
      std::string contents;
      for (const std::string& line : lines) contents += line + "\r\n";
      SCOPED_TRACE(std::string(mode.name) + ": " + Printable(contents));
      Text file = File(contents);
      auto fresh = [&] {
        VideoReset();
        VideoSetWindow(1, 1, 80, 23);
        LocalAnsiReset();
        DoorOutputReset();
        DoorSession.AnsiOn = mode.ansi;
        DoorSession.RipOn = mode.rip;
        DoorSetColor(11, 1);
        DoorGotoXY(3, 20);
        Sent();
      };
      fresh();
      DoorShowFile(file, false);
      DoorWrite("after the file");
      DoorSetColor(DoorForeColor(), 2);
      DoorWrite("!");
      std::string shown_sent = Sent();
      LocalSide shown = LocalSideNow();

      fresh();
      for (const std::string& line : lines) DoorWriteLn(Text(line));
      DoorWrite("after the file");
      DoorSetColor(DoorForeColor(), 2);
      DoorWrite("!");
      EXPECT_EQ(Printable(shown_sent), Printable(Sent()));
      EXPECT_TRUE(shown == LocalSideNow());
    }
  }
}

// Every RIP screen we ship reaches a RIP caller as clean command lines, each
// line of the file as it is, also when the caller's line was left in mid-line
// (the probe's backspaces) before it.
TEST_F(ShowFile, ShippedRipScreensGoOutAsCleanCommandLines) {
  const std::string source = SourceDir();
  int shown = 0;
  for (const auto& entry : std::filesystem::directory_iterator(source + "/data")) {
    if (entry.path().extension() != ".RIP") continue;
    SCOPED_TRACE(entry.path().filename().string());
    DoorOutputReset();
    DoorSession.AnsiOn = true;
    DoorSession.RipOn = true;
    DoorWrite("\b \b");
    DoorShowFile(Text(entry.path().string()), false);
    std::string sent = Sent();
    DoorSession.RipOn = false;
    EXPECT_EQ(RipLineFaults(sent), "");
    std::ifstream in(entry.path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '\x1a') continue;
      EXPECT_NE(sent.find("\r\n" + line + "\r\n"), std::string::npos) << line;
    }
    ++shown;
  }
  EXPECT_GE(shown, 4) << "the menu, table, full-house and instructions screens";
}

TEST_F(ShowFile, WithoutPauseNeverStops) {
  DoorShowFile(File(NumberedFile(60)), false);
  EXPECT_EQ(Sent(), LinesSent(1, 60));
}

TEST_F(ShowFile, PauseAfterEachPage) {
  CallerTypes("x\r");  // "x" is ignored
  DoorShowFile(File(NumberedFile(30)), true);
  EXPECT_EQ(Sent(), LinesSent(1, 24) + kPrompt + Erase() + LinesSent(25, 30));
}

TEST_F(ShowFile, ExactlyOnePageShowsThePromptOnce) {
  CallerTypes("\r");
  DoorShowFile(File(NumberedFile(24)), true);
  EXPECT_EQ(Sent(), LinesSent(1, 24) + kPrompt + Erase());
  EXPECT_FALSE(ComCharWaiting());
}

TEST_F(ShowFile, NonstopStopsPausing) {
  CallerTypes("n");
  DoorShowFile(File(NumberedFile(80)), true);
  EXPECT_EQ(Sent(), LinesSent(1, 24) + kPrompt + Erase() + LinesSent(25, 80));
}

TEST_F(ShowFile, StopLeavesThePromptStanding) {
  for (const char* key : {"s", "S"}) {
    CallerTypes(key);
    DoorShowFile(File(NumberedFile(30)), true);
    EXPECT_EQ(Sent(), LinesSent(1, 24) + kPrompt);
    EXPECT_EQ(ScreenRow(23), kPrompt);
  }
}

// The prompt is white on black, and the colour of the file comes back.
TEST_F(ShowFile, PromptColour) {
  DoorSession.AnsiOn = true;
  DoorSetColor(14, 1);
  Sent();
  CallerTypes("\r");
  DoorShowFile(File(NumberedFile(24)), true);
  std::string sent = Sent();
  std::string prompt = "\x1b[0;1;37;40m" + kPrompt + "\x1b[0;1;33;44m";
  EXPECT_NE(sent.find(prompt), std::string::npos) << sent;
  EXPECT_EQ(LocalAttribute(), 0x1E);
  EXPECT_EQ(sent.substr(sent.size() - 3 * 38), Erase());
}

// The watch stays in force at the prompt.
TEST_F(ShowFile, WatchAtThePrompt) {
  DoorSession.TimeLimit = 0;
  EXPECT_EQ(HaltCode([&] { DoorShowFile(File(NumberedFile(30)), true); }), 0);
  EXPECT_NE(Sent().find("Sorry, your time has expired!"), std::string::npos);
}

}  // namespace
