// The door's text type: at most 255 characters, cut on every assignment and
// concatenation, bytes of code page 437 kept as they are.
#include "platform/text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Text, AssignmentCutsAt255) {
  std::string long_text(300, 'x');
  long_text[254] = 'L';
  Text a(long_text.c_str());
  Text b{std::string_view(long_text)};
  Text c(long_text.data(), 256);
  for (const Text& t : {a, b, c}) {
    EXPECT_EQ(t.size(), 255);
    EXPECT_EQ(t.Last(), 'L');
    EXPECT_EQ(t.c_str()[255], 0);
  }
  Text d;
  d = long_text.c_str();
  EXPECT_EQ(d.size(), 255);
  EXPECT_EQ(Text(nullptr).size(), 0);
  EXPECT_EQ(Text::Repeat('-', 400).size(), 255);
  EXPECT_EQ(Text::Repeat('-', -1).size(), 0);
}

TEST(Text, ConcatenationCutsAt255) {
  Text t = Text::Repeat('a', 250);
  t += "bcdefgh";
  EXPECT_EQ(t.size(), 255);
  EXPECT_EQ(t.view().substr(249), "abcdef");
  t.Push('z');
  EXPECT_EQ(t.size(), 255);
  EXPECT_EQ(t.Last(), 'f');
  Text half = Text::Repeat('h', 200);
  EXPECT_EQ((half + half).size(), 255);
  EXPECT_EQ((half + "0123456789012345678901234567890123456789012345678901234567890").size(), 255);
  EXPECT_EQ(("0123456789012345678901234567890123456789012345678901234567890" + half).size(), 255);
  Text self = half;
  self += self;  // appending a text to itself
  EXPECT_EQ(self, Text::Repeat('h', 255));
}

TEST(Text, BytesOfCodePage437AndZeroAreKept) {
  const char raw[] = {'\x82', '\xfe', '\0', 'a', '\xff'};
  Text t(raw, 5);
  ASSERT_EQ(t.size(), 5);
  EXPECT_EQ(t[0], 0x82);
  EXPECT_EQ(t[1], 0xFE);
  EXPECT_EQ(t[2], 0);
  EXPECT_EQ(t[4], 0xFF);
  EXPECT_EQ(Text::Char(0xFE)[0], 0xFE);
  EXPECT_FALSE(t == Text(raw, 4));
  EXPECT_TRUE(t == Text(raw, 5));
  EXPECT_EQ(t.Find(0xFE), 1);
  EXPECT_EQ(t.Find('q'), -1);
}

TEST(Text, PiecesStayWithinTheText) {
  Text t("Jane Doe");
  EXPECT_EQ(t.Left(4), "Jane");
  EXPECT_EQ(t.Left(40), "Jane Doe");
  EXPECT_EQ(t.Left(-2), "");
  EXPECT_EQ(t.Mid(5), "Doe");
  EXPECT_EQ(t.Mid(5, 1), "D");
  EXPECT_EQ(t.Mid(8), "");
  EXPECT_EQ(t.Mid(-3, 4), "Jane");
  EXPECT_EQ(t.Mid(2, -1), "");
  EXPECT_TRUE(Text().empty());
  EXPECT_EQ(Text().Last(), 0);
}

}  // namespace
