// The RIPscrip encoder: MegaNum digits and widths, and every builder's text
// byte for byte.
#include "table/rip.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(MegaNum, Base36PaddedToTheWidthNeverCut) {
  struct Case {
    int32_t value;
    int16_t width;
    const char* text;
  };
  const Case cases[] = {
      {0, 2, "00"},      {5, 2, "05"},      {35, 2, "0Z"},     {36, 2, "10"},
      {100, 2, "2S"},    {450, 2, "CI"},    {1295, 2, "ZZ"},   {1296, 2, "100"},
      {10026, 4, "07QI"}, {0, 4, "0000"},   {35, 4, "000Z"},   {46655, 4, "0ZZZ"},
      {46656, 2, "1000"}, {5, 0, "05"},     {5, 1, "05"},      // at least two digits
      {7, 10, "0000000007"}, {7, 12, "0000000007"},            // at most 10 characters
      {INT32_MAX, 2, "ZIK0ZJ"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MegaNum(c.value, c.width), c.text) << c.value << " width " << c.width;
}

TEST(RipBuilders, EachCommandByteForByte) {
  struct Case {
    Text built;
    const char* text;
  };
  const Case cases[] = {
      {RipColor(15), "!|c0F"},
      {RipColor(0), "!|c00"},
      {RipTextXY(175, 70, "We Push!"), "!|@4V1YWe Push\\!|#"},
      {RipTextXY(0, 0, ""), "!|@0000|#"},
      {RipTextXY(639, 349, "|#!"), "!|@HR9P\\|#\\!|#"},  // no end of the command inside
      {RipFontStyle(2, 0, 6), "!|Y02000600"},
      {RipBar(0, 0, 639, 349), "!|B0000HR9P"},
      {RipBar(10, 20, 30, 40), "!|B0A0K0U14"},
      {RipFilledOval(320, 175, 50, 25), "!|o8W4V1E0P"},
      {RipOvalArc(100, 200, 0, 360, 15, 10), "!|V2S5K00A00F0A"},
      {RipLineStyle(0, 0, 3), "!|=00000003"},
      {RipLineStyle(4, 32767, 1), "!|=040PA701"},
      {RipFillStyle(1, 6), "!|S0106"},
      {RipFillStyle(11, 15), "!|S0B0F"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.built, c.text) << c.text;
}

// A text argument carries "!", "|" and "\" each behind a backslash, and
// every other byte (code page 437's included) as it is.
TEST(RipBuilders, TextArgumentsEscapeTheMarksOfTheCommandLine) {
  struct Case {
    const char* text;
    const char* argument;
  };
  const Case cases[] = {
      {"", ""},
      {"You Win.", "You Win."},
      {"I win!", "I win\\!"},
      {"!!", "\\!\\!"},
      {"a|b", "a\\|b"},
      {"C:\\CASINO\\", "C:\\\\CASINO\\\\"},
      {"\\!", "\\\\\\!"},
      {"$1000 \xFE <>", "$1000 \xFE <>"},
  };
  for (const Case& c : cases) EXPECT_EQ(RipTextArgument(c.text), c.argument) << c.text;
}

TEST(RipBuilders, ButtonStyleFieldsInOrder) {
  // The closing prompt's style: invertible, chiselled, shadowed label, plain,
  // bevelled, mouse button, label centred; hot key highlighted.
  Text style = RipButtonStyle(100, 20, 2,
                              false, true, false, true, false, true, false, false,  // 2 8 32
                              true, true, true, false, false, true, false, false,   // 256 512 1024 8192
                              3, 15, 0, 14, 8, 6, 0,
                              false, true, false, false, false,  // 2
                              14, 1);
  EXPECT_EQ(style, "!|1B2S0K0207QI030F000E080600020E01000000");

  // Each flag lands on its own bit, first flag lowest.
  for (int bit = 0; bit < 16; ++bit) {
    bool f[16] = {};
    f[bit] = true;
    Text t = RipButtonStyle(0, 0, 0, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9],
                            f[10], f[11], f[12], f[13], f[14], f[15], 0, 0, 0, 0, 0, 0, 0, false,
                            false, false, false, false, 0, 0);
    EXPECT_EQ(t.view().substr(10, 4), MegaNum(1 << bit, 4).view()) << bit;
  }
  for (int bit = 0; bit < 5; ++bit) {
    bool g[5] = {};
    g[bit] = true;
    Text t = RipButtonStyle(1, 2, 3, false, false, false, false, false, false, false, false, false,
                            false, false, false, false, false, false, false, 4, 5, 6, 7, 8, 9, 10,
                            g[0], g[1], g[2], g[3], g[4], 11, 12);
    std::string want = "!|1B01020300000405060708090A" + std::string(MegaNum(1 << bit, 2).view()) +
                       "0B0C000000";
    EXPECT_EQ(std::string(t.view()), want) << bit;
  }
  Text all = RipButtonStyle(0, 0, 0, true, true, true, true, true, true, true, true, true, true,
                            true, true, true, true, true, true, 0, 0, 0, 0, 0, 0, 0, true, true,
                            true, true, true, 0, 0);
  EXPECT_EQ(all, "!|1B0000001EKF000000000000000V0000000000");
}

}  // namespace
