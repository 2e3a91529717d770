// A door console as start-up leaves it, for the console's unit tests: the
// screen model with its window of rows 1-23, a remote visit at 2400 bit/s
// on COM1 over the in-memory line, ANSI on, the manual clock at 12:00:00
// with the visit started then, and endings that throw instead of exiting.
// The remote visit itself is the base of the table's and the games'
// fixtures too.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "console/ansi.h"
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
#include "tests/model_reset.h"

// The ANSI colour sequence of an attribute, as the console sends it
// (written out here so the tests do not take the console's word for it).
inline std::string Colour(int attribute) {
  static const char kDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  std::string s = "\x1B[0";
  if (attribute & 0x80) s += ";5";
  if (attribute & 0x08) s += ";1";
  s += ";3";
  s += kDigit[attribute & 7];
  s += ";4";
  s += kDigit[(attribute >> 4) & 7];
  return s + "m";
}

// Bytes made readable in a failure message: ESC as \e, a line per line end.
inline std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 27) {
      out += "\\e";
    } else if (c == '\n') {
      out += "\\n\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 32 || c >= 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The bytes the console sends, built step by step with the colour in force
// tracked, as a DoorWriteLn restores it after the line end.
struct ConsoleBytes {
  bool ansi_on = true;
  int attribute = 7;
  std::string bytes;

  ConsoleBytes& C(int fg, int bg) {
    if (!ansi_on) return *this;
    attribute = bg * 16 + fg;
    bytes += Colour(attribute);
    return *this;
  }
  ConsoleBytes& G(int column, int row) {
    if (ansi_on) bytes += "\x1B[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    return *this;
  }
  ConsoleBytes& W(const std::string& text) {
    bytes += text;
    return *this;
  }
  ConsoleBytes& L(const std::string& text) {
    bytes += text;
    int before = attribute;
    C(7, 0);
    bytes += "\r\n";
    C(before & 15, before >> 4);
    return *this;
  }
};

// Row of the screen model (absolute 1-25), trailing blanks cut.
inline std::string Row(int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column)
    text += static_cast<char>(VideoMemory[(row - 1) * 160 + (column - 1) * 2]);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A remote visit as start-up leaves it: every model reset, no sysop
// console, endings that throw instead of exiting, the manual clock at
// 12:00:00 with the visit started then and 60 minutes to play, ANSI on, and
// the caller on COM1 over the in-memory line at the fixture's speed. Every
// model is reset again after the test.
class RemoteVisitTest : public ::testing::Test {
 protected:
  explicit RemoteVisitTest(int32_t speed) : speed_(speed) {}

  void SetUp() override {
    setenv("DOOR_CONSOLE", "none", 1);
    ResetAllModels();
    DosSetHaltThrows(true);
    ClockSetManual(true);
    ClockSetTimeOfDay(12, 0, 0);
    DoorSession.StartHour = 12;
    DoorSession.TimeLimit = 60;
    DoorSession.AnsiOn = true;
    UartAttachMemoryLine(1);
    DoorSession.ComPort = 1;
    DoorSession.BaudRate = speed_;
    ComOpen(1);
    ComConfigure(speed_, 8, 0, 1);
    Sent();  // what opening the port put on the line is not the test's
  }

  void TearDown() override { ResetAllModels(); }

  // Everything sent to the caller since the last call.
  static std::string Sent() {
    IdleFlush();
    return MemoryLineTake(1);
  }

  // Bytes typed by the caller, delivered into the driver's ring.
  static void CallerTypes(const std::string& bytes) {
    MemoryLineFeed(1, bytes.data(), static_cast<int>(bytes.size()));
    UartDeliverPending();
  }

 private:
  int32_t speed_;
};

// The door console at 2400 bit/s, its window rows 1-23.
class ConsoleTest : public RemoteVisitTest {
 protected:
  ConsoleTest() : RemoteVisitTest(2400) {}

  void SetUp() override {
    RemoteVisitTest::SetUp();
    VideoSetWindow(1, 1, 80, 23);
    DoorSession.UserName = "Jane Caller";
  }

  // A local visit: speed 0, nothing goes to the line.
  void MakeLocal() { DoorSession.BaudRate = 0; }

  // Row of the screen model (absolute 1-25), trailing blanks cut.
  static std::string ScreenRow(int row) { return Row(row); }

  static uint8_t CellAttribute(int column, int row) {
    return VideoMemory[(row - 1) * 160 + (column - 1) * 2 + 1];
  }

  // Runs an ending: the code of the halt, or -1 when the call returned.
  template <typename F>
  static int HaltCode(F&& f) {
    try {
      f();
    } catch (const DosHaltException& halt) {
      return halt.code;
    }
    return -1;
  }
};
