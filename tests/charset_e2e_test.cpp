// The caller's character set end to end: build/casino for callers whose
// terminals speak UTF-8 and for BBS terminals that show code page 437, with
// DOOR_CHARSET unset, utf-8 and auto. Two doors run at once on their own
// ports, so that one visit's screen is the other's reference.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"
#include "tests/scripted_caller.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every cell of the door's rows 1-23: the glyph and its PC attribute.
std::vector<std::string> Cells(const TerminalScreen& screen) {
  std::vector<std::string> cells;
  for (int row = 1; row <= 23; ++row)
    for (int column = 1; column <= 80; ++column) {
      ScreenCell cell = screen.Cell(column, row);
      cells.push_back((cell.text.empty() ? std::string(" ") : cell.text) + "/" +
                      std::to_string(cell.Attribute()));
    }
  return cells;
}

// A byte above 127 stands in the stream.
bool HasUpperHalf(const std::string& bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// Cells that show something beyond ASCII (box drawing, blocks).
int NonAsciiCells(const TerminalScreen& screen) {
  int n = 0;
  for (int row = 1; row <= 23; ++row)
    for (int column = 1; column <= 80; ++column) {
      ScreenCell cell = screen.Cell(column, row);
      if (HasUpperHalf(cell.text)) ++n;
    }
  return n;
}

// True when the bytes are well-formed UTF-8.
bool WellFormedUtf8(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    auto b = static_cast<unsigned char>(bytes[i]);
    int more = b < 0x80 ? 0 : (b >= 0xC2 && b <= 0xDF) ? 1 : (b >= 0xE0 && b <= 0xEF) ? 2 : -1;
    if (more < 0 || i + static_cast<size_t>(more) >= bytes.size()) return false;
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

// A node started for a caller with the door's character set and the
// caller's kind of terminal.
bool StartNode(DoorNode& node, const CasinoFolder& folder, int number, const std::string& charset,
               bool utf8_terminal, bool sysop_console = false) {
  node.charset = charset;
  node.utf8_terminal = utf8_terminal;
  return node.Start(folder, folder.WriteNode(number, "Caller " + std::to_string(number)), true,
                    sysop_console);
}

// The menu is drawn with its chips.
bool WaitForMenu(DoorNode& node) {
  TerminalScreen& screen = node.caller->screen;
  return screen.WaitForText("[B]andit", 15000) &&
         screen.WaitUntil([&] { return screen.Cell(75, 21).text == "O"; }, 5000);
}

std::string Screens(DoorNode& a, DoorNode& b) {
  return "first:\n" + a.caller->screen.Dump() + "\nsecond:\n" + b.caller->screen.Dump();
}

// DOOR_CHARSET=utf-8: a UTF-8 terminal shows the menu's box drawing and
// blocks as a code page 437 terminal shows them from the default bytes, and
// what its caller types in UTF-8 arrives as one code page 437 key per
// character (the chat shows it back on both screens).
TEST(CharsetEndToEnd, Utf8TerminalSeesTheMenuAsABbsTerminalDoesAndTypesInUtf8) {
  CasinoFolder folder;
  DoorNode bbs, today;
  ASSERT_TRUE(StartNode(bbs, folder, 1, "", false));
  ASSERT_TRUE(StartNode(today, folder, 2, "utf-8", true, true));
  ASSERT_TRUE(WaitForMenu(bbs)) << Screens(bbs, today);
  ASSERT_TRUE(WaitForMenu(today)) << Screens(bbs, today);

  EXPECT_EQ(Cells(today.caller->screen), Cells(bbs.caller->screen)) << Screens(bbs, today);
  EXPECT_GT(NonAsciiCells(today.caller->screen), 100) << Screens(bbs, today);
  EXPECT_TRUE(today.caller->screen.Contains("═")) << Screens(bbs, today);
  EXPECT_TRUE(today.caller->screen.Contains("█")) << Screens(bbs, today);
  std::string stream = today.caller->screen.Received();
  EXPECT_TRUE(HasUpperHalf(stream));
  EXPECT_TRUE(WellFormedUtf8(stream)) << "the UTF-8 caller gets UTF-8 only";
  EXPECT_EQ(stream.rfind("!|*\x1B[0;37;40m\r\n", 0), 0u) << "commands pass unchanged";

  // Chat: the caller's accented letters and a box glyph reach the sysop's
  // screen as their code page 437 characters and come back to the caller.
  TerminalScreen& sysop = today.sysop->screen;
  ASSERT_TRUE(sysop.WaitForText("[B]andit", 5000)) << sysop.Dump();
  today.sysop->Send("\x1b[21~");  // F10
  ASSERT_TRUE(today.caller->screen.WaitForText("[ Chat Mode ]", 5000, 11)) << Screens(bbs, today);
  today.caller->Send("Zoë Ångström ─ ñ");
  for (TerminalScreen* screen : {&sysop, &today.caller->screen})
    ASSERT_TRUE(screen->WaitForText("Zoë Ångström ─ ñ", 5000, 12)) << screen->Dump();
  today.sysop->Send("\x1b");  // the chat ends, the menu comes back
  TerminalScreen& screen = today.caller->screen;
  ASSERT_TRUE(screen.WaitUntil(
      [&] { return screen.Contains("[B]andit") && !screen.Contains("[ Chat Mode ]"); }, 5000))
      << screen.Dump();

  // Menu keys after a character with no code page 437 form and a broken
  // one: neither eats the key after it.
  today.caller->Send("€\xE2\x94L");
  ASSERT_TRUE(today.caller->screen.WaitForText("Thank you for playing!", 5000)) << Screens(bbs, today);
  today.caller->Send("é");  // the farewell's last key, as UTF-8
  EXPECT_EQ(today.sysop->WaitExit(5000), 0);
  bbs.caller->Send("L");
  ASSERT_TRUE(bbs.caller->screen.WaitForText("Thank you for playing!", 5000)) << Screens(bbs, today);
  bbs.caller->Send("q");
  EXPECT_EQ(bbs.sysop->WaitExit(5000), 0);
}

// The character set question as one caller's terminal receives it: when it
// came and when its erase came (the door erases on the last answer, so this
// is the time the question added to the probe), and the stream up to the
// end of the erase.
struct QuestionSeen {
  bool asked = false;
  bool erased = false;
  int ms = -1;
  std::string stream;
};

QuestionSeen WatchQuestion(TerminalScreen& screen) {
  const std::string kQuestion = "\x1B[6n\xC3\xA9\x1B[6n";
  QuestionSeen seen;
  size_t at = std::string::npos;
  seen.asked = screen.WaitUntil(
      [&] { return (at = screen.Received().find(kQuestion)) != std::string::npos; }, 15000);
  if (!seen.asked) return seen;
  Clock::time_point asked = Clock::now();
  size_t end = std::string::npos;
  seen.erased = screen.WaitUntil(
      [&] {
        end = screen.Received().find("D\x1B[K", at);
        return end != std::string::npos;
      },
      5000);
  seen.ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count());
  if (seen.erased) seen.stream = screen.Received().substr(0, end + 4);
  return seen;
}

// DOOR_CHARSET=auto: the UTF-8 terminal gets UTF-8 and the BBS terminal the
// bytes as they are, both menus alike; the question takes the round trip,
// a quarter second at most, and leaves nothing on the code page 437 screen.
TEST(CharsetEndToEnd, AutoPicksUtf8ForAUtf8TerminalAndCodePage437ForAnother) {
  CasinoFolder folder;
  DoorNode bbs, today;
  ASSERT_TRUE(StartNode(bbs, folder, 1, "auto", false));
  ASSERT_TRUE(StartNode(today, folder, 2, "auto", true));
  QuestionSeen bbs_seen, today_seen;
  std::thread watch([&] { bbs_seen = WatchQuestion(bbs.caller->screen); });
  today_seen = WatchQuestion(today.caller->screen);
  watch.join();
  for (QuestionSeen* seen : {&bbs_seen, &today_seen}) {
    ASSERT_TRUE(seen->asked) << Screens(bbs, today);
    ASSERT_TRUE(seen->erased) << Screens(bbs, today);
    // The door waits a quarter second at most; what the test sees adds the
    // delivery on a machine that may be busy, so only a wait far beyond the
    // door's own (one that sat on the question) counts as a fault.
    EXPECT_LE(seen->ms, 2000) << "the question's time";
  }
  EXPECT_NE(today_seen.stream.find("\xC3\xA9\x1B[6n\x1B[1D\x1B[K"), std::string::npos);
  EXPECT_NE(bbs_seen.stream.find("\xC3\xA9\x1B[6n\x1B[2D\x1B[K"), std::string::npos);
  // Replayed up to the erase, a BBS terminal shows nothing of the question.
  TerminalScreen replay(true);
  replay.Feed(bbs_seen.stream.data(), bbs_seen.stream.size());
  EXPECT_EQ(replay.RowTrimmed(replay.CursorRow()), "") << replay.Dump();
  EXPECT_EQ(replay.CursorColumn(), 1) << replay.Dump();

  ASSERT_TRUE(WaitForMenu(bbs)) << Screens(bbs, today);
  ASSERT_TRUE(WaitForMenu(today)) << Screens(bbs, today);
  EXPECT_EQ(Cells(today.caller->screen), Cells(bbs.caller->screen)) << Screens(bbs, today);
  EXPECT_GT(NonAsciiCells(bbs.caller->screen), 100) << Screens(bbs, today);
  std::string after_question = bbs.caller->screen.Received().substr(bbs_seen.stream.size());
  EXPECT_FALSE(WellFormedUtf8(after_question)) << "the BBS terminal gets code page 437";
  EXPECT_TRUE(WellFormedUtf8(today.caller->screen.Received()));

  today.caller->Send("L");
  bbs.caller->Send("L");
  for (DoorNode* node : {&bbs, &today}) {
    ASSERT_TRUE(node->caller->screen.WaitForText("Thank you for playing!", 5000)) << Screens(bbs, today);
    node->caller->Send("q");
    EXPECT_EQ(node->sysop->WaitExit(5000), 0);
  }
  // The sysop's log says what the question found, door by door.
  std::string log = folder.folder.Read("CASINO.LOG");
  for (const auto& [node, found] :
       {std::pair<DoorNode*, std::string>{&today, "utf-8 (DOOR_CHARSET auto: the terminal shows UTF-8)"},
        {&bbs, "cp437 (DOOR_CHARSET auto: the terminal shows code page 437)"}}) {
    std::string line = " pid " + std::to_string(node->sysop->pid()) +
                       " terminal: ANSI, the terminal answered; characters " + found + "\n";
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

}  // namespace
