// The sysop's log: the lines of a visit (start, failure, end with how it
// ended, the rounds and the balance's change), the DOOR_LOG setting,
// rotation, a planted link never followed, and many writers at once with
// every line whole.
#include "door/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <regex>
#include <set>
#include <string>

#include "console/keys.h"
#include "console/serial.h"
#include "door/door_fixture.h"
#include "door/startup.h"
#include "door/version.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/uart.h"

namespace {

// A whole line: stamp, node, event.
const std::regex kWholeLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d+) pid (\d+) ([\w ]+): (.*))");

// The event text of a line ("start: ..."), or "" when the line is not whole.
std::string EventOf(const std::string& line) {
  std::smatch m;
  if (!std::regex_match(line, m, kWholeLine)) return "";
  return m[3].str() + ": " + m[4].str();
}

class DoorLog : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    setenv("DOOR_CONSOLE", "none", 1);
    for (const char* name : {"DOOR_COM1", "DOOR_COM2", "DOOR_COM3", "DOOR_COM4"}) unsetenv(name);
    ClockSetManual(true);
    ClockSetTimeOfDay(13, 14, 15);
    UartAttachMemoryLine(1);
  }
  // Configuration and DOOR.SYS of a remote caller on COM1, node 3.
  std::string Visit() {
    std::string lines[] = {"COM1:", "2400", "", "3", "", "", "", "", "", "Eve Adams", "Oslo", "", "", "",
                           "20", "", "", "", "30", "GR"};
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    folder_.Write("DOOR.SYS", s);
    return folder_.Write("DOOR.CFG", "GAP\r\n" + folder_.Dir() + "\r\n\r\n\r\n0\r\n");
  }
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    for (const std::string& line : LogLines()) events.push_back(EventOf(line));
    return events;
  }
};

TEST_F(DoorLog, AVisitLogsItsStartAndItsEndWithRoundsAndBalance) {
  SetCommandLine({Visit()});
  Ending e = RunCatchingEnd(DoorStartup);
  ASSERT_FALSE(e.halted) << e.standard_error;
  DoorLogSetVisitTotals(4, -120);
  RunCatchingEnd([] { DosHalt(0); });
  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, kWholeLine)) << lines[0];
  EXPECT_EQ(m[1].str(), "3");
  EXPECT_EQ(m[2].str(), std::to_string(getpid()));
  // The version and build, the configuration as given and the drop file
  // as found, then the caller, the alias and the line.
  std::string start = std::string("start: casino ") + DoorVersion() + " (" + DoorBuild() + "); config " + Visit() +
                      "; DOOR.SYS read: " + folder_.Dir() + "DOOR.SYS; caller \"Eve Adams\"; no alias; line COM1: ";
  EXPECT_EQ(EventOf(lines[0]).rfind(start, 0), 0u) << lines[0];
  EXPECT_EQ(EventOf(lines[1]), "end: left; rounds 4; balance -120");
}

