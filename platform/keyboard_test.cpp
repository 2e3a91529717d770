// Tests of the sysop's keyboard: terminal bytes on a pipe decoded into PC
// keys, the lone ESC, ALT keys, and line input with echo.
#include "platform/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/model_reset.h"
#include "platform/sysop_console.h"
#include "platform/sysop_terminal.h"
#include "platform/video.h"

namespace {

// A sysop keyboard on a pipe, on the manual clock.
class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    ResetPlatformModels();
    ClockSetManual(true);
    ASSERT_EQ(pipe(fds_), 0);
    SysopConsoleAttach(fds_[0], -1);
  }
  void TearDown() override {
    ResetPlatformModels();
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  // Bytes as the sysop's terminal sends them.
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Every key waiting now.
  std::vector<int> Keys() {
    std::vector<int> keys;
    while (KeyPressed()) keys.push_back(KeyRead());
    return keys;
  }
  // The text in a row of the screen model from a column on, n cells.
  static std::string ScreenText(int column, int row, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(VideoMemory[(row - 1) * 160 + (column - 1 + i) * 2]));
    return s;
  }
  int fds_[2] = {-1, -1};
};

// What the terminals send for each key, and the PC keys it must give.
TEST_F(KeyboardTest, DecodesTerminalSequences) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
  };
  const std::vector<Case> cases = {
      {"plain letters", "aZ", {'a', 'Z'}},
      {"enter", "\r", {13}},
      {"backspace as DEL", "\x7f", {8}},
      {"backspace as BS", "\b", {8}},
      {"NUL is Ctrl+@", std::string(1, '\0'), {0, 3}},
      {"xterm up", "\x1b[A", {0, 72}},
      {"xterm down", "\x1b[B", {0, 80}},
      {"xterm right", "\x1b[C", {0, 77}},
      {"xterm left", "\x1b[D", {0, 75}},
      {"xterm home", "\x1b[H", {0, 71}},
      {"xterm end", "\x1b[F", {0, 79}},
      {"application up", "\x1bOA", {0, 72}},
      {"application home", "\x1bOH", {0, 71}},
      {"application end", "\x1bOF", {0, 79}},
      {"vt home", "\x1b[1~", {0, 71}},
      {"insert", "\x1b[2~", {0, 82}},
      {"delete", "\x1b[3~", {0, 83}},
      {"vt end", "\x1b[4~", {0, 79}},
      {"page up", "\x1b[5~", {0, 73}},
      {"page down", "\x1b[6~", {0, 81}},
      {"rxvt home", "\x1b[7~", {0, 71}},
      {"rxvt end", "\x1b[8~", {0, 79}},
      {"xterm F1", "\x1bOP", {0, 59}},
      {"xterm F2", "\x1bOQ", {0, 60}},
      {"xterm F3", "\x1bOR", {0, 61}},
      {"xterm F4", "\x1bOS", {0, 62}},
      {"vt F1", "\x1b[11~", {0, 59}},
      {"F5", "\x1b[15~", {0, 63}},
      {"F6", "\x1b[17~", {0, 64}},
      {"F7", "\x1b[18~", {0, 65}},
      {"F8", "\x1b[19~", {0, 66}},
      {"F9", "\x1b[20~", {0, 67}},
      {"F10", "\x1b[21~", {0, 68}},
      {"linux F1", "\x1b[[A", {0, 59}},
      {"linux F5", "\x1b[[E", {0, 63}},
      {"ctrl+up drops the modifier", "\x1b[1;5A", {0, 72}},
      {"shift+F1", "\x1b[1;2P", {0, 59}},
      {"ctrl+delete", "\x1b[3;5~", {0, 83}},
      {"unknown sequence is dropped", "\x1b[99~x", {'x'}},
      {"focus report is dropped", "\x1b[Iy", {'y'}},
      {"ALT+D as ESC d", "\x1b" "d", {0, 32}},
      {"ALT+D as ESC D", "\x1b" "D", {0, 32}},
      {"ALT+X", "\x1bx", {0, 45}},
      {"ALT+Q", "\x1bq", {0, 16}},
      {"ALT+M", "\x1bm", {0, 50}},
      {"ALT+1", "\x1b" "1", {0, 120}},
      {"ESC ESC is one ESC then ALT", "\x1b\x1b" "d", {27, 0, 32}},
      {"ESC then a blank", "\x1b ", {27, ' '}},
      {"meta bit letter", "\xe4x", {0, 32, 'x'}},
      {"UTF-8 e acute", "\xc3\xa9", {130}},
      {"UTF-8 light shade", "\xe2\x96\x91", {176}},
      {"UTF-8 pound", "\xc2\xa3", {156}},
      {"UTF-8 without a PC glyph", "\xf0\x9f\x8e\xb2" "a", {'a'}},
      {"a run of keys", "c\x1b[A\x1b[21~L", {'c', 0, 72, 0, 68, 'L'}},
  };
  for (const Case& c : cases) {
    Type(c.bytes);
    EXPECT_EQ(Keys(), c.keys) << c.name;
    KeyboardClear();
  }
}

// An ESC with nothing after it is the ESC key, but only once the short wait
// for the rest of a sequence has passed; a sequence whose rest arrives in
// time is still one key.
TEST_F(KeyboardTest, LoneEscapeAfterShortWait) {
  Type("\x1b");
  EXPECT_FALSE(KeyPressed());
  ClockAdvance(kKeyEscapeWaitMs - 1);
  EXPECT_FALSE(KeyPressed());
  ClockAdvance(1);
  EXPECT_EQ(Keys(), std::vector<int>{27});

  Type("\x1b");
  EXPECT_FALSE(KeyPressed());
  ClockAdvance(kKeyEscapeWaitMs / 2);
  Type("[2");
  EXPECT_FALSE(KeyPressed());
  ClockAdvance(kKeyEscapeWaitMs / 2);
  Type("0~");
  EXPECT_EQ(Keys(), (std::vector<int>{0, 67}));

  // KeyRead itself waits the lone ESC out (the idle wait runs the clock).
  Type("\x1b");
  EXPECT_EQ(KeyRead(), 27);
  EXPECT_FALSE(KeyPressed());
}

