// Door start-up and shutdown: the order of a real visit (the drop file read
// before the interrupt line is checked, the port programmed at the locked
// speed, the window and status line laid out), and after every ending the
// status rows blank, the colours light grey on black and the port released
// with DTR raised. Endings that leave the process are run in a child and
// checked by exit code, signal and standard error.
#include "door/startup.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/output.h"
#include "console/serial.h"
#include "door/door_fixture.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/keyboard.h"

namespace {

constexpr uint16_t kCom1 = 0x3F8;

// Every cell of the screen an 'X' in yellow on blue, so that a clearing
// shows.
void DirtyScreen() {
  for (int i = 0; i < kVideoBytes; i += 2) {
    VideoMemory[i] = 'X';
    VideoMemory[i + 1] = 0x1E;
  }
}

// Rows from..to (absolute) hold only blanks in light grey on black.
bool RowsBlank(int from, int to) {
  for (int row = from; row <= to; ++row)
    for (int column = 1; column <= kScreenColumns; ++column) {
      int at = (row - 1) * 160 + (column - 1) * 2;
      if (VideoMemory[at] != ' ' || VideoMemory[at + 1] != 7) return false;
    }
  return true;
}

// The divisor latch of COM1, read as the hardware gives it.
int Com1Divisor() {
  uint8_t lcr = PortIn(kCom1 + 3);
  PortOut(kCom1 + 3, lcr | 0x80);
  int divisor = PortIn(kCom1) | (PortIn(kCom1 + 1) << 8);
  PortOut(kCom1 + 3, lcr);
  return divisor;
}

// What every ending must leave: status rows blank, light grey on black,
// the window on the status rows with the cursor at its start, the port
// released with DTR up. Empty when all holds, else what does not.
std::string AfterShutdownFaults() {
  std::string faults;
  if (!RowsBlank(24, 25)) faults += " status rows not blank;";
  if (VideoTextAttr() != 7) faults += " attribute not 7;";
  int left, top, right, bottom;
  VideoGetWindow(&left, &top, &right, &bottom);
  if (left != 1 || top != 24 || right != 80 || bottom != 25) faults += " window not rows 24-25;";
  if (VideoCursorColumn() != 1 || VideoCursorRow() != 24) faults += " cursor not at 1,24;";
  if (ComDriver.PortOpen) faults += " port still open;";
  if (ComDriver.UartBase != 0 && !(PortIn(ComDriver.UartBase + 4) & 0x01)) faults += " DTR dropped;";
  return faults;
}

// Exit handler of the child processes, added before start-up so that it runs
// after the door's shutdown: reports on standard error what it left.
void ReportShutdown() {
  std::string faults = AfterShutdownFaults();
  std::fprintf(stderr, "after shutdown:%s\n", faults.empty() ? " all in order" : faults.c_str());
}

// The child's temporary folder goes with it.
std::string ChildFolder;
void RemoveChildFolder() { std::filesystem::remove_all(ChildFolder); }

class Startup : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    setenv("DOOR_CONSOLE", "none", 1);
    for (const char* name : {"DOOR_COM1", "DOOR_COM2", "DOOR_COM3", "DOOR_COM4"}) unsetenv(name);
    ClockSetManual(true);
    ClockSetTimeOfDay(13, 14, 15);
    // The lines from the environment first, then COM1 and COM2 in memory
    // (start-up keeps the lines it finds attached).
    std::string error;
    ASSERT_TRUE(UartAttachLinesFromEnvironment(&error)) << error;
    UartAttachMemoryLine(1);
    UartAttachMemoryLine(2);
  }
  // A configuration in the folder naming it as the drop directory.
  std::string Config(const std::string& locked = "0") {
    return folder_.Write("DOOR.CFG", "GAP\r\n" + folder_.Dir() + "\r\n\r\n\r\n" + locked + "\r\n");
  }
  // DOOR.SYS of a remote caller on COM1 at 2400 bit/s with ANSI.
  void DoorSys(const std::string& port = "COM1:") {
    std::string lines[] = {port, "2400", "", "1", "", "", "", "", "", "Eve Adams", "Oslo", "", "", "",
                           "20", "", "", "", "30", "GR"};
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    folder_.Write("DOOR.SYS", s);
  }
  // Runs start-up in a child-to-be: ends are real, the folder goes with it.
  void ChildStart() {
    DosSetHaltThrows(false);
    ChildFolder = folder_.path;
    DosAddExitHandler(RemoveChildFolder);
    DosAddExitHandler(ReportShutdown);
    DoorStartup();
  }
};

