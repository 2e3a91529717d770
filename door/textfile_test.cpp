// The line and number reader of the door's text files: every kind of line
// end, Ctrl-Z, the 255-character cut, the number forms and their errors.
#include "door/textfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door_fixture.h"

namespace {

class TextFile : public ::testing::Test {
 protected:
  // Opens a file of exactly these bytes.
  void Open(const std::string& bytes) {
    std::string name = folder_.Write("file.txt", bytes);
    ASSERT_EQ(TextOpen(reader_, Text(name)), kDosOk);
  }
  std::string Line() { return std::string(TextReadLine(reader_).view()); }

  TempFolder folder_;
  TextReader reader_;
};

TEST_F(TextFile, LineEndsAndEndOfFile) {
  Open("abc\r\ndef\nghi\rjkl\r\r\nmno\x1Apqr\r\n");
  std::vector<std::string> want = {"abc", "def", "ghi", "jkl", "", "mno", "", ""};
  for (const std::string& w : want) EXPECT_EQ(Line(), w);
  EXPECT_EQ(TextClose(reader_), kDosOk);
}

TEST_F(TextFile, LongLineKeeps255Characters) {
  Open(std::string(300, 'x') + "\r\nnext\r\n");
  EXPECT_EQ(Line(), std::string(255, 'x'));
  EXPECT_EQ(Line(), "next");
  EXPECT_EQ(TextClose(reader_), kDosOk);
}

TEST_F(TextFile, SkippedLinesCountWhole) {
  Open(std::string(600, 'y') + "\nsecond\n\nfourth");
  TextSkipLine(reader_);
  EXPECT_EQ(Line(), "second");
  TextSkipLine(reader_);
  EXPECT_EQ(Line(), "fourth");
  EXPECT_EQ(TextClose(reader_), kDosOk);
}

// One number read from the start of a file, and the line after it.
TEST_F(TextFile, Numbers) {
  struct Case {
    std::string bytes;
    int32_t value;
    bool error;
    std::string next_line;  // the line read after the number
  } cases[] = {
      {"12\r\nafter\r\n", 12, false, "after"},
      {"+12\nafter", 12, false, "after"},
      {"-5 and words\r\nafter", -5, false, "after"},
      {"$FF\r\n", 255, false, ""},
      {"$ff\r\n", 255, false, ""},
      {"-$10\r\n", -16, false, ""},
      {"\r\n\r\n   \t 42\r\nafter", 42, false, "after"},  // line ends skipped before it
      {"", 0, false, ""},
      {"\r\n  \r\n\x1A 7", 0, false, ""},
      {"2400BPS\r\nafter", 0, true, "after"},
      {"12x\r\n", 0, true, ""},
      {"$\r\n", 0, true, ""},
      {"+\r\n", 0, true, ""},
      {"$FG\r\n", 0, true, ""},
      {"3600.00\r\n", 3600, false, ""},
      {"12.\r\n", 12, false, ""},
      {".5\r\n", 0, true, ""},
      {"1.2.3\r\n", 0, true, ""},
      {"70000\r\n", 70000, false, ""},
      // Beyond 32 bits the number is held at the end of the range.
      {"2147483647\r\n", 2147483647, false, ""},
      {"2147483648\r\n", 2147483647, false, ""},
      {"4294967297\r\n", 2147483647, false, ""},
      {"99999999999999999999999999999999\r\n", 2147483647, false, ""},
      {"-2147483648\r\n", INT32_MIN, false, ""},
      {"-4294967297\r\n", INT32_MIN, false, ""},
      {"$FFFFFFFF\r\n", 2147483647, false, ""},
      {"$100000005\r\n", 2147483647, false, ""},
      // Only the first 32 characters of a run count.
      {std::string(32, '0') + "12X\r\nafter", 0, false, "after"},
  };
  for (const Case& c : cases) {
    Open(c.bytes);
    int32_t value = TextReadNumber(reader_);
    std::string next = Line();
    int error = TextClose(reader_);
    SCOPED_TRACE("'" + c.bytes + "'");
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(error == kDosInvalidNumericFormat, c.error);
    if (!c.error) {
      EXPECT_EQ(error, kDosOk);
    }
    EXPECT_EQ(next, c.next_line);
  }
}

// A bad number leaves the reader going: later lines still read, the error
// shows when the file is closed.
TEST_F(TextFile, ErrorKeptUntilClose) {
  Open("x1\r\n7\r\nname\r\n");
  EXPECT_EQ(TextReadNumber(reader_), 0);
  EXPECT_EQ(TextReadNumber(reader_), 7);
  EXPECT_EQ(Line(), "name");
  EXPECT_EQ(TextClose(reader_), kDosInvalidNumericFormat);
}

TEST_F(TextFile, ZeroWord) {
  Open("KB\r\nKB\r\n");
  EXPECT_EQ(TextReadNumber(reader_, "KB"), 0);
  EXPECT_EQ(TextReadNumber(reader_), 0);
  EXPECT_EQ(TextClose(reader_), kDosInvalidNumericFormat);
}

TEST(TextToNumber, WholeText) {
  struct Case {
    const char* text;
    int32_t value;
    bool ok;
  } cases[] = {
      {"12", 12, true},  {"  12", 12, true}, {"12 ", 0, false}, {"x", 0, false},  {"", 0, false},
      {"$1F", 31, true}, {"-7", -7, true},   {"/L", 0, false},  {"1.5", 0, false}, {"  ", 0, false},
  };
  for (const Case& c : cases) {
    bool ok = !c.ok;
    EXPECT_EQ(TextToNumber(Text(c.text), &ok), c.value) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
  bool ok = false;
  EXPECT_EQ(TextToNumberWhole(Text(" 3600.00"), &ok), 3600);
  EXPECT_TRUE(ok);
}

}  // namespace
