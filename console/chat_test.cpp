// The sysop chat against the screen model and the in-memory caller line:
// the exact bytes the caller receives and the cells the sysop sees, in both
// layouts, with word wrap, scrolling, the parties' keys and the restore.
#include "console/chat.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console/ansi.h"
#include "console/console_test_fixture.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/serial.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/sysop_console.h"
#include "platform/uart.h"
#include "platform/video.h"

namespace {

const std::string kBar(80, '\xCD');

// The bytes a caller must receive, with the split layout's opening.
struct Expect : ConsoleBytes {
  Expect& SplitStart() {
    W("\f\x1B[2J").G(1, 11).C(14, 0).W(kBar).G(33, 11).W("[").C(10, 0).W(" Chat Mode ").C(14, 0).W("]");
    G(1, 1).C(15, 0);
    return *this;
  }
};

// Attribute of one cell (absolute).
int Attr(int column, int row) { return VideoMemory[(row - 1) * 160 + (column - 1) * 2 + 1]; }

// A remote visit on COM1 over the in-memory line with the manual clock at
// noon, the door's ending turned into an exception, and a pipe standing in
// for the sysop's terminal so that keys can also arrive "later" (a lone ESC
// is only a key once the keyboard has waited for its rest).
class ChatTest : public RemoteVisitTest {
 protected:
  ChatTest() : RemoteVisitTest(38400) {}

  void SetUp() override {
    RemoteVisitTest::SetUp();
    VideoSetWindow(1, 1, 80, 23);
    ASSERT_EQ(pipe(keys_), 0);
    fcntl(keys_[0], F_SETFL, O_NONBLOCK);
    SysopConsoleAttach(keys_[0], -1);
    Take();
  }

