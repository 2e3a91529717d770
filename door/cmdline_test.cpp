// The command line: the classic parameters beside the options, the usage
// errors, --help and --version, the drop file or folder that options name
// in place of a configuration file, the node the board gives, the door's
// folder and the caller's line.
#include "door/cmdline.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "door/config.h"
#include "door/door_fixture.h"
#include "door/session.h"
#include "door/startup.h"
#include "door/version.h"

namespace {

class CommandLine : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    setenv("DOOR_CONSOLE", "none", 1);
    for (const char* name : {"DOOR_COM1", "DOOR_COM2", "DOOR_COM3", "DOOR_COM4", "WWIV_INSTANCE", "SBBSNNUM"})
      unsetenv(name);
  }
  void TearDown() override {
    for (const char* name : {"DOOR_CONSOLE", "DOOR_COM1", "DOOR_COM2", "WWIV_INSTANCE", "SBBSNNUM"}) unsetenv(name);
    DoorTest::TearDown();
  }
  // A DOOR.SYS of a caller at the console (COM0:, no line) on node 3.
  std::string LocalDoorSys(const std::string& folder, const std::string& name = "DOOR.SYS") {
    std::string lines[] = {"COM0:", "0", "", "3", "", "", "", "", "", "Eve Adams", "Oslo", "", "", "",
                           "20", "", "", "", "30", "GR"};
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    std::filesystem::create_directories(folder);
    std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << s;
    return path;
  }
  // A DOOR32.SYS of a local caller (comm type 0, speed 0) on node 6.
  std::string LocalDoor32(const std::string& folder, const std::string& name = "DOOR32.SYS") {
    std::string s;
    for (const char* l : {"0", "0", "0", "Board", "1", "Kim Cole", "Kimmy", "20", "40", "1", "6"})
      s += std::string(l) + "\r\n";
    std::filesystem::create_directories(folder);
    std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << s;
    return path;
  }
};

std::vector<std::string> Params() {
  std::vector<std::string> params;
  for (int i = 1; i <= DoorParamCount(); ++i) params.push_back(DoorParam(i).c_str());
  return params;
}

// Options and parameters, alone and mixed; the classic form reads as it
// always did (an interrupt line of -1 is a parameter, not an option).
TEST_F(CommandLine, OptionsBesideTheClassicParameters) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> params;
    std::string drop, type;
    int node;
    bool local;
  } cases[] = {
      {{"DOOR.CFG"}, {"DOOR.CFG"}, "", "", 0, false},
      {{"DOOR.CFG", "/l"}, {"DOOR.CFG", "/l"}, "", "", 0, true},
      {{"DOOR.CFG", "-1"}, {"DOOR.CFG", "-1"}, "", "", 0, false},
      {{"-d", "/bbs/node1/door32.sys", "-t", "door32", "-n", "4"}, {}, "/bbs/node1/door32.sys", "DOOR32", 4, false},
      {{"--dropfile=/bbs/node2/", "--node=12", "--local"}, {}, "/bbs/node2/", "", 12, true},
      {{"-ln3", "-d/x"}, {}, "/x", "", 3, true},
      {{"NODE1.CFG", "--type", "WWIV", "5"}, {"NODE1.CFG", "5"}, "", "WWIV", 0, false},
      {{"--", "-d"}, {"-d"}, "", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "" : c.words[0]);
    std::vector<char*> argv{const_cast<char*>("casino")};
    for (const std::string& w : c.words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    DoorSetCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
    const DoorCommandLineRecord& o = DoorCommandLine();
    EXPECT_EQ(o.error.c_str(), std::string());
    EXPECT_EQ(Params(), c.params);
    EXPECT_EQ(o.drop.c_str(), c.drop);
    EXPECT_EQ(o.type.c_str(), c.type);
    EXPECT_EQ(o.node, c.node);
    EXPECT_EQ(DoorLocalLogonRequested(), c.local);
  }
}

// A mistake on the command line ends the door before anything else with
// one line that says what is wrong, and exit code 64.
TEST_F(CommandLine, UsageErrorsEndWithTheirMessageAndCode64) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"--bogus"}, "ERROR: Unknown option '--bogus' (casino --help lists them)!"},
      {{"-x", "DOOR.CFG"}, "ERROR: Unknown option '-x' (casino --help lists them)!"},
      {{"-n"}, "ERROR: -n needs a value!"},
      {{"--node", "0"}, "ERROR: --node takes a number from 1 to 32767, not '0'!"},
      {{"--node=x3"}, "ERROR: --node takes a number from 1 to 32767, not 'x3'!"},
      {{"-t", "FIDO"}, "ERROR: -t 'FIDO' is no BBS type (DOOR32, GAP, WWIV, RBBS, PCB, SF, WC, TRIBBS)!"},
      {{"--local=yes"}, "ERROR: --local takes no value!"},
      {{"-s", "fast", "DOOR.CFG"}, "ERROR: -s takes a number from 0 to 2147483647, not 'fast'!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TearDown();
    SetUp();
    std::filesystem::remove(LogPath());
    std::vector<char*> argv{const_cast<char*>("casino")};
    for (const std::string& w : c.words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    DoorSetCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
    Ending e = RunCatchingEnd(DoorStartup);
    EXPECT_TRUE(e.halted);
    EXPECT_EQ(e.code, kDoorExitCommandLine);
    EXPECT_EQ(e.standard_error, kBoxUtf8 + c.message + "\n");
    ASSERT_FALSE(LogLines().empty());
    EXPECT_NE(LogLines()[0].find(c.message.substr(std::string("ERROR: ").size())), std::string::npos)
        << LogLines()[0];
  }
}