// Each way a visit ends gives its word in the end line; a failure gives
// its message first, in UTF-8.
TEST_F(DoorLog, EveryEndingSaysHowItEnded) {
  struct Case {
    const char* what;
    std::function<void()> end;
    std::vector<std::string> last;  // the last lines' events
  };
  const Case cases[] = {
      {"left", [] { DosHalt(0); }, {"end: left; rounds 2; balance +35"}},
      {"time",
       [] {
         DoorSession.TimeLimit = 0;
         InputWatch watch = InputWatchStart();
         InputWatchLimits(watch);
       },
       {"end: time; rounds 2; balance +35"}},
      {"inactivity",
       [] {
         InputWatch watch = InputWatchStart();
         for (int i = 0; i < 3; ++i) {
           ClockAdvance(61000);
           InputWatchLimits(watch);
         }
       },
       {"end: inactivity; rounds 2; balance +35"}},
      {"carrier",
       [] {
         MemoryLineHangUp(1);
         DoorReadKey();
       },
       {"end: carrier lost; rounds 2; balance +35"}},
      {"sysop F9",
       [] {
         KeyboardInjectExtended(67);
         ReadLocalKey();
       },
       {"end: sysop F9; rounds 2; balance +35"}},
      {"run-time error",
       [] { DosRunError(101); },
       {"error: Runtime error 101: disk write error.", "end: failed; rounds 2; balance +35"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorLogReset();
    std::remove(LogPath().c_str());
    UartReset();
    ComReset();
    UartAttachMemoryLine(1);
    KeyboardClear();
    DoorSessionReset();
    SetCommandLine({Visit()});
    ASSERT_FALSE(RunCatchingEnd(DoorStartup).halted);
    DoorLogSetVisitTotals(2, 35);
    Ending e = RunCatchingEnd(c.end);
    ASSERT_TRUE(e.halted);
    std::vector<std::string> events = Events();
    ASSERT_GE(events.size(), c.last.size() + 1);
    std::vector<std::string> last(events.end() - static_cast<long>(c.last.size()), events.end());
    EXPECT_EQ(last, c.last);
  }
}

TEST_F(DoorLog, AFailureAtStartUpIsLoggedWithItsEnding) {
  SetCommandLine({folder_.path + "/MISSING.CFG"});
  Ending e = RunCatchingEnd(DoorStartup);
  ASSERT_TRUE(e.halted);
  std::vector<std::string> events = Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "error: Unable to open file '" + folder_.path + "/MISSING.CFG'!");
  EXPECT_EQ(events[1], "end: failed");
  // The message on standard error (a pipe here) is UTF-8, as before.
  EXPECT_EQ(e.standard_error, kBoxUtf8 + "ERROR: Unable to open file '" + folder_.path + "/MISSING.CFG'!\n");
}

TEST_F(DoorLog, TheSettingMovesTheLogOrSwitchesItOff) {
  std::string moved = folder_.path + "/logs/node.log";
  std::filesystem::create_directory(folder_.path + "/logs");
  setenv("DOOR_LOG", moved.c_str(), 1);
  SetCommandLine({Visit()});
  ASSERT_FALSE(RunCatchingEnd(DoorStartup).halted);
  RunCatchingEnd([] { DosHalt(0); });
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
  std::ifstream in(moved);
  std::string first;
  ASSERT_TRUE(std::getline(in, first));
  EXPECT_EQ(EventOf(first).rfind("start: ", 0), 0u) << first;

  for (const char* off : {"off", "OFF"}) {
    DoorLogReset();
    DoorSessionReset();
    setenv("DOOR_LOG", off, 1);
    SetCommandLine({folder_.path + "/MISSING.CFG"});
    ASSERT_TRUE(RunCatchingEnd(DoorStartup).halted);
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
    EXPECT_FALSE(std::filesystem::exists(folder_.path + "/" + off));
  }
}

// DOOR_LOG naming one of the door's own files in its folder (the ledger,
// its lock, a screen, an instruction page, a bulletin), under any name or
// spelling that is that file, is refused with a line on standard error:
// the file is left as it was (or never made), and the log goes to
// CASINO.LOG. A file of that name in another folder is a log like any.
TEST_F(DoorLog, ALogNamedAsOneOfTheDoorsOwnFilesIsRefused) {
  struct Case {
    const char* setting;  // DOOR_LOG, from the door's folder
    const char* present;  // a file of the door's there before ("": none)
    const char* what;     // what the door says the setting is ("": a log)
  } cases[] = {
      {"GAMEDAT.MAP", "", "the player ledger"},  // no ledger yet: by name
      {"gamedat.map", "", "the player ledger"},
      {"GAMEDAT.MAP", "GAMEDAT.MAP", "the player ledger"},
      {"./sub/../GAMEDAT.MAP", "GAMEDAT.MAP", "the player ledger"},
      {"hard-link", "GAMEDAT.MAP", "the player ledger"},
      {"soft-link", "GAMEDAT.MAP", "the player ledger"},
      {"GAMEDAT.MAP.LCK", "", "the player ledger's lock"},
      {"GAMEDAT.MAP.BAK", "GAMEDAT.MAP.BAK", "a file of the player ledger"},
      {"hard-link", "GAMEDAT.MAP.BAK.3", "a file of the player ledger"},
      {"soft-link", "CASINOLG.DAT", "a file of the league"},
      {"hard-link", "CASINO10.HTML", "a score bulletin"},
      {"DRUVO1.ANS", "DRUVO1.ANS", "a screen"},
      {"mins.rip", "", "a screen"},
      {"INS3.TXT", "INS3.TXT", "an instruction page"},
      {"CASINO10.ASC", "CASINO10.ASC", "a score bulletin"},
      {"CASINO10.JSON", "", "a score bulletin"},
      {"sub/GAMEDAT.MAP", "GAMEDAT.MAP", ""},
      {"INSTALL.TXT", "", ""},
  };
  const std::string own(2500, '\x07');
  char saved_dir[4096];
  ASSERT_NE(getcwd(saved_dir, sizeof saved_dir), nullptr);
  ASSERT_EQ(chdir(folder_.path.c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " with " + c.present);
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path))
      std::filesystem::remove_all(entry.path());
    std::filesystem::create_directory(folder_.path + "/sub");
    if (*c.present) folder_.Write(c.present, own);
    if (std::string(c.setting) == "hard-link") {
      ASSERT_EQ(link(c.present, c.setting), 0);
    }
    if (std::string(c.setting) == "soft-link") {
      ASSERT_EQ(symlink(c.present, c.setting), 0);
    }
    DoorLogReset();
    setenv("DOOR_LOG", c.setting, 1);
    Ending e = RunCatchingEnd([] {
      DoorLogBegin();
      DoorLogEvent(Text("start: here"));
    });
    if (*c.present) {
      EXPECT_EQ(std::filesystem::file_size(folder_.path + "/" + c.present), own.size());
    }
    if (!*c.what) {
      EXPECT_EQ(e.standard_error, "");
      EXPECT_TRUE(std::filesystem::exists(folder_.path + "/" + c.setting));
      EXPECT_FALSE(std::filesystem::exists(LogPath()));
      continue;
    }
    std::string notice = std::string("DOOR_LOG: ") + c.setting + " is " + c.what +
                         ", not a log; the log goes to CASINO.LOG";
    EXPECT_NE(e.standard_error.find(notice), std::string::npos) << e.standard_error;
    EXPECT_EQ(std::filesystem::exists(folder_.path + "/" + c.setting), *c.present != 0);
    // A notice is no failure: the visit that goes on ends as it ends.
    RunCatchingEnd([] { DosHalt(0); });
    std::vector<std::string> events = Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "notice: " + notice);
    EXPECT_EQ(events[1], "start: here");
    EXPECT_EQ(events[2], "end: left");
  }
  ASSERT_EQ(chdir(saved_dir), 0);
}