TEST_F(Startup, RemoteVisitInOrderThenShutdown) {
  DoorSys();
  SetCommandLine({Config("19200")});
  DirtyScreen();
  Ending e = RunCatchingEnd(DoorStartup);
  ASSERT_FALSE(e.halted) << e.standard_error;
  // The locked speed was announced before the screen was cleared.
  EXPECT_EQ(e.standard_error, kBoxUtf8 + "Serial port locked at: 19200\n");
  EXPECT_EQ(std::string(DoorSession.FirstName.view()), "Eve");
  EXPECT_EQ(DoorSession.NonstandardIrq, 0);
  EXPECT_EQ(DoorSession.StartHour, 13);
  EXPECT_EQ(DoorSession.StartMinute, 14);
  EXPECT_EQ(DoorSession.StartSecond, 15);
  // The port runs at the locked speed, 8N1; the status line shows the
  // caller's speed.
  ASSERT_TRUE(ComDriver.PortOpen);
  EXPECT_EQ(ComDriver.UartBase, kCom1);
  EXPECT_EQ(Com1Divisor(), 115200 / 19200);
  EXPECT_EQ(PortIn(kCom1 + 3), 0x03);
  EXPECT_NE(ScreenRowText(25).find("(2400)"), std::string::npos) << ScreenRowText(25);
  // Rows 1-23 are blank and the door's window, the cursor at its start.
  EXPECT_TRUE(RowsBlank(1, 23));
  int left, top, right, bottom;
  VideoGetWindow(&left, &top, &right, &bottom);
  EXPECT_EQ(top, 1);
  EXPECT_EQ(bottom, 23);
  EXPECT_EQ(left, 1);
  EXPECT_EQ(right, 80);
  EXPECT_EQ(VideoCursorRow(), 1);
  EXPECT_EQ(VideoTextAttr(), 7);
  MemoryLineTake(1);

  // The door's own end: the handler runs and gives everything back.
  VideoSetTextAttr(0x1E);
  e = RunCatchingEnd([] { DosHalt(0); });
  EXPECT_TRUE(e.halted);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(AfterShutdownFaults(), "");
  IdleFlush();
  std::string sent = MemoryLineTake(1);
  std::string grey(AnsiColorSequence(7).view());
  ASSERT_GE(sent.size(), grey.size());
  EXPECT_EQ(sent.substr(sent.size() - grey.size()), grey);

  // It has taken itself off: a further ending does not run it again.
  DirtyScreen();
  RunCatchingEnd([] { DosHalt(0); });
  EXPECT_FALSE(RowsBlank(24, 25));
}

// Failures during start-up: the message stays on the screen, the handler
// still runs, the exit code names what failed.
TEST_F(Startup, FailuresRunTheHandler) {
  struct Case {
    const char* what;
    bool drop_file;
    const char* irq;  // parameter 2, or null
    std::string message;
    int code;
  } cases[] = {
      {"no parameter", false, nullptr, "ERROR: Config file name not specified on command line!", kDoorExitCommandLine},
      {"IRQ 16", true, "16", "ERROR: Invalid Nonstandard IRQ!", kDoorExitCommandLine},
      {"IRQ -1", true, "-1", "ERROR: Invalid Nonstandard IRQ!", kDoorExitCommandLine},
      {"IRQ 70000", true, "70000", "ERROR: Invalid Nonstandard IRQ!", kDoorExitCommandLine},
      {"IRQ 2^32 + 5 is no IRQ 5", true, "4294967301", "ERROR: Invalid Nonstandard IRQ!", kDoorExitCommandLine},
      {"missing drop file before IRQ", false, "16", "ERROR: ", kDoorExitDropFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    if (c.drop_file) {
      DoorSys();
    } else {
      std::remove((folder_.Dir() + "DOOR.SYS").c_str());
    }
    if (c.irq) {
      SetCommandLine({Config(), c.irq});
    } else {
      SetCommandLine({});
    }
    DirtyScreen();
    Ending e = RunCatchingEnd(DoorStartup);
    EXPECT_TRUE(e.halted);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.standard_error.substr(0, kBoxUtf8.size() + c.message.size()), kBoxUtf8 + c.message);
    if (!c.drop_file && c.irq) {
      EXPECT_NE(e.standard_error.find("DOOR.SYS not found!"), std::string::npos);
    }
    EXPECT_EQ(AfterShutdownFaults(), "");
    // The message itself stays where it was written.
    EXPECT_EQ(ScreenRowText(1).substr(0, 9), "\xFE ERROR: ");
  }
}

// The visit's line is attached once the drop file is read: a bad setting of
// the caller's port ends the door with its reason after that.
TEST_F(Startup, BadLineSettingEndsWithItsReason) {
  UartReset();
  setenv("DOOR_COM1", "carrier-pigeon:7", 1);
  DoorSys();
  SetCommandLine({Config()});
  Ending e = RunCatchingEnd(DoorStartup);
  unsetenv("DOOR_COM1");
  EXPECT_TRUE(e.halted);
  EXPECT_EQ(e.code, kDoorExitCallerLine);
  EXPECT_EQ(e.standard_error.rfind(kBoxUtf8 + "ERROR: DOOR_COM1=carrier-pigeon:7", 0), 0u) << e.standard_error;
  EXPECT_EQ(AfterShutdownFaults(), "");
}