// --help and --version answer on standard output, exit code 0, before
// anything is set up: no log line, the screen untouched.
TEST_F(CommandLine, HelpAndVersionAnswerOnStandardOutput) {
  for (const char* word : {"--help", "-h", "--version", "-V"}) {
    SCOPED_TRACE(word);
    SetCommandLine({word, "DOOR.CFG"});
    ::testing::internal::CaptureStdout();
    Ending e = RunCatchingEnd(DoorStartup);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(e.halted);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.standard_error, "");
    EXPECT_TRUE(LogLines().empty());
    if (word[1] == 'h' || word[2] == 'h') {
      EXPECT_EQ(out.rfind("Usage: casino CONFIG [/L | IRQ]\n       casino [OPTION]... [CONFIG]\n", 0), 0u) << out;
      for (const char* option : {"--dropfile", "--type", "--node", "--local", "--locked-speed", "--folder",
                                 "--line", "--help", "--version", "Exit codes"})
        EXPECT_NE(out.find(option), std::string::npos) << option;
    } else {
      EXPECT_EQ(out, std::string("casino (Druvo's Casino) ") + DoorVersion() + " (" + DoorBuild() + ")\n");
    }
  }
  EXPECT_NE(std::string(DoorVersion()), "");
  EXPECT_NE(std::string(DoorBuild()), "");
}