  void TearDown() override {
    if (world_.joinable()) world_.join();
    RemoteVisitTest::TearDown();
    for (int& fd : keys_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }

  // Keys already in the sysop's keyboard buffer.
  void Sysop(const std::string& keys) {
    KeyboardInject(reinterpret_cast<const uint8_t*>(keys.data()), static_cast<int>(keys.size()));
  }
  void SysopExtended(uint8_t scan) { KeyboardInjectExtended(scan); }
  // Bytes from the sysop's terminal: a lone ESC there becomes the ESC key
  // only after the keyboard's short wait, so it comes after every key and
  // caller byte already waiting.
  void SysopTerminal(const std::string& bytes) {
    ASSERT_EQ(write(keys_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Bytes the caller has typed, in the receive ring.
  void Caller(const std::string& bytes) { CallerTypes(bytes); }
  // Everything sent to the caller since the last call.
  std::string Take() { return Sent(); }

  // The sysop presses F10 in a key read; true when the key read went on to
  // return next_key, false when the door ended (code in halt_code_).
  bool ChatFromKeyRead(uint8_t next_key) {
    try {
      uint8_t key = DoorReadKey();
      EXPECT_EQ(key, next_key);
      return true;
    } catch (const DosHaltException& halt) {
      halt_code_ = halt.code;
      return false;
    }
  }

  // Waits (real time, bounded) until the receive ring is empty: every
  // caller byte has been taken by the chat.
  static bool RingDrained() {
    for (int i = 0; i < 4000; ++i) {
      if (ComDriver.RingHead.load() == ComDriver.RingTail.load()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
  }
  // Waits until the sysop's terminal bytes have been read by the keyboard.
  bool TerminalDrained() {
    for (int i = 0; i < 4000; ++i) {
      int waiting = 0;
      if (ioctl(keys_[0], FIONREAD, &waiting) == 0 && waiting == 0) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
  }

  int keys_[2] = {-1, -1};
  int halt_code_ = -1;
  std::thread world_;
};

TEST_F(ChatTest, SplitLayoutOpensWithDividerTitleAndSysopCursor) {
  SysopExtended(kScanF10);
  SysopExtended(kScanF9);  // ends the door inside the chat: the screen stays
  ASSERT_FALSE(ChatFromKeyRead(0));
  EXPECT_EQ(halt_code_, 0);
  EXPECT_TRUE(InChat);
  Expect want;
  want.SplitStart();
  EXPECT_EQ(Printable(Take()), Printable(want.bytes));

  for (int row = 1; row <= 23; ++row) {
    if (row == 11) continue;
    EXPECT_EQ(Row(row), "") << "row " << row;
  }
  std::string divider = kBar;
  divider.replace(32, 13, "[ Chat Mode ]");
  EXPECT_EQ(Row(11), divider);
  for (int column = 1; column <= 80; ++column) {
    int want_attr = column >= 34 && column <= 44 ? 10 : 14;
    EXPECT_EQ(Attr(column, 11), want_attr) << "column " << column;
  }
  EXPECT_EQ(VideoWhereX(), 1);
  EXPECT_EQ(VideoWhereY(), 1);
  EXPECT_EQ(LocalAttribute(), 15);
}

// Sysop typing in the split layout: what the caller receives after the
// opening and what the sysop's half shows, ending with F9 so the chat
// screen stays to be read.
struct SplitTypingCase {
  const char* name;
  std::string keys;
  std::string want_bytes;  // after the opening
  std::vector<std::string> want_rows;  // rows 1.. of the sysop's half
  int want_column, want_row;
};

std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

std::vector<SplitTypingCase> SplitTypingCases() {
  std::string erase74;
  for (int i = 0; i < 74; ++i) erase74 += "\b \b";
  Expect line_end;  // DoorWriteLn("") in white
  line_end.attribute = 15;
  line_end.L("");
  return {
      {"79 characters without a blank: the 80th starts the next row alone", Repeat('a', 79) + "b",
       Repeat('a', 79) + line_end.bytes + "\x1B[2;1Hb", {Repeat('a', 79), "b"}, 2, 2},
      {"a word passing column 79 moves with the typed character, its blank erased",
       "hello " + Repeat('w', 73) + "x",
       "hello " + Repeat('w', 73) + erase74 + "\x1B[2;1H" + Repeat('w', 73) + "x",
       {"hello", Repeat('w', 73) + "x"}, 75, 2},
      {"a blank in column 79 ends the row without being written", Repeat('a', 78) + " c",
       Repeat('a', 78) + "\x1B[2;1Hc", {Repeat('a', 78), "c"}, 2, 2},
      {"a blank typed in column 80 carries nothing", Repeat('a', 79) + " c",
       Repeat('a', 79) + "\x1B[2;1Hc", {Repeat('a', 79), "c"}, 2, 2},
      {"backspace erases one, and nothing at column 1", "\bab\b\bc",
       "ab\b \b\b \bc", {"c"}, 2, 1},
      {"carriage return starts the next row; form feed is ignored", "ab\r\f\x01",
       "ab\x1B[2;1H\x01", {"ab", "\x01"}, 2, 2},
  };
}

TEST_F(ChatTest, SplitLayoutSysopTypingWrapsAtWords) {
  for (const SplitTypingCase& c : SplitTypingCases()) {
    SetUp();
    SysopExtended(kScanF10);
    Sysop(c.keys);
    SysopExtended(kScanF9);
    ASSERT_FALSE(ChatFromKeyRead(0)) << c.name;
    Expect start;  // the first key puts the sysop's colour and cursor in force
    start.SplitStart().C(15, 0).G(1, 1);
    EXPECT_EQ(Printable(Take()), Printable(start.bytes + c.want_bytes)) << c.name;
    for (size_t i = 0; i < c.want_rows.size(); ++i)
      EXPECT_EQ(Row(static_cast<int>(i) + 1), c.want_rows[i]) << c.name << ", row " << i + 1;
    EXPECT_EQ(Row(static_cast<int>(c.want_rows.size()) + 1), "") << c.name;
    EXPECT_EQ(VideoWhereX(), c.want_column) << c.name;
    EXPECT_EQ(VideoWhereY(), c.want_row) << c.name;
    EXPECT_EQ(Attr(1, 1), 15) << c.name;
    TearDown();
  }
}

TEST_F(ChatTest, SplitLayoutReturnOnRowTenKeepsLastFourRowsAndSparesTheCallersHalf) {
  // The caller types first, then the sysop fills the ten rows of the upper
  // half and presses ENTER on row 10.
  std::string sysop_text;
  for (int row = 1; row <= 10; ++row) sysop_text += "sysop " + std::to_string(row) + (row < 10 ? "\r" : "");
  SysopExtended(kScanF10);
  world_ = std::thread([this, sysop_text] {
    // The chat takes the sysop's keys before the caller's: the caller's
    // bytes are fed once the F10 is taken, the sysop's once they are read.
    Caller("caller line");
    if (!RingDrained()) return;
    SysopTerminal(sysop_text + "\rx");
    if (!TerminalDrained()) return;
    SysopTerminal("\x1B[20~");  // F9: the chat screen stays
  });
  ASSERT_FALSE(ChatFromKeyRead(0));
  world_.join();

  for (int row = 1; row <= 4; ++row) {
    EXPECT_EQ(Row(row), "sysop " + std::to_string(row + 6)) << "row " << row;
    EXPECT_EQ(Attr(1, row), 15);
  }
  EXPECT_EQ(Row(5), "x");
  for (int row = 6; row <= 10; ++row) EXPECT_EQ(Row(row), "") << "row " << row;
  EXPECT_EQ(Row(12), "caller line");
  EXPECT_EQ(Attr(1, 12), 11);
  for (int row = 13; row <= 21; ++row) EXPECT_EQ(Row(row), "") << "row " << row;
  EXPECT_EQ(Row(11).substr(32, 13), "[ Chat Mode ]");

  // The scroll: rows 7-10 saved, the half cleared with ten erase-line
  // lines, the 320 saved characters written from row 1 in white.
  std::string sent = Take();
  Expect scroll;
  scroll.attribute = 15;
  scroll.G(1, 1);
  for (int i = 0; i < 10; ++i) scroll.L("\x1B[K");
  scroll.G(1, 1).C(15, 0);
  for (int row = 7; row <= 10; ++row) {
    std::string text = "sysop " + std::to_string(row);
    scroll.W(text + std::string(80 - text.size(), ' '));
  }
  scroll.G(1, 5).W("x");
  ASSERT_GE(sent.size(), scroll.bytes.size());
  EXPECT_EQ(Printable(sent.substr(sent.size() - scroll.bytes.size())), Printable(scroll.bytes));
}

TEST_F(ChatTest, CallersTextIsLightCyanInTheLowerHalfAndTheCallerCannotEndTheChat) {
  SysopExtended(kScanF10);
  Sysop("hi");
  // The caller's ESC and form feed, a DEL (today's backspace key) and a
  // telnet line end (CR LF); then F9 from the sysop keeps the screen.
  Caller(std::string("yo\x1B" "a\f\x7F!\r\nok\r") + '\0' + "z");
  world_ = std::thread([this] {
    if (RingDrained()) SysopTerminal("\x1B[20~");
  });
  ASSERT_FALSE(ChatFromKeyRead(0));
  world_.join();
  EXPECT_TRUE(InChat);

  Expect want;
  want.SplitStart().C(15, 0).G(1, 1).W("hi");
  want.C(11, 0).G(1, 12).W("yo\x1B" "a").W("\b \b").W("!").G(1, 13).W("ok").G(1, 14).W("z");
  EXPECT_EQ(Printable(Take()), Printable(want.bytes));

  EXPECT_EQ(Row(1), "hi");
  EXPECT_EQ(Attr(1, 1), 15);
  EXPECT_EQ(Row(12), "yo\x1B!");  // the ESC shown, not performed
  EXPECT_EQ(Attr(1, 12), 11);
  EXPECT_EQ(Row(13), "ok");
  EXPECT_EQ(Row(14), "z");  // CR NUL is one line end, like CR LF
  EXPECT_EQ(Row(11).substr(32, 13), "[ Chat Mode ]");
  EXPECT_EQ(VideoWhereX(), 2);
  EXPECT_EQ(VideoWhereY(), 14);
}

// A caller's flood of bells in the split layout goes back to the caller as
// the chat echoes it, but rings the sysop's terminal only a few times.
TEST_F(ChatTest, CallersFloodOfBellsRingsTheSysopOnlyAFewTimes) {
  int screen[2];
  ASSERT_EQ(pipe(screen), 0);
  fcntl(screen[0], F_SETFL, O_NONBLOCK);
  SysopConsoleAttach(keys_[0], screen[1]);
  const std::string flood(1000, '\a');
  Caller(flood);
  SysopTerminal("\x1B");  // after every caller byte (a lone ESC waits)
  SysopChat();
  EXPECT_FALSE(InChat);
  std::string caller = Take();
  EXPECT_EQ(std::count(caller.begin(), caller.end(), '\a'), 1000) << "the caller's echo";
  VideoFlush();
  std::string sysop;
  char buf[65536];
  ssize_t n;
  while ((n = read(screen[0], buf, sizeof buf)) > 0) sysop.append(buf, static_cast<size_t>(n));
  long bells = std::count(sysop.begin(), sysop.end(), '\a');
  EXPECT_GE(bells, 1);
  EXPECT_LE(bells, 3) << "the sysop's bell during a flood that took no time";
  SysopConsoleReset();
  close(screen[0]);
  close(screen[1]);
}

TEST_F(ChatTest, F10DuringTheChatDoesNothing) {
  SysopExtended(kScanF10);
  Sysop("a");
  SysopExtended(kScanF10);
  Sysop("b");
  SysopExtended(kScanF9);
  ASSERT_FALSE(ChatFromKeyRead(0));
  Expect want;
  want.SplitStart().C(15, 0).G(1, 1).W("ab");
  EXPECT_EQ(Printable(Take()), Printable(want.bytes));
  EXPECT_EQ(Row(1), "ab");
}

// A screen before the chat: a yellow greeting on row 1, marks at the ends
// of rows 22 and 23, the cursor at column 10 of row 3 in light red on blue.
void ScreenBeforeChat() {
  DoorSetColor(14, 0);
  DoorWrite("Hello");
  DoorSetColor(12, 1);
  DoorGotoXY(10, 3);
  VideoMemory[(22 - 1) * 160 + 79 * 2] = 'S';
  VideoMemory[(23 - 1) * 160 + 78 * 2] = 'Q';
  VideoMemory[(23 - 1) * 160 + 79 * 2] = 'R';
}

// The repaint of that screen: colour sequences where the attribute changes
// (under ANSI), rows 1-23 without cursor moves, row 23 up to column 78.
std::string RepaintOfScreenBeforeChat(bool ansi) {
  std::string s;
  if (ansi) s += Colour(14);
  s += "Hello";
  if (ansi) s += Colour(7);
  s += std::string(75 + 20 * 80 + 79, ' ') + "S" + std::string(78, ' ');
  return s;
}

TEST_F(ChatTest, SysopsEscPutsBothScreensBackWithCursorAndColours) {
  ScreenBeforeChat();
  Take();
  std::vector<uint8_t> before(VideoMemory, VideoMemory + kVideoBytes);
  SysopExtended(kScanF10);
  Sysop("typed\x1Bz");
  ASSERT_TRUE(ChatFromKeyRead('z'));
  EXPECT_FALSE(InChat);

  Expect want;
  want.SplitStart().C(15, 0).G(1, 1).W("typed");
  want.C(12, 1).W("\x1B[2J").G(1, 1).W(RepaintOfScreenBeforeChat(true)).C(12, 1).W(" \b").G(10, 3);
  EXPECT_EQ(Printable(Take()), Printable(want.bytes));

  for (int row = 1; row <= 23; ++row) {
    int columns = row == 23 ? 78 : 80;
    EXPECT_EQ(std::memcmp(&VideoMemory[(row - 1) * 160], &before[(row - 1) * 160], columns * 2), 0)
        << "row " << row << ": " << Row(row);
  }
  // Cells 79 and 80 of row 23 are not repainted: blank in the colour in
  // force, like the cleared window.
  EXPECT_EQ(Row(23), "");
  EXPECT_EQ(Attr(79, 23), 0x1C);
  EXPECT_EQ(Attr(80, 23), 0x1C);
  EXPECT_EQ(VideoWhereX(), 10);
  EXPECT_EQ(VideoWhereY(), 3);
  EXPECT_EQ(LocalAttribute(), 0x1C);
}

TEST_F(ChatTest, PlainCallerAnsweringTheProbeGetsTheSplitLayoutWithAnsiOnlyForTheChat) {
  // In a local visit the probe always answers.
  DoorSession.BaudRate = 0;
  DoorSession.AnsiOn = false;
  SysopExtended(kScanF10);
  SysopExtended(kScanF9);
  ASSERT_FALSE(ChatFromKeyRead(0));
  EXPECT_EQ(Row(11).substr(32, 13), "[ Chat Mode ]");
  EXPECT_EQ(Attr(34, 11), 10);

  SetUp();
  DoorSession.BaudRate = 0;
  DoorSession.AnsiOn = false;
  SysopExtended(kScanF10);
  Sysop("x\x1Bz");
  ASSERT_TRUE(ChatFromKeyRead('z'));
  EXPECT_FALSE(DoorSession.AnsiOn);
  EXPECT_FALSE(InChat);
  EXPECT_EQ(Row(11), "");
}

// The line layout's opening after the unanswered probe, from a screen
// whose cursor stands in column 1.
std::string LineStart() {
  Expect e;
  e.ansi_on = false;
  e.W("\x1B[6n\b \b\b \b\b \b\b \b").L("").L("Chat mode entered..........").L("");
  return e.bytes;
}

TEST_F(ChatTest, LineLayoutRunsBothPartiesTogetherAndEndsWithThePlainScreen) {
  DoorSession.AnsiOn = false;
  ScreenBeforeChat();  // without ANSI only the text lands: "Hello" at 1,1
  VideoGotoXY(6, 1);
  Take();
  Sysop("hi\r");
  // The caller types once the chat has opened (bytes typed before it are
  // thrown away by the probe); the sysop's ESC comes after them.
  std::string seen;
  world_ = std::thread([this, &seen] {
    for (int i = 0; i < 4000 && seen.find("hi\r\n\r\n") == std::string::npos; ++i) {
      seen += MemoryLineTake(1);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    Caller("yo");
    if (RingDrained()) SysopTerminal("\x1B");
  });
  uint32_t started = ClockMilliseconds();
  SysopChat();
  world_.join();
  EXPECT_FALSE(InChat);
  EXPECT_GE(ClockMilliseconds() - started, 4000u);  // the probe's 3 s and the 1 s pause

  Expect want;
  want.ansi_on = false;
  want.W("\x1B[6n\b \b\b \b\b \b\b \b").L("").L("Chat mode entered..........").L("");
  want.W("hi").L("").L("").W("yo");
  want.L("").L("Chat mode ended..........");
  want.W("\f").W(RepaintOfScreenBeforeChat(false)).W(" \b");
  EXPECT_EQ(Printable(seen + Take()), Printable(want.bytes));

  EXPECT_EQ(Row(1), "Hello");
  for (int row = 2; row <= 21; ++row) EXPECT_EQ(Row(row), "") << "row " << row;
  EXPECT_EQ(Row(22), std::string(79, ' ') + "S");
  // No cursor move without ANSI: the cursor stays where the repaint ended.
  EXPECT_EQ(VideoWhereX(), 79);
  EXPECT_EQ(VideoWhereY(), 23);
}

// A caller who pastes into the line layout: the text comes at the chat's
// first sleep, and every later sleep notes whether caller bytes were still
// waiting. The manual clock runs only while the door sleeps.
struct PasteScript {
  std::string text;
  bool pasted = false;
  uint32_t pasted_at = 0;
  uint32_t drained_at = 0;
  int sleeps_with_bytes_waiting = 0;
  int keys_fd = -1;  // the sysop's terminal: ESC once the paste is taken
};
PasteScript Paste;

// Runs at every sleep of the door, on the manual clock.
void PasteAsTheDoorSleeps(uint64_t) {
  bool waiting = ComDriver.RingHead.load() != ComDriver.RingTail.load();
  if (!Paste.pasted) {
    if (Row(2) != "Chat mode entered..........") return;  // not yet in the loop
    Paste.pasted = true;
    Paste.pasted_at = ClockMilliseconds();
    MemoryLineFeed(1, Paste.text.data(), static_cast<int>(Paste.text.size()));
    UartDeliverPending();
    return;
  }
  if (waiting) {
    ++Paste.sleeps_with_bytes_waiting;
  } else if (Paste.drained_at == 0) {
    Paste.drained_at = ClockMilliseconds();
    ssize_t ignored = write(Paste.keys_fd, "\x1B", 1);
    (void)ignored;
  }
}

// The line layout serves what is waiting at once, as the split layout
// does: 30 pasted bytes are all echoed before the door sleeps again.
TEST_F(ChatTest, LineLayoutEchoesPastedTextWithoutSleepingBetweenBytes) {
  DoorSession.AnsiOn = false;
  Take();
  Paste = PasteScript();
  Paste.text = "pasted text, thirty bytes long";
  ASSERT_EQ(Paste.text.size(), 30u);
  Paste.keys_fd = keys_[1];
  ClockSetAdvanceHook(PasteAsTheDoorSleeps);
  SysopChat();
  ClockSetAdvanceHook(nullptr);
  ASSERT_TRUE(Paste.pasted);
  EXPECT_EQ(Paste.sleeps_with_bytes_waiting, 0);
  // The one sleep after the paste is the one that found the ring empty.
  EXPECT_LT(Paste.drained_at - Paste.pasted_at, 1000u) << "the door's time to echo the paste";
  EXPECT_NE(Take().find(Paste.text), std::string::npos);
}

TEST_F(ChatTest, LineLayoutEndsTheDoorWithoutAMessageWhenTheCallerHangsUp) {
  DoorSession.AnsiOn = false;
  world_ = std::thread([] {
    std::string seen;
    for (int i = 0; i < 4000 && seen.find("entered") == std::string::npos; ++i) {
      seen += MemoryLineTake(1);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    MemoryLineHangUp(1);
  });
  try {
    SysopChat();
    ADD_FAILURE() << "the chat returned";
  } catch (const DosHaltException& halt) {
    EXPECT_EQ(halt.code, 0);
  }
  world_.join();
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(Row(row).find("Carrier"), std::string::npos) << row;
  EXPECT_EQ(Row(2), "Chat mode entered..........");
}

// Sysop typing in the line layout, from column 1 of row 4; F9 keeps the
// screen.
struct LineTypingCase {
  const char* name;
  std::string keys;
  std::string want_bytes;  // after the opening
  std::string want_row4, want_row5;
};

std::vector<LineTypingCase> LineTypingCases() {
  std::string erase73;
  for (int i = 0; i < 73; ++i) erase73 += "\b \b";
  return {
      {"the last word moves to a new line, its blank stays", "hello " + Repeat('w', 73) + "x",
       "hello " + Repeat('w', 73) + erase73 + " \r\n" + Repeat('w', 73) + "x", "hello",
       Repeat('w', 73) + "x"},
      {"no blank: the character lands in column 80 and the screen wraps", Repeat('a', 79) + "b",
       Repeat('a', 79) + "b", Repeat('a', 79) + "b", ""},
      {"a blank in column 1 does not count", " " + Repeat('a', 78) + "b", " " + Repeat('a', 78) + "b",
       " " + Repeat('a', 78) + "b", ""},
      {"a blank in column 79 leaves no word: a plain line end", Repeat('a', 78) + " c",
       Repeat('a', 78) + " \r\nc", Repeat('a', 78), "c"},
      {"blank and backspace are written as they are; ENTER leaves an empty line", "ab \b\rc",
       "ab \b\r\n\r\nc", "ab", ""},
  };
}

TEST_F(ChatTest, LineLayoutWrapsAtTheLastWordOfTheLocalRow) {
  for (const LineTypingCase& c : LineTypingCases()) {
    SetUp();
    DoorSession.AnsiOn = false;
    Sysop(c.keys);
    SysopExtended(kScanF9);
    try {
      SysopChat();
      ADD_FAILURE() << c.name << ": the chat ended";
    } catch (const DosHaltException&) {
    }
    EXPECT_EQ(Printable(Take()), Printable(LineStart() + c.want_bytes)) << c.name;
    EXPECT_EQ(Row(4), c.want_row4) << c.name;
    EXPECT_EQ(Row(5), c.want_row5) << c.name;
    TearDown();
  }
}

TEST_F(ChatTest, AltDDuringTheChatOpensTheShellAndTheChatScreenComesBack) {
  setenv("COMSPEC", "/bin/true", 1);
  SysopExtended(kScanF10);
  Sysop("a");
  SysopExtended(kScanAltD);
  Sysop("b");
  SysopExtended(kScanF9);
  ASSERT_FALSE(ChatFromKeyRead(0));
  unsetenv("COMSPEC");
  std::string sent = Take();
  EXPECT_NE(sent.find("Your sysop has dropped to DOS....."), std::string::npos);
  // The chat screen, repainted after the shell, goes on: "b" follows "a".
  EXPECT_EQ(Row(1), "ab");
  EXPECT_EQ(Row(11).substr(32, 13), "[ Chat Mode ]");
  EXPECT_EQ(Attr(34, 11), 10);
  EXPECT_EQ(Attr(1, 1), 15);
  EXPECT_TRUE(InChat);
}

// The screen copy: rectangles in and out of video memory, rows packed.
TEST(ScreenRectTest, CopiesRowsOfCellsBothWays) {
  VideoReset();
  for (int i = 0; i < kVideoBytes; ++i) VideoMemory[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> original(VideoMemory, VideoMemory + kVideoBytes);
  uint8_t buffer[3 * 4 * 2] = {};
  SaveScreenRect(5, 2, 8, 4, buffer);
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(std::memcmp(buffer + row * 8, &original[(row + 1) * 160 + 4 * 2], 8), 0) << row;
  std::memset(VideoMemory, 0, kVideoBytes);
  RestoreScreenRect(5, 2, 8, 4, buffer);
  for (int i = 0; i < kVideoBytes; ++i) {
    int row = i / 160 + 1, column = (i % 160) / 2 + 1;
    bool inside = row >= 2 && row <= 4 && column >= 5 && column <= 8;
    ASSERT_EQ(VideoMemory[i], inside ? original[i] : 0) << "byte " << i;
  }
  // A rectangle off the screen copies nothing.
  uint8_t untouched[4] = {1, 2, 3, 4};
  SaveScreenRect(80, 25, 81, 25, untouched);
  RestoreScreenRect(0, 1, 1, 1, untouched);
  EXPECT_EQ(untouched[0], 1);
  EXPECT_EQ(VideoMemory[0], 0);
  VideoReset();
}

}  // namespace