// The same waits on the real clock: KeyRead gives a lone ESC promptly, and
// an ESC followed by a letter is ALT.
TEST_F(KeyboardTest, LoneEscapeOnRealClock) {
  ClockSetManual(false);
  Type("\x1b");
  EXPECT_EQ(KeyRead(), 27);
  Type("\x1b" "d");
  EXPECT_EQ(KeyRead(), 0);
  EXPECT_EQ(KeyRead(), 32);
}

// A byte with the eighth bit set that nothing follows is a meta key too,
// once the wait for a UTF-8 continuation is over; cut sequences give their
// bytes as keys rather than losing them.
TEST_F(KeyboardTest, IncompleteSequencesAtTimeout) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
  };
  const std::vector<Case> cases = {
      {"meta D alone", "\xc4", {0, 32}},
      {"meta d alone", "\xe4", {0, 32}},
      {"ESC O alone is ALT+O", "\x1bO", {0, 24}},
      {"ESC [ alone", "\x1b[", {27, '['}},
  };
  for (const Case& c : cases) {
    Type(c.bytes);
    EXPECT_FALSE(KeyPressed()) << c.name;
    ClockAdvance(kKeyEscapeWaitMs);
    EXPECT_EQ(Keys(), c.keys) << c.name;
  }
}

// The end of the terminal's input ends the keyboard: no keys, nothing to
// poll, and line input reports it.
TEST_F(KeyboardTest, EndOfInputEndsKeyboard) {
  Type("x");
  close(fds_[1]);
  fds_[1] = -1;
  EXPECT_EQ(Keys(), std::vector<int>{'x'});
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(SysopTerminalInputFd(), -1);
  Text line;
  EXPECT_FALSE(KeyReadLine(line, 30));
}

// Line input echoes on the local screen, edits with backspace (which erases
// on screen too), ignores extended and control keys, stops taking
// characters at the maximum, and ends with Enter and a line end.
TEST_F(KeyboardTest, ReadLineEchoAndBackspace) {
  struct Case {
    const char* name;
    std::string typed;
    int max;
    const char* line;
    const char* screen;  // row 1 from column 1, 8 cells
  };
  const std::vector<Case> cases = {
      {"plain", "Bob\r", 30, "Bob", "Bob     "},
      {"backspace edits", "Bobx\x7f\x7fi\r", 30, "Boi", "Boi     "},
      {"backspace on empty", "\b\bAl\r", 30, "Al", "Al      "},
      {"extended keys ignored", "A\x1b[A\x1b[21~B\r", 30, "AB", "AB      "},
      {"controls ignored", "A\tB\x01\r", 30, "AB", "AB      "},
      {"maximum", "abcdef\r", 3, "abc", "abc     "},
      {"blanks only", "   \r", 30, "   ", "        "},
      {"cp437 letter", "Jos\xc3\xa9\r", 30, "Jos\x82", "Jos\x82    "},
      {"line feed typed ahead", "Bob\n", 30, "Bob", "Bob     "},
  };
  for (const Case& c : cases) {
    VideoReset();
    KeyboardClear();
    Type(c.typed);
    Text line;
    ASSERT_TRUE(KeyReadLine(line, c.max)) << c.name;
    EXPECT_EQ(std::string(line.c_str()), c.line) << c.name;
    EXPECT_EQ(ScreenText(1, 1, 8), c.screen) << c.name;
    EXPECT_EQ(VideoCursorRow(), 2) << c.name;
    EXPECT_EQ(VideoCursorColumn(), 1) << c.name;
  }
}

// The LF of a CR LF pair does not end the next line as an empty one.
TEST_F(KeyboardTest, ReadLineTakesCrLfAsOneEnd) {
  VideoReset();
  KeyboardClear();
  Type("Bob\r\nAnn\r\n\n");
  Text line;
  ASSERT_TRUE(KeyReadLine(line, 30));
  EXPECT_EQ(std::string(line.c_str()), "Bob");
  ASSERT_TRUE(KeyReadLine(line, 30));
  EXPECT_EQ(std::string(line.c_str()), "Ann");
  ASSERT_TRUE(KeyReadLine(line, 30));  // a second LF is an empty line of its own
  EXPECT_EQ(std::string(line.c_str()), "");
}

// Keys injected by tests come out as the PC gives them, and line input
// reads them without a terminal.
TEST(KeyboardInjection, KeysWithoutTerminal) {
  SysopConsoleReset();
  KeyboardClear();
  KeyboardInjectText("c");
  KeyboardInjectExtended(68);
  uint8_t raw[] = {27};
  KeyboardInject(raw, 1);
  EXPECT_EQ(KeyRead(), 'c');
  EXPECT_EQ(KeyRead(), 0);
  EXPECT_EQ(KeyRead(), 68);
  EXPECT_EQ(KeyRead(), 27);
  EXPECT_FALSE(KeyPressed());

  VideoReset();
  KeyboardInjectText("Sysop\r");
  Text line;
  EXPECT_TRUE(KeyReadLine(line, 255));
  EXPECT_EQ(line, "Sysop");
  KeyboardInjectText("half");
  EXPECT_FALSE(KeyReadLine(line, 255));  // no terminal to finish the line
  KeyboardClear();
}

}  // namespace
