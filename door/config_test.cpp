// The command line and the door configuration file: every failure with its
// message, the BBS types and the drop file each one reads, the drop
// directory's final separator, the locked speed and the local logon.
#include "door/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "door/door_fixture.h"
#include "door/session.h"
#include "platform/keyboard.h"

namespace {

// What a reading came to: the door's message when it failed (code page
// 437, "■" as character 254), and what it wrote to standard error on the
// way.
struct ConfigReading {
  bool failed = false;
  std::string message;
  std::string standard_error;
  int exit_code = 0;  // the code start-up ends the door with
};

class Config : public DoorTest {
 protected:
  ConfigReading Read() {
    ConfigReading reading;
    ::testing::internal::CaptureStderr();
    DoorReadResult result = ReadDoorConfig();
    reading.standard_error = ::testing::internal::GetCapturedStderr();
    reading.failed = !result.ok;
    reading.message = std::string(result.message.view());
    reading.exit_code = result.exit_code;
    return reading;
  }
  // A configuration file of these bytes in the temporary folder; the
  // command line names it, with the further parameters given.
  std::string WriteConfig(const std::string& bytes) { return folder_.Write("DOOR.CFG", bytes); }
  // A configuration naming the temporary folder as the drop directory.
  std::string ConfigFor(const std::string& type, const std::string& locked = "0") {
    return WriteConfig(type + "\r\n" + folder_.Dir() + "\r\nfree\r\nfree\r\n" + locked + "\r\n");
  }
  // A DOOR.SYS of a remote caller in the folder.
  void WriteDoorSys() {
    std::string s;
    const char* lines[] = {"COM1:", "2400", "", "1", "", "", "", "", "", "Eve Adams",
                           "", "", "", "", "10", "", "", "", "30", "GR"};
    for (const char* l : lines) s += std::string(l) + "\r\n";
    folder_.Write("DOOR.SYS", s);
  }
};

// A reading that fails gives the door's message back and shows nothing:
// start-up shows it as it ends the door.
TEST_F(Config, NoParameter) {
  ConfigReading e = Read();
  EXPECT_TRUE(e.failed);
  EXPECT_EQ(e.message, "\xFE ERROR: Config file name not specified on command line!");
  EXPECT_EQ(e.exit_code, kDoorExitCommandLine);
  EXPECT_EQ(e.standard_error, "");
  EXPECT_EQ(ScreenRowText(1), std::string(kScreenColumns, ' '));
}

TEST_F(Config, FailureTable) {
  struct Case {
    const char* what;
    std::string bytes;  // the file's contents; empty: no file
    std::string param;  // parameter 1 as typed
    std::string message;
  } cases[] = {
      {"cannot be opened", "", "no/such.cfg", "ERROR: Unable to open file 'no/such.cfg'!"},
      {"line 5 letters", "GAP\r\nC:\\BBS\r\n\r\n\r\nfast\r\n", "DOOR.CFG",
       "Error in configuration file 'DOOR.CFG'!"},
      {"line 5 with a unit", "GAP\r\nC:\\BBS\r\n\r\n\r\n19200bps\r\n", "DOOR.CFG",
       "Error in configuration file 'DOOR.CFG'!"},
      {"unknown type", "xyz\r\nC:\\BBS\r\n", "DOOR.CFG", "Error in configuration--invalid BBS type 'XYZ'!"},
      {"type with a blank", "GAP \r\nC:\\BBS\r\n", "DOOR.CFG",
       "Error in configuration--invalid BBS type 'GAP '!"},
      {"type with a blank in front", " wc\r\n", "DOOR.CFG", "Error in configuration--invalid BBS type ' WC'!"},
      {"empty file", "", "DOOR.CFG", "Error in configuration--invalid BBS type ''!"},
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    std::string path = WriteConfig(c.bytes);
    if (c.param == "no/such.cfg") std::remove(path.c_str());
    // Parameter 1 is used as typed: relative to the current directory.
    std::string param = c.param == "DOOR.CFG" ? path : c.param;
    SetCommandLine({param});
    ConfigReading e = Read();
    EXPECT_TRUE(e.failed);
    std::string want = c.message;
    if (c.param == "DOOR.CFG") {
      size_t at = want.find("'DOOR.CFG'");
      if (at != std::string::npos) want.replace(at + 1, 8, path);
    }
    EXPECT_EQ(e.message, "\xFE " + want);
    EXPECT_EQ(e.exit_code, kDoorExitConfiguration);
  }
}

// Only a regular file is a configuration: a FIFO (whose open would wait for
// a writer) and a device that never runs dry are refused at once with the
// message for a file that cannot be opened.
TEST_F(Config, NoRegularFileIsRefusedAtOnce) {
  std::string fifo = folder_.path + "/FIFO.CFG";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string link = folder_.path + "/ZERO.CFG";
  ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
  alarm(20);  // a reader that blocks or never ends fails the test
  for (const std::string& param : {fifo, link, std::string("/dev/zero")}) {
    SCOPED_TRACE(param);
    SetCommandLine({param});
    ConfigReading e = Read();
    EXPECT_TRUE(e.failed);
    EXPECT_EQ(e.message, "\xFE ERROR: Unable to open file '" + param + "'!");
  }
  alarm(0);
}

// Each keyword in any case reads its own drop file (here: reports it
// missing, in the drop directory as written).
TEST_F(Config, TypesChooseTheirDropFile) {
  struct Case {
    const char* type;
    const char* file;
  } cases[] = {
      {"gap", "DOOR.SYS"},     {"Pcb", "PCBOARD.SYS"},  {"sf", "SFDOORS.DAT"}, {"rbbs", "DORINFO1.DEF"},
      {"WC", "CALLINFO.BBS"},  {"tribbs", "TRIBBS.SYS"}, {"wWiV", "CHAIN.TXT"},   {"Door32", "DOOR32.SYS"},
  };
  std::string dir = folder_.Dir();
  for (const Case& c : cases) {
    SetUp();
    SetCommandLine({ConfigFor(c.type)});
    ConfigReading e = Read();
    EXPECT_EQ(e.message, "\xFE ERROR: " + dir + c.file + " not found!") << c.type;
  }
}

// Line 2 gets a final separator in its own style when it has none; the
// message names the folder as written, small letters and all.
TEST_F(Config, DropDirectoryEndsInASeparator) {
  struct Case {
    const char* line;
    const char* path;
  } cases[] = {
      {"C:\\BBS", "C:\\BBS\\"}, {"C:\\BBS\\", "C:\\BBS\\"}, {"", "\\"}, {"/bbs/node1/", "/bbs/node1/"},
      {"/bbs/Node1", "/bbs/Node1/"}, {"nodes/one", "nodes/one/"}, {"node1", "node1/"}, {"C:", "C:\\"},
      {"c:\\bbs/x", "c:\\bbs/x/"},
  };
  for (const Case& c : cases) {
    SetUp();
    SetCommandLine({WriteConfig(std::string("GAP\r\n") + c.line + "\r\n\r\n\r\n0\r\n")});
    ConfigReading e = Read();
    EXPECT_EQ(std::string(DoorSession.DropPath.view()), c.path) << c.line;
    EXPECT_EQ(e.message, "\xFE ERROR: " + std::string(c.path) + "DOOR.SYS not found!");
  }
}

TEST_F(Config, LockedSpeedShownAfterTheDropFile) {
  WriteDoorSys();
  SetCommandLine({ConfigFor("GAP", "19200")});
  ConfigReading e = Read();
  EXPECT_FALSE(e.failed);
  EXPECT_EQ(DoorSession.LockedBaudRate, 19200);
  EXPECT_EQ(DoorSession.BaudRate, 2400);
  EXPECT_EQ(e.standard_error, kBoxUtf8 + "Serial port locked at: 19200\n");
  EXPECT_EQ(ScreenRowText(1).substr(0, 30), "\xFE Serial port locked at: 19200");

  // A drop file that is missing is reported, and the speed is not.
  std::remove((folder_.Dir() + "DOOR.SYS").c_str());
  SetUp();
  SetCommandLine({ConfigFor("GAP", "19200")});
  e = Read();
  EXPECT_TRUE(e.failed);
  EXPECT_EQ(e.standard_error.find("locked"), std::string::npos);
}

TEST_F(Config, FourLinesAndLineFeedsOnly) {
  WriteDoorSys();
  SetCommandLine({WriteConfig("gap\n" + folder_.Dir() + "\nthree\nfour\n")});
  ConfigReading e = Read();
  EXPECT_FALSE(e.failed) << e.message;
  EXPECT_EQ(DoorSession.LockedBaudRate, 0);
  EXPECT_EQ(e.standard_error, "");
  EXPECT_EQ(std::string(DoorSession.UserName.view()), "Eve Adams");
}

// Lines after the fifth are never read, and a number on parameter 2 leaves
// the drop file to be read as usual.
TEST_F(Config, ExtraLinesAndAnIrqParameter) {
  WriteDoorSys();
  SetCommandLine({WriteConfig("GAP\r\n" + folder_.Dir() + "\r\n\r\n\r\n$4B00\r\nnot a number\r\n"), "5"});
  ConfigReading e = Read();
  EXPECT_FALSE(e.failed) << e.message;
  EXPECT_EQ(DoorSession.LockedBaudRate, 19200);
  EXPECT_EQ(std::string(DoorSession.UserName.view()), "Eve Adams");
}

TEST_F(Config, LocalLogonAsksUntilANameIsGiven) {
  for (const char* flag : {"/L", "/l"}) {
    SetUp();
    SetCommandLine({WriteConfig("no such board\r\nC:\\NOWHERE\r\n\r\n\r\n9600\r\n"), flag});
    KeyboardInjectText("\rPat Q\r");
    ConfigReading e = Read();
    EXPECT_FALSE(e.failed) << e.message;
    EXPECT_EQ(std::string(DoorSession.UserName.view()), "Pat Q");
    EXPECT_EQ(ScreenRowText(1).substr(0, 13), "\xFE Local Logon");
    EXPECT_EQ(ScreenRowText(2).substr(0, 27), "\xFE Please enter your name:  ");
    EXPECT_EQ(ScreenRowText(3).substr(0, 31), "\xFE Please enter your name: Pat Q");
    // Nothing else of the record changes; the directory stays as read and
    // the locked speed is not announced.
    EXPECT_EQ(std::string(DoorSession.DropPath.view()), "C:\\NOWHERE");
    EXPECT_EQ(DoorSession.LockedBaudRate, 9600);
    EXPECT_EQ(DoorSession.BaudRate, 0);
    EXPECT_EQ(DoorSession.ComPort, 0);
    EXPECT_EQ(DoorSession.TimeLimit, 60);
    EXPECT_EQ(DoorSession.SecurityLevel, 0);
    EXPECT_EQ(e.standard_error.find("locked"), std::string::npos);
  }
}

TEST_F(Config, LocalLogonTakesBlanksAndNeedsAKeyboard) {
  SetCommandLine({ConfigFor("GAP"), "/L"});
  KeyboardInjectText("  \r");
  ConfigReading e = Read();
  EXPECT_FALSE(e.failed);
  EXPECT_EQ(std::string(DoorSession.UserName.view()), "  ");

  // No keyboard at all: the question could never be answered.
  SetUp();
  SetCommandLine({ConfigFor("GAP"), "/L"});
  e = Read();
  EXPECT_TRUE(e.failed);
  EXPECT_NE(e.message.find("ERROR: No local keyboard"), std::string::npos);
}

TEST_F(Config, ParametersAndUpperCase) {
  SetCommandLine({"one", "two", "three"});
  EXPECT_EQ(DoorParamCount(), 3);
  EXPECT_EQ(std::string(DoorParam(2).view()), "two");
  EXPECT_TRUE(DoorParam(4).empty());
  EXPECT_TRUE(DoorParam(0).empty());
  EXPECT_EQ(std::string(UpperCaseText(Text("abz\x82\x84{AZ}`")).view()), "ABZ\x82\x84{AZ}`");
  SetCommandLine({std::string(300, 'p')});
  EXPECT_EQ(DoorParam(1).size(), 255);
}

}  // namespace
