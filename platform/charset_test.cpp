// The caller's character set as a setting: its words, and DOOR_CHARSET
// deciding how the lines start (the text on its way through the serial
// driver is the console's, console/serial_charset_test.cpp).
#include "platform/charset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/uart.h"

namespace {

TEST(CallerCharsetSetting, Words) {
  struct Case {
    const char* text;
    bool ok;
    CallerCharset charset;
  };
  const Case kCases[] = {
      {nullptr, true, CallerCharset::kCp437}, {"", true, CallerCharset::kCp437},
      {"cp437", true, CallerCharset::kCp437}, {"CP437", true, CallerCharset::kCp437},
      {"utf-8", true, CallerCharset::kUtf8},  {"UTF8", true, CallerCharset::kUtf8},
      {"auto", true, CallerCharset::kAuto},   {"Auto", true, CallerCharset::kAuto},
      {"latin1", false, CallerCharset::kCp437}, {"utf-16", false, CallerCharset::kCp437},
      {" utf-8", false, CallerCharset::kCp437},
  };
  for (const Case& c : kCases) {
    CallerCharset got = CallerCharset::kCp437;
    EXPECT_EQ(CallerCharsetFromText(c.text, &got), c.ok) << (c.text ? c.text : "null");
    if (c.ok) {
      EXPECT_EQ(got, c.charset) << (c.text ? c.text : "null");
    }
  }
}

// DOOR_CHARSET is read with the lines: utf-8 lines translate from the
// start, auto and cp437 ones not; a word it does not know is named.
TEST(CallerCharsetSetting, EnvironmentDecidesHowLinesStart) {
  struct Case {
    const char* value;
    bool ok;
    CallerCharset setting;
    bool translates;
  };
  const Case kCases[] = {
      {"utf-8", true, CallerCharset::kUtf8, true},
      {"auto", true, CallerCharset::kAuto, false},
      {"cp437", true, CallerCharset::kCp437, false},
      {"ebcdic", false, CallerCharset::kCp437, false},
  };
  for (const Case& c : kCases) {
    UartReset();
    setenv("DOOR_CHARSET", c.value, 1);
    std::string error;
    bool ok = UartAttachLinesFromEnvironment(&error);
    unsetenv("DOOR_CHARSET");
    EXPECT_EQ(UartCharsetSetting(), c.setting) << c.value;
    EXPECT_EQ(ok, c.ok) << c.value << ": " << error;
    if (!c.ok) {
      EXPECT_EQ(error.rfind(std::string("DOOR_CHARSET=") + c.value + ": unknown character set", 0), 0u)
          << error;
    }
    UartReset();
    UartSetCharsetSetting(c.setting);
    UartAttachMemoryLine(2);
    EXPECT_EQ(UartLineUtf8(2), c.translates) << c.value;
  }
  UartReset();
  EXPECT_EQ(UartCharsetSetting(), CallerCharset::kCp437);
}

}  // namespace
