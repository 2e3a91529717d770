// casino-admin check: what the door would do with a configuration, over
// the door's own readers. Every drop file of the collection of real boards'
// files (kept beside the repository when it is there) gives the fields its
// expected.json lists; the door's failures come out as the door's own
// messages with a non-zero exit code.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/admin_support.h"
#include "tests/harness.h"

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
  const char* source = std::getenv("CASINO_SOURCE_DIR");
  std::string root = given ? given : std::string(source ? source : ".") + "/../shared/dropfile-samples";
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
    // Checking touched nothing: the folder holds what the test put there.
    size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder.path)) files += e.is_regular_file();
    EXPECT_EQ(files, (c.config.empty() ? 0u : 1u) + (c.with_drop_file ? 1u : 0u));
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

// DOOR_CONSOLE as the door takes it: a terminal is the sysop's console; a
// path that is no terminal or is not there gives none, for the door's
// reason.
TEST(AdminCheck, SysopConsoleIsJudgedAsTheDoorJudgesIt) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string terminal = ptsname(master);
  DoorFolder folder;
  std::filesystem::create_directory(folder.path + "/node");
  folder.Write("NODE.CFG", "GAP\r\nnode/\r\n\r\n\r\n0\r\n");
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
  close(master);
}

}  // namespace
