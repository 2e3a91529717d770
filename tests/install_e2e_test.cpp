// The programs as a sysop installs and first runs them: --help and
// --version, the exit codes a board sees, `cmake --install` (what
// `make install` runs) into a staging folder, `casino-admin install`
// laying a door folder out from there that plays, and the two commonest
// set-up mistakes (a lock file and a folder the board's account cannot
// write) each named in one line, run as that account.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "door/exitcodes.h"
#include "door/version.h"
#include "tests/harness.h"
#include "tests/visit_folder.h"

namespace fs = std::filesystem;

namespace {

// Runs the program with the arguments in the folder, standard input at its
// end at once, the environment of this process plus env (an empty value
// removes a variable); as the account uid/gid when given (>= 0).
ProgramRun RunIn(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                 const std::map<std::string, std::string>& env = {}, int uid = -1, int gid = -1) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramSetting how;
  how.cwd = cwd;
  how.env = env;
  how.uid = uid;
  how.gid = gid;
  return RunProgram(argv, how);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A DOOR.SYS of a caller at the console (COM0:), node 2.
std::string LocalDoorSys() {
  return DoorSysLines{.port = "COM0:", .speed = "0", .node = "2", .locked = "Y", .name = "Ann Local"}.Bytes();
}

// A folder under /tmp that every account can enter (mkdtemp makes it
// private), removed at the end.
struct OpenFolder {
  fs::path path;
  OpenFolder() {
    char name[] = "/tmp/casino-install-XXXXXX";
    if (mkdtemp(name) != nullptr && chmod(name, 0755) == 0) path = name;
  }
  ~OpenFolder() {
    std::error_code ignored;
    if (!path.empty()) {
      chmod(path.c_str(), 0755);
      fs::remove_all(path, ignored);
    }
  }
};

TEST(Install, ProgramsAnswerHelpAndVersion) {
  DoorFolder here;
  std::string door = CasinoBinary();
  ProgramRun help = RunIn(door, {"--help"}, here.path);
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("Usage: casino CONFIG [/L | IRQ]\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  ProgramRun version = RunIn(door, {"-V"}, here.path);
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, std::string("casino (Druvo's Casino) ") + DoorVersion() + " (" + DoorBuild() + ")\n");
  // The build names its commit (this tree is a git clone) or says it has none.
  EXPECT_TRUE(std::string(DoorBuild()).rfind("commit ", 0) == 0 || std::string(DoorBuild()) == "no commit known")
      << DoorBuild();
  ProgramRun admin = RunIn(BuiltProgram("casino-admin"), {"--version"}, here.path);
  EXPECT_EQ(admin.code, 0);
  EXPECT_EQ(admin.out, std::string("casino-admin (Druvo's Casino) ") + DoorVersion() + " (" + DoorBuild() + ")\n");
  // Neither wrote a file where it ran.
  EXPECT_TRUE(fs::is_empty(here.path));
}

// The exit codes a board sees, one set-up step each, with the visit's 0.
TEST(Install, ExitCodesByTheTable) {
  VisitFolder folder;
  folder.Config({.drop_folder = folder.path + "/node1/", .line3 = "", .line4 = ""}, "GAP.CFG");
  folder.Write("BAD.CFG", "FIDO\r\n");
  folder.Write("node1/DOOR.SYS", LocalDoorSys());
  std::map<std::string, std::string> env{{"DOOR_CONSOLE", "none"}};
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int code;
  } cases[] = {
      {"unknown option", {"--fast"}, {}, kDoorExitCommandLine},
      {"no configuration", {}, {}, kDoorExitCommandLine},
      {"interrupt line 16", {"GAP.CFG", "16"}, {}, kDoorExitCommandLine},
      {"configuration missing", {"NONE.CFG"}, {}, kDoorExitConfiguration},
      {"no such BBS type", {"BAD.CFG"}, {}, kDoorExitConfiguration},
      {"drop file missing", {"-t", "GAP", "-d", folder.path + "/node2/"}, {}, kDoorExitDropFile},
      {"a line setting that cannot be", {"-d", folder.path + "/node1/DOOR.SYS"}, {{"DOOR_CHARSET", "latin-1"}},
       kDoorExitCallerLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> all = env;
    all.insert(c.env.begin(), c.env.end());
    ProgramRun run = RunIn(CasinoBinary(), c.args, folder.path, all);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_NE(run.err.find("\xE2\x96\xA0 "), std::string::npos) << run.err;  // the door's one-line message
  }
}

// The set-up mistakes that kept callers out before: a lock file root made
// (mode 0600) and a folder the board's account cannot write. Run as that
// account, each ends with the run-time error and one line that names the
// file and why, on standard error and in the log.
TEST(Install, FilesTheBoardsAccountCannotWriteAreNamed) {
  bool root = geteuid() == 0;
  int uid = -1, gid = -1;
  std::string account;
  if (root) {
    struct passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no account nobody to run the door as";
    uid = static_cast<int>(nobody->pw_uid);
    gid = static_cast<int>(nobody->pw_gid);
    account = "nobody";
  } else {
    account = getpwuid(geteuid()) ? getpwuid(geteuid())->pw_name : "";
  }
  std::string door = ProgramForAnyAccount("casino");
  if (door.empty()) GTEST_SKIP() << "no copy of the door that " << account << " can run";

  struct Case {
    const char* what;
    bool folder_writable;  // else the folder is root's (the test's own account's when not root)
    int code;
    std::string named;  // the naming line, {F} standing for the folder
  } cases[] = {
      {"lock file of another's, mode 0600", true, 5,
       "GAMEDAT.MAP.LCK: permission denied (owner " + std::string(root ? "root" : account) +
           ", mode 0" + (root ? "600" : "000") + "; this door runs as " + account + ")"},
      {"folder not writable", false, 2,
       "GAMEDAT.MAP.LCK: cannot be made in {F}: permission denied (folder owner " +
           std::string(root ? "root" : account) + ", mode 0555; this door runs as " + account + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenFolder folder;
    OpenFolder logs;  // the log where the account can write it
    ASSERT_FALSE(folder.path.empty());
    WriteFile(folder.path / "DOOR.SYS", LocalDoorSys());
    if (c.folder_writable) {
      if (root) {
        ASSERT_EQ(chown(folder.path.c_str(), uid, gid), 0);
      }
      WriteFile(folder.path / "GAMEDAT.MAP.LCK", "");
      ASSERT_EQ(chmod((folder.path / "GAMEDAT.MAP.LCK").c_str(), root ? 0600 : 0000), 0);
    } else {
      ASSERT_EQ(chmod(folder.path.c_str(), 0555), 0);
    }
    if (root) {
      ASSERT_EQ(chown(logs.path.c_str(), uid, gid), 0);
    }
    std::string log = (logs.path / "CASINO.LOG").string();
    ProgramRun run = RunIn(door, {"-t", "GAP", "-d", "DOOR.SYS"}, folder.path.string(),
                                {{"DOOR_CONSOLE", "none"}, {"DOOR_LOG", log}}, uid, gid);
    std::string named = c.named;
    size_t at = named.find("{F}");
    if (at != std::string::npos) named.replace(at, 3, fs::canonical(folder.path).string());
    EXPECT_EQ(run.code, c.code) << run.err;
    std::string report = std::string("Runtime error ") + (c.code == 5 ? "5: file access denied." : "2: file not found.");
    EXPECT_EQ(run.err, report + "\n" + named + "\n");
    std::string lines = ReadFile(log);
    EXPECT_NE(lines.find(" error: " + report + "\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find(" error: " + named + "\n"), std::string::npos) << lines;
  }
}

// `cmake --install` of this build (what `make install` runs) into a
// staging folder lays out the programs, screens, pages, sample
// configuration, the boards' entries and the manual pages; `casino-admin
// install` lays a door folder out from there, owned by the board's account;
// and a visit there plays: the sysop's local logon, the menu, a farewell.
TEST(Install, MakeInstallLaysOutAFolderThatPlays) {
  OpenFolder stage;
  ASSERT_FALSE(stage.path.empty());
  std::string install = std::string("DESTDIR='") + stage.path.string() + "' '" CASINO_CMAKE_COMMAND "' --install '" +
                        CASINO_BINARY_DIR + "' --prefix /usr >/dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0) << install;
  fs::path prefix = stage.path / "usr";
  for (const char* file : {"bin/casino", "bin/casino-admin", "share/casino/DRUVO1.ANS", "share/casino/DRUVO2.RIP",
                           "share/casino/INSL.TXT", "share/casino/DOOR.CFG",
                           "share/casino/boards/synchronet/install-xtrn.ini",
                           "share/casino/boards/enigma/druvo-casino.hjson", "share/casino/boards/wwiv5/chain.txt",
                           "share/man/man1/casino.1", "share/man/man1/casino-admin.1", "share/doc/casino/README.md"})
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
  EXPECT_TRUE(access((prefix / "bin/casino").c_str(), X_OK) == 0);

  // The door folder, for the board's account (nobody, when the test is root).
  bool root = geteuid() == 0;
  fs::path door = stage.path / "opt/casino";
  // A folder laid out again: what the door, the tool and the league made
  // there as root before (private to root) becomes the account's as well.
  const std::vector<std::string> made_before{"GAMEDAT.MAP.BAK.4", "CASINO.LOG",   "CASINO10.HTML", "CASINOLG.DAT",
                                             "CASINOLG.DAT.LCK",  "CASINOLG.ANS", "CASINOLG.HTML", "LEAGUE.CFG"};
  if (root) {
    fs::create_directories(door);
    for (const std::string& name : made_before) {
      WriteFile(door / name, "made before\n");
      chmod((door / name).c_str(), 0600);
    }
  }
  std::vector<std::string> args{"install", door.string()};
  if (root) args.insert(args.end(), {"--owner", "nobody"});
  ProgramRun laid = RunIn((prefix / "bin/casino-admin").string(), args, stage.path.string());
  ASSERT_EQ(laid.code, 0) << laid.err;
  EXPECT_NE(laid.out.find("Door folder " + door.string()), std::string::npos) << laid.out;
  for (const char* file : {"casino", "casino-admin", "DRUVO1.ANS", "MINS.RIP", "INS6.TXT", "DOOR.CFG",
                           "install-xtrn.ini"})
    EXPECT_TRUE(fs::is_regular_file(door / file)) << file;
  if (root) {
    struct passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    struct stat st;
    std::vector<std::string> owned{"", "casino", "DRUVO1.ANS", "DOOR.CFG"};
    owned.insert(owned.end(), made_before.begin(), made_before.end());
    for (const std::string& file : owned) {
      ASSERT_EQ(stat((door / file).c_str(), &st), 0) << file;
      EXPECT_EQ(st.st_uid, nobody->pw_uid) << file;
    }
  }
  // As root without --owner the folder would be one the door cannot write:
  // refused, with the way to say it.
  if (root) {
    ProgramRun refused = RunIn((prefix / "bin/casino-admin").string(), {"install", (stage.path / "x").string()},
                                    stage.path.string());
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find("--owner ACCOUNT"), std::string::npos) << refused.err;
  }

  // A visit from the folder: no configuration, no wrapper.
  SysopTerminal sysop;
  ASSERT_TRUE(sysop.Start({(door / "casino").string(), "--local"}, {{"DOOR_CONSOLE", ""}}, door.string()));
  ASSERT_TRUE(sysop.screen.WaitForText("Please enter your name:", 10000)) << sysop.screen.Dump();
  sysop.Send("Ann Local\r");
  ASSERT_TRUE(sysop.screen.WaitForText("[B]andit", 15000)) << sysop.screen.Dump();
  sysop.Send("L");
  ASSERT_TRUE(sysop.screen.WaitForText("Thank you for playing!", 5000)) << sysop.screen.Dump();
  sysop.Send("q");
  EXPECT_EQ(sysop.WaitExit(5000), 0) << sysop.screen.Dump();
  EXPECT_TRUE(fs::is_regular_file(door / "GAMEDAT.MAP"));
  std::string log = ReadFile(door / "CASINO.LOG");
  EXPECT_NE(log.find(std::string("start: casino ") + DoorVersion()), std::string::npos) << log;
}

}  // namespace