TEST_F(DoorLog, AFullLogIsRotatedToOneOldGeneration) {
  std::string old_line(99, 'x');
  std::string old;
  while (old.size() < static_cast<size_t>(kDoorLogRotateBytes)) old += old_line + "\n";
  folder_.Write("CASINO.LOG.1", "the generation before\n");
  folder_.Write("CASINO.LOG", old);
  DoorLogBegin();
  DoorLogEvent(Text("start: fresh"));
  EXPECT_EQ(std::filesystem::file_size(LogPath() + ".1"), old.size());
  std::vector<std::string> events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "start: fresh");
  // Below the cap nothing moves.
  DoorLogEvent(Text("end: left"));
  EXPECT_EQ(Events().size(), 2u);
  EXPECT_EQ(std::filesystem::file_size(LogPath() + ".1"), old.size());
}

TEST_F(DoorLog, APlantedLinkIsNeverFollowed) {
  std::string target = folder_.Write("target.txt", "keep\n");
  std::string missing = folder_.path + "/created-through-link";
  for (const std::string& to : {target, missing, std::string("/dev/null")}) {
    SCOPED_TRACE(to);
    std::remove(LogPath().c_str());
    ASSERT_EQ(symlink(to.c_str(), LogPath().c_str()), 0);
    DoorLogReset();
    DoorLogBegin();
    DoorLogEvent(Text("start: planted"));
    EXPECT_TRUE(std::filesystem::is_symlink(LogPath()));
  }
  std::ifstream in(target);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "keep\n");
  EXPECT_FALSE(std::filesystem::exists(missing));
  // A file made by the log is its owner's and the group's at most.
  std::remove(LogPath().c_str());
  DoorLogEvent(Text("start: real"));
  struct stat st;
  ASSERT_EQ(stat(LogPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0027, 0u);
}

// 16 processes append 500 lines each at once, of lengths from short to
// near the limit: every line lands whole, none lost, none mixed. They
// write more than the cap, so the log is rotated once while they write; a
// line is in the old generation or the new file.
TEST_F(DoorLog, ManyWritersAtOnceNeverTearALine) {
  constexpr int kWriters = 16;
  constexpr int kLines = 500;
  DoorLogBegin();
  std::vector<pid_t> children;
  for (int w = 1; w <= kWriters; ++w) {
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      DoorSession.NodeNumber = static_cast<int16_t>(w);
      for (int i = 0; i < kLines; ++i) {
        int pad = (i * 37 + w * 11) % 200;
        DoorLogEvent(Text(("start: " + std::to_string(w) + "/" + std::to_string(i) + " " + std::string(pad, 'a' + w) +
                           " " + std::to_string(pad))
                              .c_str()));
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::regex body(R"(start: (\d+)/(\d+) ([a-z]*) (\d+))");
  std::set<std::string> seen;
  std::vector<std::string> lines = LogLines();
  EXPECT_GT(std::filesystem::file_size(LogPath() + ".1"), static_cast<uintmax_t>(kDoorLogRotateBytes));
  std::ifstream old(LogPath() + ".1", std::ios::binary);
  for (std::string line; std::getline(old, line);) lines.push_back(line);
  EXPECT_EQ(lines.size(), static_cast<size_t>(kWriters * kLines));
  for (const std::string& line : lines) {
    std::smatch whole, m;
    std::string event = EventOf(line);
    ASSERT_TRUE(std::regex_match(event, m, body)) << "torn: " << line;
    int w = std::stoi(m[1]);
    ASSERT_TRUE(std::regex_match(line, whole, kWholeLine));
    EXPECT_EQ(std::stoi(whole[1]), w) << line;
    EXPECT_EQ(m[3].str(), std::string(std::stoul(m[4]), static_cast<char>('a' + w))) << line;
    EXPECT_TRUE(seen.insert(m[1].str() + "/" + m[2].str()).second) << "twice: " << line;
  }
}

// A SIGTERM from the board ends the visit with the end line saying so.
TEST_F(DoorLog, ASignalEndingIsLogged) {
  SetCommandLine({Visit()});
  std::fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    DosSetHaltThrows(false);
    DoorStartup();
    raise(SIGTERM);
    DosPollSignals();
    _exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  std::vector<std::string> events = Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "end: signal TERM");
}

}  // namespace
