// The caller's character set as a setting: its words, and DOOR_CHARSET
// deciding how the lines start (the text on its way through the serial
// driver is the console's, console/serial_charset_test.cpp).
#include "platform/charset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/uart.h"

namespace {

// A whole text typed in UTF-8 (a name given to the tool): well-formed UTF-8
// becomes code page 437, anything else is said to be no UTF-8 (so the tool
// can take its bytes as they are), and a character code page 437 lacks is
// named.
TEST(Utf8Text, ToCodePage437OnlyWhenWellFormed) {
  struct Case {
    const char* bytes;
    Utf8TextResult result;
    const char* cp437;  // kDone: the text; kNoCp437Form: unused
    uint32_t missing;
  };
  const Case cases[] = {
      {"Jane Doe", Utf8TextResult::kDone, "Jane Doe", 0},
      {"zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m", Utf8TextResult::kDone, "zo\x89 \x8Fngstr\x94m", 0},
      {"\xE2\x96\xA0", Utf8TextResult::kDone, "\xFE", 0},             // the box, three bytes
      {"", Utf8TextResult::kDone, "", 0},
      {"\xC0\x80", Utf8TextResult::kNotUtf8, "", 0},                    // overlong NUL
      {"\xE0\x80\xBF", Utf8TextResult::kNotUtf8, "", 0},               // overlong
      {"caf\xC3", Utf8TextResult::kNotUtf8, "", 0},                     // cut off
      {"\x82t\x82", Utf8TextResult::kNotUtf8, "", 0},                   // code page 437 already
      {"a\xC3(b", Utf8TextResult::kNotUtf8, "", 0},                     // broken off
      {"\xF5\x80\x80\x80", Utf8TextResult::kNotUtf8, "", 0},            // beyond Unicode
      {"5 \xE2\x82\xAC", Utf8TextResult::kNoCp437Form, "", 0x20AC},     // the euro sign
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Text out("untouched");
    uint32_t missing = 0;
    Utf8TextResult r =
        Utf8TextToCp437(reinterpret_cast<const uint8_t*>(c.bytes), static_cast<int>(std::strlen(c.bytes)), &out, &missing);
    EXPECT_EQ(r, c.result);
    if (c.result == Utf8TextResult::kDone) {
      EXPECT_EQ(std::string(out.view()), c.cp437);
    } else if (c.result == Utf8TextResult::kNotUtf8) {
      EXPECT_EQ(std::string(out.view()), "untouched");
    } else {
      EXPECT_EQ(missing, c.missing);
    }
  }
}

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
