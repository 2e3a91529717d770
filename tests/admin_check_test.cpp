// casino-admin check: what the door would do with a configuration, over
// the door's own readers. Every drop file of the collection of real boards'
// files (kept beside the repository when it is there) gives the fields its
// expected.json lists; the door's failures come out as the door's own
// messages with a non-zero exit code.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/admin_support.h"
#include "tests/harness.h"
#include "tests/visit_folder.h"
#include "tests/source_file.h"

namespace {

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The BBS type whose drop file the sample folder holds.
std::string TypeOfSample(const std::filesystem::path& folder) {
  static const std::pair<const char*, const char*> kFiles[] = {
      {"door.sys", "GAP"},        {"pcboard.sys", "PCB"},   {"sfdoors.dat", "SF"},  {"dorinfo1.def", "RBBS"},
      {"callinfo.bbs", "WC"},     {"tribbs.sys", "TRIBBS"}, {"chain.txt", "WWIV"}, {"door32.sys", "DOOR32"},
  };
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& f : kFiles)
      if (name == f.first) return f.second;
  }
  return "";
}

// Where the door's rules and a board's meaning of a field part, the door's
// rules decide (and its own readers' tests say why): the field as the door
// reads it instead of the sample's expectation.
struct Departure {
  const char* sample;
  const char* field;
  const char* door;  // the value as check reports it (JSON text of a string, or a number/boolean)
};
constexpr Departure kDepartures[] = {
    // Blanks after the name are kept: nothing in a line is trimmed.
    {"doorsys-dos-ctrlz", "user_name", "JOHN PARKER   "},
    // Only a graphics code of 1 is ANSI.
    {"dorinfo-rbbs", "ansi", "false"},
    // The phone is the field at offset 61 of the caller's USERS record.
    {"pcboard", "phone", "504-555-0190"},
    // These formats' readers take no location or phone.
    {"sfdoors", "location", ""},
    {"sfdoors", "phone", ""},
    {"tribbs", "location", ""},
    {"tribbs", "phone", ""},
};

// The value as text, to compare JSON values of either file alike.
std::string Shown(const JsonValue& v) {
  switch (v.kind) {
    case JsonValue::kString: return v.text;
    case JsonValue::kNumber: return std::to_string(static_cast<long long>(v.number));
    case JsonValue::kBool: return v.flag ? "true" : "false";
    default: return "null";
  }
}

TEST(AdminCheck, EverySampleDropFileGivesItsExpectedFields) {
  const char* given = std::getenv("CASINO_DROPFILE_SAMPLES");
  std::string root = given ? given : SourceDir() + "/../shared/dropfile-samples";
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no sample collection at " << root;
  const char* fields[] = {"user_name", "alias", "location", "phone", "security_level", "time_left_minutes",
                          "speed", "com_port", "ansi", "node", "error_correcting"};
  int socket[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socket), 0);
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (!entry.is_directory() || !std::filesystem::exists(entry.path() / "expected.json")) continue;
    std::string sample = entry.path().filename().string();
    SCOPED_TRACE(sample);
    JsonValue expected;
    ASSERT_TRUE(ParseJson(ReadWhole(entry.path() / "expected.json"), &expected));
    std::string type = TypeOfSample(entry.path());
    ASSERT_FALSE(type.empty());

    DoorFolder folder;
    folder.Write("NODE.CFG", type + "\r\n" + entry.path().string() + "/\r\nsample\r\n\r\n0\r\n");
    // As a board that hands the caller's socket over as descriptor 7.
    AdminRun run = RunAdmin({"-d", folder.path, "check", "NODE.CFG", "--json"}, "", false, {{7, socket[0]}});
    JsonValue report;
    ASSERT_TRUE(ParseJson(run.out, &report)) << run.out << run.err;
    ASSERT_EQ(report["fields"].kind, JsonValue::kObject) << run.out;
    EXPECT_EQ(report["bbs_type"].text, type);
    EXPECT_TRUE(report["drop_file_found"].flag);
    for (const char* field : fields) {
      const JsonValue& want = expected[field];
      // Fields a board does not write are not compared; the line a
      // descriptor or standard input names is the caller's line below.
      if (want.kind == JsonValue::kNull || (std::string(field) == "com_port" && want.kind == JsonValue::kString))
        continue;
      std::string value = Shown(want);
      for (const Departure& d : kDepartures)
        if (sample == d.sample && std::string(field) == d.field) value = d.door;
      EXPECT_EQ(Shown(report["fields"][field]), value) << field;
    }
    // The caller's line: standard input/output, a descriptor handed over,
    // or the COM port's DOOR_COMn (none set here: standard input/output).
    const JsonValue& port = expected["com_port"];
    if (port.kind == JsonValue::kString && port.text.rfind("socket-fd-", 0) == 0) {
      EXPECT_EQ(report["caller_line_kind"].text, "descriptor") << run.out;
      EXPECT_EQ(Shown(report["caller_line_descriptor"]), port.text.substr(10)) << run.out;
    } else {
      EXPECT_EQ(report["caller_line_kind"].text, "stdio") << run.out;
    }
    EXPECT_TRUE(report["visit_would_start"].flag) << run.out;
    EXPECT_EQ(run.code, 0);
    ++checked;
  }
  EXPECT_GT(checked, 0);
  ::close(socket[0]);
  ::close(socket[1]);
}