// The character set is read with the visit's line, once the drop file is
// read; a local visit reads it too.
TEST_F(Startup, BadCharsetSettingEndsWithItsReason) {
  UartReset();
  setenv("DOOR_CHARSET", "latin-1", 1);
  DoorSys();
  SetCommandLine({Config()});
  Ending e = RunCatchingEnd(DoorStartup);
  unsetenv("DOOR_CHARSET");
  EXPECT_TRUE(e.halted);
  EXPECT_EQ(e.code, kDoorExitCallerLine);
  EXPECT_EQ(e.standard_error.rfind(kBoxUtf8 + "ERROR: DOOR_CHARSET=latin-1: unknown character set", 0), 0u)
      << e.standard_error;
  EXPECT_EQ(AfterShutdownFaults(), "");
}

// Parameter 2 as the interrupt line: 0-15 accepted, anything that is no
// number means the standard line.
TEST_F(Startup, InterruptLineParameter) {
  struct Case {
    const char* param;  // null: one parameter only
    int irq;
    uint8_t vector;
    bool slave;
  } cases[] = {
      {nullptr, 0, 0x0C, false}, {"0", 0, 0x0C, false}, {"15", 15, 0x77, true},
      {"3", 3, 0x0B, false},     {"abc", 0, 0x0C, false}, {" 7", 7, 0x0F, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param ? c.param : "(none)");
    TearDown();
    SetUp();
    DoorSys();
    if (c.param) {
      SetCommandLine({Config(), c.param});
    } else {
      SetCommandLine({Config()});
    }
    Ending e = RunCatchingEnd(DoorStartup);
    ASSERT_FALSE(e.halted) << e.standard_error;
    EXPECT_EQ(DoorSession.NonstandardIrq, c.irq);
    EXPECT_TRUE(ComDriver.PortOpen);
    EXPECT_EQ(ComDriver.IrqVector, c.vector);
    EXPECT_EQ(ComDriver.SlavePic, c.slave);
  }
}

TEST_F(Startup, LocalLogonOpensNoPort) {
  SetCommandLine({folder_.Write("DOOR.CFG", "nonsense\r\n"), "/l"});
  KeyboardInjectText("Pat Q\r");
  Ending e = RunCatchingEnd(DoorStartup);
  ASSERT_FALSE(e.halted) << e.standard_error;
  EXPECT_EQ(DoorSession.NonstandardIrq, 0);
  EXPECT_FALSE(ComDriver.PortOpen);
  EXPECT_EQ(std::string(DoorSession.FirstName.view()), "Pat");
  EXPECT_NE(ScreenRowText(25).find("(LOCAL)"), std::string::npos) << ScreenRowText(25);
  e = RunCatchingEnd([] { DosHalt(0); });
  EXPECT_EQ(AfterShutdownFaults(), "");
}

// A caller whose drop file names no port: nothing to open or close.
TEST_F(Startup, PortZeroIsALocalSession) {
  DoorSys("COM0:");
  SetCommandLine({Config()});
  Ending e = RunCatchingEnd(DoorStartup);
  ASSERT_FALSE(e.halted) << e.standard_error;
  EXPECT_FALSE(ComDriver.PortOpen);
  EXPECT_EQ(DoorSession.BaudRate, 0);
  e = RunCatchingEnd([] { DosHalt(0); });
  EXPECT_EQ(AfterShutdownFaults(), "");
}

// Real endings of a process, seen from outside.
class StartupDeathTest : public Startup {};

TEST_F(StartupDeathTest, EndingsOfTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DoorSys();
  std::string config = Config();

  SetCommandLine({});
  EXPECT_EXIT(ChildStart(), ::testing::ExitedWithCode(kDoorExitCommandLine),
              "ERROR: Config file name not specified on command line!\nafter shutdown: all in order");

  SetCommandLine({config, "16"});
  EXPECT_EXIT(ChildStart(), ::testing::ExitedWithCode(kDoorExitCommandLine),
              "ERROR: Invalid Nonstandard IRQ!\nafter shutdown: all in order");

  SetCommandLine({config});
  EXPECT_EXIT(
      {
        ChildStart();
        DosHalt(0);
      },
      ::testing::ExitedWithCode(0), "^after shutdown: all in order\n$");

  // The board's signals end the visit through the same handler.
  for (int sig : {SIGTERM, SIGINT}) {
    EXPECT_EXIT(
        {
          ChildStart();
          ClockSetManual(false);
          raise(sig);
          for (;;) ClockDelay(100);
        },
        ::testing::KilledBySignal(sig), "^after shutdown: all in order\n$");
  }
}

}  // namespace
