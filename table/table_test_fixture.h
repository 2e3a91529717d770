// Test support for the table pieces and the casino's screens: a remote
// visit on COM1 over the in-memory line (manual clock, endings that throw),
// in the terminal mode a test picks, and what the caller received.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "console/console_test_fixture.h"
#include "door/session.h"
#include "platform/video.h"

// A remote visit at 38400 bit/s on COM1 over the in-memory line, the local
// screen as start-up leaves it, in the terminal mode a test picks.
class TableLineTest : public RemoteVisitTest {
 protected:
  TableLineTest() : RemoteVisitTest(38400) {}

  void SetUp() override {
    RemoteVisitTest::SetUp();
    VideoSetWindow(1, 1, 80, 23);
    DoorSession.UserName = "Jane Doe";
    Ansi();
  }

  // The terminal modes, as the opening screen leaves the flags.
  void Rip() {
    DoorSession.RipOn = true;
    DoorSession.AnsiOn = true;
  }
  void Ansi() {
    DoorSession.RipOn = false;
    DoorSession.AnsiOn = true;
  }
  void Plain() {
    DoorSession.RipOn = false;
    DoorSession.AnsiOn = false;
  }

  // An expectation builder in the current mode, starting from the local
  // screen's colour.
  ConsoleBytes Expect() const {
    ConsoleBytes e;
    e.ansi_on = DoorSession.AnsiOn;
    e.attribute = VideoTextAttr();
    return e;
  }
};

// The RIP lines the caller received, line ends and the colour sequences
// around them taken away (a RIP terminal that also speaks ANSI gets them).
inline std::string RipLines(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == 27 && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t end = bytes.find('m', i);
      if (end != std::string::npos) {
        i = end;
        continue;
      }
    }
    if (bytes[i] == '\r') continue;
    out += bytes[i];
  }
  return out;
}