// What the door would say and do, for set-ups that start a visit and for
// each of the door's own failures.
TEST(AdminCheck, ReportsTheDoorsOwnMessageAndWhetherAVisitWouldStart) {
  const std::string door_sys =
      "COM1:\r\n38400\r\n8\r\n2\r\nY\r\nY\r\nY\r\nY\r\nY\r\nJane Doe\r\nSpringfield\r\n555-0100\r\n555-0101\r\n\r\n"
      "30\r\n5\r\n01/01/99\r\n1800\r\n30\r\nGR\r\n";
  struct Case {
    const char* what;
    std::string config;   // NODE.CFG, when not empty
    bool with_drop_file;  // node/DOOR.SYS is there
    int code;
    std::string text;     // a part of the report
  };
  const Case cases[] = {
      {"a caller on COM1", "GAP\r\nnode/\r\n\r\n\r\n0\r\n", true, 0, "A visit would start."},
      {"a locked speed", "GAP\r\nnode/\r\n\r\n\r\n19200\r\n", true, 0, "The door says: \u25a0 Serial port locked at: 19200"},
      {"no configuration", "", false, 1, "The door says: \u25a0 ERROR: Unable to open file 'NODE.CFG'!"},
      {"an unknown board", "XYZ\r\nnode/\r\n\r\n\r\n0\r\n", true, 1,
       "The door says: \u25a0 Error in configuration--invalid BBS type 'XYZ'!"},
      {"a speed that is no number", "GAP\r\nnode/\r\n\r\n\r\nfast\r\n", true, 1,
       "The door says: \u25a0 Error in configuration file 'NODE.CFG'!"},
      {"no drop file", "GAP\r\nnode/\r\n\r\n\r\n0\r\n", false, 1,
       "The door says: \u25a0 ERROR: node/DOOR.SYS not found!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorFolder folder;
    std::filesystem::create_directory(folder.path + "/node");
    if (!c.config.empty()) folder.Write("NODE.CFG", c.config);
    if (c.with_drop_file) folder.Write("node/DOOR.SYS", door_sys);
    AdminRun run = RunAdmin({"-d", folder.path, "check", "NODE.CFG"});
    EXPECT_EQ(run.code, c.code);
    EXPECT_NE(run.out.find(c.text), std::string::npos) << run.out;
    if (c.code == 0) {
      EXPECT_NE(run.out.find("  name              Jane Doe\n"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("  port              1\n"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("Caller's line  COM1: standard input/output"), std::string::npos) << run.out;
    } else {
      EXPECT_NE(run.out.find("No visit would start."), std::string::npos) << run.out;
    }
    // A folder with no display files: each is reported missing.
    EXPECT_NE(run.out.find("  DRUVO1.ANS   missing"), std::string::npos) << run.out;
    // Checking made nothing but the lock file a visit makes: the folder
    // holds what the test put there, and GAMEDAT.MAP.LCK.
    size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder.path)) files += e.is_regular_file();
    EXPECT_EQ(files, (c.config.empty() ? 0u : 1u) + (c.with_drop_file ? 1u : 0u) + 1u);
    EXPECT_TRUE(std::filesystem::exists(folder.path + "/GAMEDAT.MAP.LCK"));
  }

  // A DOOR32.SYS socket handle that is not open where the door runs: the
  // door's line rule ends the visit with its message.
  DoorFolder folder;
  std::filesystem::create_directory(folder.path + "/node");
  folder.Write("NODE.CFG", "DOOR32\r\nnode/\r\n\r\n\r\n0\r\n");
  folder.Write("node/DOOR32.SYS", "2\r\n9\r\n38400\r\nBoard\r\n4\r\nReal Name\r\nHandle\r\n50\r\n30\r\n1\r\n6\r\n");
  AdminRun run = RunAdmin({"-d", folder.path, "check", "NODE.CFG"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("The door says: \u25a0 ERROR: DOOR32.SYS names handle 9"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  name              Real Name\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("No visit would start."), std::string::npos) << run.out;
}

// A DOOR.SYS of 20 lines (all a visit needs) on the port, with the minutes.
std::string DoorSys(const std::string& port, const std::string& minutes = "30") {
  return DoorSysLines{.port = port, .name = "Jane Doe", .city = "Springfield", .minutes = minutes}.Bytes();
}

// NODE.CFG of the checks below: the drop file in node/, lines 3 and 4
// empty, no locked speed.
const DoorConfigLines kNodeConfig = {.drop_folder = "node/", .line3 = "", .line4 = ""};

// The lines of the report that begin with the word.
std::vector<std::string> LinesStarting(const std::string& report, const std::string& word) {
  std::vector<std::string> found;
  for (const std::string& line : SplitLines(report))
    if (line.rfind(word, 0) == 0) found.push_back(line);
  return found;
}

// What the drop file gives that no visit could use: no time, too few
// lines, a caller's line the door could not open. Each is a problem check
// names, and it exits non-zero.
TEST(AdminCheck, ProblemsOfTheDropFileAndTheLine) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::string eleven;
  for (const std::string& line : SplitLines(DoorSys("COM1:"))) {
    if (eleven.size() > 0 && std::count(eleven.begin(), eleven.end(), '\n') == 11) break;
    eleven += line + "\r\n";
  }
  struct Case {
    const char* what;
    std::string door_sys;
    const char* com1;  // DOOR_COM1, or null
    bool socket_on_7;  // the board hands a socket over as descriptor 7
    int code;
    std::string shown;  // a line of the report
  } cases[] = {
      {"in order", DoorSys("COM1:"), nullptr, false, 0, "A visit would start."},
      {"0 minutes", DoorSys("COM1:", "0"), nullptr, false, 1,
       "Problem: the drop file gives 0 minutes left: the visit would end at once with \"Sorry, your time has "
       "expired!\""},
      {"minutes 4294967295 are the most there is", DoorSys("COM1:", "4294967295"), nullptr, false, 0,
       "  minutes           32767"},
      {"eleven lines", eleven, nullptr, false, 1, "is cut short: it has 11 lines, the door needs 20"},
      {"COM7: with the board's socket on 7", DoorSys("COM7:"), nullptr, true, 0,
       "Caller's line  COM1: descriptor 7 (telnet once the caller speaks it)"},
      {"COM7: with nothing on 7", DoorSys("COM7:"), nullptr, false, 1,
       "The door says: \u25a0 ERROR: the drop file names port 7 (descriptor 7), which is no serial port "
       "(COM1-COM4) and not open in the door!"},
      {"a serial device that is not there", DoorSys("COM1:"), "/dev/no-such-tty", false, 1,
       "Problem: the caller's line DOOR_COM1=/dev/no-such-tty cannot be had: cannot open /dev/no-such-tty: No such "
       "file or directory"},
      {"a descriptor that is not open", DoorSys("COM1:"), "fd:57", false, 1,
       "Problem: the caller's line DOOR_COM1=fd:57 cannot be had: descriptor 57 is not open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VisitFolder folder;
    folder.Config(kNodeConfig, "NODE.CFG");
    folder.Write("node/DOOR.SYS", c.door_sys);
    if (c.com1) setenv("DOOR_COM1", c.com1, 1);
    std::vector<std::pair<int, int>> handed;
    if (c.socket_on_7) handed.push_back({7, pair[0]});
    AdminRun run = RunAdmin({"-d", folder.path, "check", "NODE.CFG"}, "", false, handed);
    unsetenv("DOOR_COM1");
    EXPECT_EQ(run.code, c.code) << run.out;
    EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
    EXPECT_EQ(LinesStarting(run.out, "Problem:").empty(), c.code == 0) << run.out;
  }
  ::close(pair[0]);
  ::close(pair[1]);
}

// The folder as the board's account meets it: check, run as that account,
// opens or makes the lock file, makes and removes a temporary file beside
// the ledger, opens the ledger for writing and reads every page; what
// fails is a problem that names the file and why, and check exits
// non-zero. The tests run as root, so the tool runs as nobody (a copy of
// it where nobody can reach it).
TEST(AdminCheck, TheFolderAsTheBoardsAccountMeetsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to root and run the tool as nobody";
  if (ProgramForAnyAccount("casino-admin").empty()) GTEST_SKIP() << "no copy of casino-admin that nobody can run";
  struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no account nobody";
  struct Case {
    const char* what;
    mode_t folder_mode;
    const char* root_file;  // a file of root's, mode 0600 (or 0644 for the ledger)
    int code;
    std::string problem;    // the problem named, "" for none
  } cases[] = {
      {"in order: the lock file is made", 0777, nullptr, 0, ""},
      {"the lock file root made", 0777, "GAMEDAT.MAP.LCK", 1,
       "Problem: GAMEDAT.MAP.LCK: cannot be opened (file access denied; owner root, mode 0600; this check runs as "
       "nobody)"},
      {"a folder nobody may write", 0555, nullptr, 1,
       "Problem: the folder is not writable: no temporary file can be made beside the ledger (owner root, mode "
       "0555; this check runs as nobody)"},
      {"a ledger nobody may write", 0777, "GAMEDAT.MAP", 1,
       "Problem: GAMEDAT.MAP: cannot be opened for writing (file access denied; owner root, mode 0644; this check "
       "runs as nobody)"},
      {"a page nobody may read", 0777, "INS1.TXT", 1,
       "Problem: INS1.TXT: cannot be read (file access denied; owner root, mode 0600; this check runs as nobody): "
       "the instructions would end the visit with a run-time error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VisitFolder folder;
    folder.Config(kNodeConfig, "NODE.CFG");
    folder.Write("node/DOOR.SYS", DoorSys("COM1:"));
    folder.Write("INSL.TXT", "The rules.\r\n");
    if (c.root_file) {
      bool ledger = std::string(c.root_file) == "GAMEDAT.MAP";
      folder.Write(c.root_file, ledger ? std::string(2500, '\0') : std::string());
      ::chmod((folder.path + "/" + c.root_file).c_str(), ledger ? 0644 : 0600);
    }
    ::chmod(folder.path.c_str(), c.folder_mode);
    AdminRun run = RunAdmin({"-d", folder.path, "check", "NODE.CFG"}, "", /*as_nobody=*/true);
    ::chmod(folder.path.c_str(), 0755);
    EXPECT_EQ(run.code, c.code) << run.out << run.err;
    std::vector<std::string> problems = LinesStarting(run.out, "Problem:");
    if (c.problem.empty()) {
      EXPECT_TRUE(problems.empty()) << run.out;
      struct stat st;
      ASSERT_EQ(::stat((folder.path + "/GAMEDAT.MAP.LCK").c_str(), &st), 0) << run.out;
      EXPECT_EQ(st.st_uid, nobody->pw_uid);
      EXPECT_NE(run.out.find("Lock file  GAMEDAT.MAP.LCK was made"), std::string::npos) << run.out;
    } else {
      EXPECT_NE(std::find(problems.begin(), problems.end(), c.problem), problems.end()) << run.out;
    }
  }
}

// As root, check says who owns the folder and warns of every file in it
// that belongs to another account: a door run as the folder's owner may
// not write it.
TEST(AdminCheck, AsRootTheOwnersOfTheFolderAreShown) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no account nobody";
  VisitFolder folder;
  folder.Config(kNodeConfig, "NODE.CFG");
  folder.Write("node/DOOR.SYS", DoorSys("COM1:"));
  ASSERT_EQ(::chown(folder.path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(::chown((folder.path + "/NODE.CFG").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // The lock file root would make is given to the folder's owner.
  AdminRun run = RunAdmin({"-d", folder.path, "check", "NODE.CFG"});
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_NE(run.out.find("Folder owner  nobody (mode 0700)\n"), std::string::npos) << run.out;
  std::vector<std::string> warnings = LinesStarting(run.out, "Warning:");
  EXPECT_EQ(warnings, std::vector<std::string>{"Warning: node belongs to root, not to nobody who owns the folder "
                                               "(owner root, mode 0755)"})
      << run.out;
}

// DOOR_CONSOLE as the door takes it: a terminal is the sysop's console; a
// path that is no terminal or is not there gives none, for the door's
// reason.
TEST(AdminCheck, SysopConsoleIsJudgedAsTheDoorJudgesIt) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string terminal = ptsname(master);
  VisitFolder folder;
  folder.Config(kNodeConfig, "NODE.CFG");
  folder.Write("node/DOOR.SYS",
               "COM0:\r\n0\r\n8\r\n1\r\nY\r\nY\r\nY\r\nY\r\nY\r\nJane Doe\r\n\r\n\r\n\r\n\r\n10\r\n\r\n\r\n\r\n30\r\nGR\r\n");
  const std::pair<std::string, std::string> cases[] = {
      {terminal, "Sysop console  the terminal " + terminal + " (DOOR_CONSOLE)\n"},
      {folder.path + "/NODE.CFG", "(DOOR_CONSOLE), which is not a terminal: none\n"},
      {folder.path + "/missing", "(DOOR_CONSOLE), which cannot be opened (No such file or directory): none\n"},
      {"none", "Sysop console  none (DOOR_CONSOLE=none)\n"},
  };
  for (const auto& [setting, shown] : cases) {
    SCOPED_TRACE(setting);
    setenv("DOOR_CONSOLE", setting.c_str(), 1);
    AdminRun run = RunAdmin({"-d", folder.path, "check", "NODE.CFG"});
    EXPECT_NE(run.out.find(shown), std::string::npos) << run.out;
  }
  unsetenv("DOOR_CONSOLE");

  // What ALT+D would give there, by the door's rule: a drop file's "local"
  // alone gives no shell.
  struct Shell {
    const char* console;  // DOOR_CONSOLE (nullptr: unset)
    const char* shell;    // DOOR_SHELL (nullptr: unset)
    const char* shown;
  };
  const Shell shells[] = {
      {nullptr, nullptr, "Sysop shell  none for a visit the drop file calls local, only at a /L logon"},
      {nullptr, "maybe", "Sysop shell  none for a visit the drop file calls local, only at a /L logon"},
      {nullptr, "on", "Sysop shell  ALT+D opens one on the sysop's console (DOOR_SHELL=on)"},
      {"TERMINAL", nullptr, "Sysop shell  ALT+D opens one on the terminal DOOR_CONSOLE names"},
      {"TERMINAL", "Off", "Sysop shell  none: DOOR_SHELL is off"},
      {"none", "on", "Sysop shell  none: there is no sysop's console"},
  };
  for (const Shell& c : shells) {
    SCOPED_TRACE(std::string(c.console ? c.console : "-") + " " + (c.shell ? c.shell : "-"));
    std::string console = c.console && std::string(c.console) == "TERMINAL" ? terminal : c.console ? c.console : "";
    if (c.console) setenv("DOOR_CONSOLE", console.c_str(), 1);
    if (c.shell) setenv("DOOR_SHELL", c.shell, 1);
    AdminRun run = RunAdmin({"-d", folder.path, "check", "NODE.CFG"});
    EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
    unsetenv("DOOR_CONSOLE");
    unsetenv("DOOR_SHELL");
  }
  close(master);
}

}  // namespace