// With --dropfile no configuration file is needed: the drop file itself
// or its folder, the type given or told by the name (for a folder, the
// first kind of drop file found there).
TEST_F(CommandLine, DropFileOrFolderWithoutAConfiguration) {
  std::string node = folder_.path + "/node1";
  struct Case {
    const char* what;
    std::vector<std::string> words;
    std::vector<std::string> files;  // drop files written in node1 (lower case as boards write them)
    const char* read;                // the drop file read, or null for a failure
    int code;
    const char* message;
  } cases[] = {
      {"the file itself", {"-d", node + "/door32.sys"}, {"door32.sys"}, "door32.sys", 0, ""},
      {"its folder", {"-d", node}, {"door32.sys"}, "DOOR32.SYS", 0, ""},
      {"its folder with a separator", {"--dropfile", node + "/"}, {"DOOR.SYS"}, "DOOR.SYS", 0, ""},
      {"DOOR32.SYS first in a folder", {"-d", node}, {"DOOR.SYS", "door32.sys"}, "DOOR32.SYS", 0, ""},
      {"the type given", {"-d", node, "-t", "gap"}, {"DOOR.SYS", "door32.sys"}, "DOOR.SYS", 0, ""},
      {"a name of no type", {"-d", node + "/drop.txt"}, {}, nullptr, kDoorExitCommandLine,
       "' tells no BBS type; give it with --type!"},
      {"a folder of no drop file", {"-d", node}, {}, nullptr, kDoorExitDropFile, "ERROR: No drop file found in "},
      {"a missing file of its type", {"-d", node + "/DOOR32.SYS"}, {}, nullptr, kDoorExitDropFile, "not found!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    std::filesystem::remove_all(node);
    std::filesystem::create_directories(node);
    for (const std::string& f : c.files) {
      if (f == "door32.sys") LocalDoor32(node, f);
      else LocalDoorSys(node, f);
    }
    std::vector<char*> argv{const_cast<char*>("casino")};
    for (const std::string& w : c.words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    DoorSetCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
    DoorReadResult read = ReadDoorConfig();
    if (!c.read) {
      EXPECT_FALSE(read.ok);
      EXPECT_EQ(read.exit_code, c.code);
      EXPECT_NE(std::string(read.message.view()).find(c.message), std::string::npos) << read.message.c_str();
      continue;
    }
    EXPECT_TRUE(read.ok) << read.message.c_str();
    EXPECT_STREQ(DoorDropFileRead(), c.read);
    bool door_sys = std::string(c.read) == "DOOR.SYS";
    EXPECT_EQ(std::string(DoorSession.UserName.view()), door_sys ? "Eve Adams" : "Kim Cole");
  }
}

// An option beside a configuration file wins over its line: the drop
// folder and the locked speed here.
TEST_F(CommandLine, OptionsWinOverTheConfigurationsLines) {
  std::string other = folder_.path + "/other";
  LocalDoorSys(other);
  std::string config = folder_.Write("DOOR.CFG", "GAP\r\n/no/such/folder/\r\n\r\n\r\n0\r\n");
  SetCommandLine({config, "-d", other, "-s", "19200"});
  DoorReadResult read;
  Ending e = RunCatchingEnd([&read] { read = ReadDoorConfig(); });
  ASSERT_TRUE(read.ok) << read.message.c_str();
  EXPECT_EQ(std::string(DoorSession.UserName.view()), "Eve Adams");
  EXPECT_EQ(DoorSession.LockedBaudRate, 19200);
  EXPECT_NE(e.standard_error.find("Serial port locked at: 19200"), std::string::npos) << e.standard_error;
}

// The node the board gives: --node stands over the drop file's, and a
// failure before the drop file is read is logged under the node given
// (--node, else WWIV_INSTANCE or SBBSNNUM), not node 1.
TEST_F(CommandLine, TheNodeGivenIsTheNodeFromTheStart) {
  std::string node = folder_.path + "/node1";
  LocalDoorSys(node);  // names node 3
  SetCommandLine({"-d", node, "-n", "7"});
  Ending e = RunCatchingEnd(DoorStartup);
  ASSERT_FALSE(e.halted) << e.standard_error;
  EXPECT_EQ(DoorSession.NodeNumber, 7);
  RunCatchingEnd([] { DosHalt(0); });

  struct Case {
    const char* env;  // the board's variable, or null
    const char* value;
    std::vector<std::string> words;
    const char* node;
  } cases[] = {
      {nullptr, nullptr, {"-n", "9", "-d", folder_.path + "/missing/"}, " node 9 pid "},
      {"WWIV_INSTANCE", "4", {"-d", folder_.path + "/missing/"}, " node 4 pid "},
      {"SBBSNNUM", "12", {"-t", "GAP", "-d", folder_.path + "/missing/"}, " node 12 pid "},
      {"WWIV_INSTANCE", "4", {"-n", "2", "NO.CFG"}, " node 2 pid "},
      {nullptr, nullptr, {"NO.CFG"}, " node 1 pid "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    TearDown();
    SetUp();
    std::filesystem::remove(LogPath());
    if (c.env) setenv(c.env, c.value, 1);
    std::vector<char*> argv{const_cast<char*>("casino")};
    for (const std::string& w : c.words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    DoorSetCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
    Ending failed = RunCatchingEnd(DoorStartup);
    EXPECT_TRUE(failed.halted);
    std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find(std::string(c.node) + std::to_string(getpid()) + " error: "), std::string::npos)
        << lines[0];
  }
}

// --folder: the door works in its own folder (the log goes there) and
// takes relative paths from it; a folder it cannot enter is a usage error.
TEST_F(CommandLine, FolderIsWhereTheDoorWorks) {
  std::string door = folder_.path + "/door";
  LocalDoorSys(door + "/node1");
  unsetenv("DOOR_LOG");
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  SetCommandLine({"--folder", door, "-d", "node1/DOOR.SYS"});
  Ending e = RunCatchingEnd(DoorStartup);
  char there[4096];
  ASSERT_NE(getcwd(there, sizeof there), nullptr);
  ASSERT_EQ(chdir(here), 0);
  EXPECT_FALSE(e.halted) << e.standard_error;
  EXPECT_EQ(std::filesystem::canonical(there), std::filesystem::canonical(door));
  EXPECT_TRUE(std::filesystem::exists(door + "/CASINO.LOG"));
  RunCatchingEnd([] { DosHalt(0); });

  TearDown();
  SetUp();
  SetCommandLine({"-f", folder_.path + "/nowhere", "--local"});
  Ending bad = RunCatchingEnd(DoorStartup);
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(bad.code, kDoorExitCommandLine);
  EXPECT_EQ(bad.standard_error, kBoxUtf8 + "ERROR: Cannot enter the door's folder '" + folder_.path + "/nowhere'!\n");
}

// --line stands for the DOOR_COMn of the port the drop file names, and
// only that one; a local visit sets none.
TEST_F(CommandLine, LineIsThePortsSetting) {
  SetCommandLine({"--line", "connect:127.0.0.1:9", "-d", "x"});
  DoorSession.ComPort = 2;
  DoorApplyLineOption();
  EXPECT_STREQ(std::getenv("DOOR_COM2"), "connect:127.0.0.1:9");
  EXPECT_EQ(std::getenv("DOOR_COM1"), nullptr);
  unsetenv("DOOR_COM2");
  DoorSession.ComPort = 0;
  DoorApplyLineOption();
  for (const char* name : {"DOOR_COM1", "DOOR_COM2", "DOOR_COM3", "DOOR_COM4"}) EXPECT_EQ(std::getenv(name), nullptr);
}

}  // namespace
