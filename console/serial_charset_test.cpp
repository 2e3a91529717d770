// The caller's character set through the serial driver: the door's code
// page 437 text on its way to a UTF-8 terminal and the terminal's UTF-8 keys
// on their way back, over a memory line as a visit sends and receives them;
// the default passes every byte as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/serial.h"
#include "platform/charset.h"
#include "platform/clock.h"
#include "platform/uart.h"
#include "tests/model_reset.h"

namespace {

// COM1 on a memory line, the driver open, the line translating or not.
class CallerCharsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAllModels();
    ClockSetManual(true);
    UartAttachMemoryLine(1);
    ComOpen(1);
    ComConfigure(38400, 8, 0, 1);
    ComDriver.XonXoffFlowControl = false;
    MemoryLineTake(1);
    UartSetLineUtf8(1, true);
  }
  void TearDown() override { ResetAllModels(); }
  // What the caller's terminal receives for the door's bytes.
  static std::string Send(const std::string& bytes) {
    ComWriteText(Text(bytes.data(), bytes.size()));
    UartFlushTransmit();
    return MemoryLineTake(1);
  }
  // What the door reads after the caller's terminal sent the pieces, each
  // arriving (and delivered) on its own, as separate reads would.
  static std::string Receive(const std::vector<std::string>& pieces) {
    std::string got;
    for (const std::string& piece : pieces) {
      MemoryLineFeed(1, piece.data(), static_cast<int>(piece.size()));
      UartDeliverPending();
      while (ComCharWaiting()) got.push_back(static_cast<char>(ComReadChar()));
    }
    return got;
  }
};

TEST_F(CallerCharsetTest, DoorTextReachesTheTerminalAsUnicodeAndControlsPassUnchanged) {
  struct Case {
    const char* name;
    std::string door;
    std::string terminal;
  };
  const Case kCases[] = {
      {"single box", "\xDA\xC4\xC2\xBF\xB3\xC3\xC5\xB4\xC0\xC1\xD9", "┌─┬┐│├┼┤└┴┘"},
      {"double box", "\xC9\xCD\xCB\xBB\xBA\xCC\xCE\xB9\xC8\xCA\xBC", "╔═╦╗║╠╬╣╚╩╝"},
      {"blocks", "\xDB\xDC\xDF\xDD\xDE\xB0\xB1\xB2\xFE", "█▄▀▌▐░▒▓■"},
      {"accented names", "Ren\x82\x20M\x81ller \x8E\x99\x9A \xA4\xA5 \x87\x80", "René Müller ÄÖÜ ñÑ çÇ"},
      {"symbols", "\x9C\x9D\xE1\xE3\xF1\xF8\xFB\xAB", "£¥ßπ±°√½"},
      {"blank of the upper half", "\xFF", "\xC2\xA0"},
      {"colours, cursor and line ends", "\x1B[0;1;33;44m\x1B[12;40H\x1B[2J\r\n\b \b\a\f",
       "\x1B[0;1;33;44m\x1B[12;40H\x1B[2J\r\n\b \b\a\f"},
      {"controls 1-31 and 127 stay controls", std::string("\x01\x02\x0E\x1A\x1B\x1F\x7F", 7),
       std::string("\x01\x02\x0E\x1A\x1B\x1F\x7F", 7)},
      {"RIPscrip commands", "!|*\r\n!|1B00000200PRP0100\r\n!|c0F!|@2K0ABet\r\n",
       "!|*\r\n!|1B00000200PRP0100\r\n!|c0F!|@2K0ABet\r\n"},
  };
  for (const Case& c : kCases) EXPECT_EQ(Send(c.door), c.terminal) << c.name;
}

TEST_F(CallerCharsetTest, TerminalKeysArriveAsCodePage437OneKeyPerCharacter) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // as the reads deliver them
    std::string door;
  };
  const Case kCases[] = {
      {"plain keys and an arrow key", {"cL\r\x1B[A"}, "cL\r\x1B[A"},
      {"accented letters", {"Zoë Ørsted"}, "Zo\x89 rsted"},  // no Ø in 437: dropped
      {"accented name", {"René Müller"}, "Ren\x82 M\x81ller"},
      {"box drawing and blocks", {"─║█▒"}, "\xC4\xBA\xDB\xB1"},
      {"two bytes split across reads", {"\xC3", "\xA9x"}, "\x82x"},
      {"three bytes split across reads", {"\xE2\x95", "\x90", "y"}, "\xCDy"},
      {"no form in code page 437", {"€ ✓ 😀 ←"}, "   "},  // the arrow must not become ESC
      {"a sequence broken by a plain key", {"\xC3", "a", "\xE2\x94", "b"}, "ab"},
      {"a sequence broken by a new one", {"\xC3\xC3\xA9"}, "\x82"},
      {"broken by ESC", {"\xE2\x1B[B"}, "\x1B[B"},
      {"stray continuation bytes", {"\xA9q\x80\xBFr"}, "qr"},
      {"bytes UTF-8 never uses", {"\xC0\xAF\xC1\x81\xF5\x80\xFF\xFEz"}, "z"},
      {"overlong forms", {"\xE0\x80\xAE\xF0\x80\x81\x81s"}, "s"},
      {"a four-byte character split", {"\xF0\x9F", "\x98\x80", "t"}, "t"},
  };
  for (const Case& c : kCases) EXPECT_EQ(Receive(c.pieces), c.door) << c.name;
}

// Every character of the upper half goes out as its glyph and comes back
// as itself, so a caller can type whatever the door shows.
TEST_F(CallerCharsetTest, EveryUpperHalfCharacterGoesAndComesBack) {
  std::string upper;
  for (int c = 0x80; c < 0x100; ++c) upper.push_back(static_cast<char>(c));
  std::string terminal = Send(upper);
  EXPECT_EQ(Receive({terminal}), upper);
}

// A screen much larger than the transmit buffer grows threefold on the way
// and loses nothing.
TEST_F(CallerCharsetTest, LargeScreenGrowsWithoutLosingAByte) {
  std::string door;
  for (int i = 0; i < 60000; ++i) door.push_back(i % 81 == 80 ? '\n' : '\xDB');
  std::string terminal;
  for (size_t i = 0; i < door.size(); i += Text::kMax) {
    ComWriteText(Text(door.data() + i, std::min<size_t>(Text::kMax, door.size() - i)));
    UartFlushTransmit();
    terminal += MemoryLineTake(1);
  }
  std::string expected;
  for (char c : door) expected += c == '\n' ? "\n" : "█";
  EXPECT_EQ(terminal.size(), expected.size());
  EXPECT_EQ(terminal, expected);
}

// The default passes every byte both ways, the upper half included.
TEST_F(CallerCharsetTest, Cp437LinePassesEveryByte) {
  UartSetLineUtf8(1, false);
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  EXPECT_EQ(Send(all.substr(0, 128)) + Send(all.substr(128)), all);
  EXPECT_EQ(Receive({all.substr(0, 200), all.substr(200)}), all);
}

}  // namespace
