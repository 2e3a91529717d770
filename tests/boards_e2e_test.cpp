// Today's boards end to end: build/casino started as a Linux board starts
// it, with DOOR32.SYS or a classic drop file and nothing set but what the
// board sets. The caller's line follows from the drop file (a socket handed
// over as a descriptor, standard input/output), a handle that is not open
// ends the door with one line, only the visit's line is opened, a local
// visit on a terminal gives that terminal to the sysop, and a board's
// "unlimited" time reaches the menu.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "door/exitcodes.h"
#include "tests/harness.h"
#include "tests/visit_folder.h"

namespace {

// Lines each followed by a line feed.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// A door folder with the casino's screens and a configuration of the type.
struct BoardFolder {
  VisitFolder folder;
  explicit BoardFolder(const std::string& type) { folder.Screens().Config({.type = type}); }
  // A DOOR32.SYS for Kim Cole with the first three lines and the minutes.
  void Door32(const std::string& comm_type, const std::string& handle, const std::string& speed,
              const std::string& minutes = "40") {
    folder.Door32({.comm_type = comm_type, .handle = handle, .speed = speed, .minutes = minutes});
  }
  // A DOOR.SYS for Jane Caller on the port, at the speed, with the minutes.
  void DoorSys(const std::string& port, const std::string& speed, const std::string& minutes = "30") {
    folder.DoorSys({.port = port, .speed = speed, .minutes = minutes});
  }
};

// A loopback listener of the test's own.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd); }
  // The next caller, as a descriptor a child inherits (no close-on-exec).
  int Accept(int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return -1;
    return ::accept(fd, nullptr, nullptr);
  }
};

// True when something listens on the loopback port.
bool Listening(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

std::string Screens(const SysopTerminal& sysop, const TelnetCaller& caller) {
  return "sysop:\n" + sysop.screen.Dump() + "\ncaller:\n" + caller.screen.Dump();
}

// A telnet board hands over its caller's socket as descriptor N (comm type
// 2, handle N) and sets no DOOR_COMn: the door serves the whole visit over
// it, the sysop watches on the terminal the door was started on.
TEST(BoardsEndToEnd, SocketHandedOverAsADescriptor) {
  BoardFolder board("DOOR32");
  Listener listener;
  TelnetCaller caller;
  ASSERT_TRUE(caller.Connect(listener.port, 5000));
  int handed = listener.Accept(5000);
  ASSERT_GE(handed, 3);
  board.Door32("2", std::to_string(handed), "38400");
  SysopTerminal sysop;
  ASSERT_TRUE(sysop.Start({CasinoBinary(), "DOOR.CFG"}, {{"DOOR_CONSOLE", ""}}, board.folder.path));
  ::close(handed);  // the door holds it now
  ASSERT_TRUE(caller.screen.WaitForText("[B]andit", 10000)) << Screens(sysop, caller);
  ASSERT_TRUE(sysop.screen.WaitForText("Kim Cole", 5000, 24)) << Screens(sysop, caller);
  EXPECT_NE(sysop.screen.Row(25).find("(38400)"), std::string::npos) << Screens(sysop, caller);
  caller.Send("L");
  ASSERT_TRUE(caller.screen.WaitForText("Thank you for playing!", 5000)) << Screens(sysop, caller);
  caller.Send("q");
  EXPECT_EQ(sysop.WaitExit(5000), 0) << Screens(sysop, caller);
  EXPECT_TRUE(caller.WaitClosed(5000));
  EXPECT_EQ(caller.screen.Received().find("Time Left"), std::string::npos);
}

// A board on Linux that writes its caller's socket as the DOOR.SYS port
// (Maximus-NG's "COM7:" for descriptor 7): the door serves the visit over
// that socket, telnet once the caller speaks it, with no DOOR_COMn set.
TEST(BoardsEndToEnd, DoorSysPortNamingTheHandedSocket) {
  BoardFolder board("GAP");
  Listener listener;
  TelnetCaller caller;
  ASSERT_TRUE(caller.Connect(listener.port, 5000));
  int handed = listener.Accept(5000);
  ASSERT_GE(handed, 3);
  board.DoorSys("COM" + std::to_string(handed) + ":", "38400");
  SysopTerminal sysop;
  ASSERT_TRUE(sysop.Start({CasinoBinary(), "DOOR.CFG"}, {{"DOOR_CONSOLE", ""}}, board.folder.path));
  ::close(handed);  // the door holds it now
  ASSERT_TRUE(caller.screen.WaitForText("[B]andit", 10000)) << Screens(sysop, caller);
  ASSERT_TRUE(sysop.screen.WaitForText("Jane Caller", 5000, 24)) << Screens(sysop, caller);
  caller.Send("L");
  ASSERT_TRUE(caller.screen.WaitForText("Thank you for playing!", 5000)) << Screens(sysop, caller);
  caller.Send("q");
  EXPECT_EQ(sysop.WaitExit(5000), 0) << Screens(sysop, caller);
  EXPECT_TRUE(caller.WaitClosed(5000));
}

// A board that hands over a plain socket of its own: the door sends no
// telnet to it, and a telnet command that arrives is taken out, never shown
// as text; the visit goes on in telnet from then on.
TEST(BoardsEndToEnd, PlainSocketGetsNoTelnet) {
  BoardFolder board("DOOR32");
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ::fcntl(pair[0], F_SETFD, FD_CLOEXEC);
  board.Door32("2", std::to_string(pair[1]), "38400");
  SysopTerminal sysop;
  ASSERT_TRUE(sysop.Start({CasinoBinary(), "DOOR.CFG"}, {{"DOOR_CONSOLE", ""}}, board.folder.path));
  ::close(pair[1]);
  TerminalScreen caller(true);
  std::string received;
  auto read_until = [&](const std::string& text, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{pair[0], POLLIN, 0};
      if (::poll(&p, 1, 50) == 1) {
        char buffer[4096];
        ssize_t n = ::read(pair[0], buffer, sizeof buffer);
        if (n <= 0) return false;
        received.append(buffer, static_cast<size_t>(n));
        caller.Feed(buffer, static_cast<size_t>(n));
      }
      if (caller.Contains(text)) return true;
    }
    return false;
  };
  // A raw caller that answers nothing is asked; no IAC came before.
  ASSERT_TRUE(read_until("Do you want to force RIP sequences? [Y/N]", 10000)) << caller.Dump();
  EXPECT_EQ(received.find('\xFF'), std::string::npos);
  EXPECT_EQ(received.rfind("!|*", 0), 0u);
  // A telnet command (IAC NOP), then "n": the command shows nowhere.
  ::write(pair[0], "\xFF\xF1n", 3);
  ASSERT_TRUE(read_until("Do you want to force ANSI sequences? [Y/N]", 5000)) << caller.Dump();
  ::write(pair[0], "y", 1);
  ASSERT_TRUE(read_until("[B]andit", 5000)) << caller.Dump();
  EXPECT_FALSE(caller.Contains("\xC3\xB1")) << caller.Dump();  // no stray glyph of 0xF1
  ::close(pair[0]);  // the caller hangs up
  EXPECT_EQ(sysop.WaitExit(5000), 0) << sysop.screen.Dump();
}

// A stdio board hands the caller's terminal to the door on all three
// descriptors: a drop-file failure reaches the caller in code page 437
// with CR LF (no UTF-8 box), and the sysop reads it in the log.
TEST(BoardsEndToEnd, FailureOnTheCallersTerminalIsCodePage437AndLogged) {
  BoardFolder board("GAP");  // no DOOR.SYS written
  SysopTerminal caller_terminal;
  ASSERT_TRUE(caller_terminal.Start({CasinoBinary(), "DOOR.CFG"}, {{"DOOR_CONSOLE", ""}, {"DOOR_LOG", ""}},
                                    board.folder.path));
  EXPECT_EQ(caller_terminal.WaitExit(5000), kDoorExitDropFile) << caller_terminal.screen.Dump();
  std::string received = caller_terminal.screen.Received();
  size_t box = received.find("\xFE ERROR");
  ASSERT_NE(box, std::string::npos) << received;
  // The door's own CR before the line feed (the pty adds its own CR to a LF).
  EXPECT_NE(received.find("!\r\r\n", box), std::string::npos) << received;
  EXPECT_EQ(received.find("\xE2\x96\xA0"), std::string::npos) << received;
  std::string log = board.folder.Read("CASINO.LOG");
  EXPECT_NE(log.find(" node 1 pid " + std::to_string(caller_terminal.pid()) + " error: "), std::string::npos) << log;
  EXPECT_NE(log.find("DOOR.SYS"), std::string::npos) << log;
  ASSERT_GE(log.size(), 13u);
  EXPECT_EQ(log.substr(log.size() - 13), " end: failed\n") << log;
}

// A sysop trying the door at a terminal with the caller on a line of its
// own (DOOR_COM1): a fatal message reaches that terminal alike whether it
// comes before the drop file is read (no configuration file) or after it
// (an interrupt line out of range, once a local drop file has put the
// sysop's screen there): two bells, then the message with its box in
// UTF-8, and no code page 437 byte.
TEST(BoardsEndToEnd, FatalMessageReachesTheSysopsTerminalAlikeBeforeAndAfterTheDropFile) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  BoardFolder board("GAP");
  board.DoorSys("COM0:", "0");
  const Case cases[] = {
      {"before: no configuration file", {CasinoBinary(), "NOPE.CFG"}, "ERROR: Unable to open file 'NOPE.CFG'!"},
      {"after: an interrupt line out of range", {CasinoBinary(), "DOOR.CFG", "16"},
       "ERROR: Invalid Nonstandard IRQ!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SysopTerminal sysop;
    ASSERT_TRUE(sysop.Start(c.args, {{"DOOR_COM1", "telnet-listen:127.0.0.1:1"}, {"DOOR_CONSOLE", ""}, {"DOOR_LOG", "off"}},
                            board.folder.path));
    ASSERT_NE(sysop.WaitExit(5000), -1) << sysop.screen.Dump();
    std::string received = sysop.screen.Received();
    size_t box = received.find(std::string("\xE2\x96\xA0 ") + c.message);
    ASSERT_NE(box, std::string::npos) << received;
    size_t bells = received.rfind("\a\a", box);
    EXPECT_NE(bells, std::string::npos) << received;
    EXPECT_EQ(received.find('\xFE'), std::string::npos) << received;
  }
}

// A handle that is not an open descriptor ends the door at once with one
// line and the caller's line's exit code; DOOR_COM1 set, the same file is
// served there.
TEST(BoardsEndToEnd, HandleNotOpenIsOneLineAndTheLinesExitCode) {
  BoardFolder board("DOOR32");
  board.Door32("2", "57", "38400");
  SysopTerminal sysop;
  ASSERT_TRUE(sysop.Start({CasinoBinary(), "DOOR.CFG"}, {{"DOOR_CONSOLE", ""}}, board.folder.path));
  EXPECT_EQ(sysop.WaitExit(5000), kDoorExitCallerLine) << sysop.screen.Dump();
  EXPECT_TRUE(sysop.screen.Contains("ERROR: DOOR32.SYS names handle 57, which is not open in the door"))
      << sysop.screen.Dump();

  int port = FreeLoopbackPort();
  SysopTerminal again;
  ASSERT_TRUE(again.Start({CasinoBinary(), "DOOR.CFG"},
                          {{"DOOR_CONSOLE", ""}, {"DOOR_COM1", "telnet-listen:127.0.0.1:" + std::to_string(port)}},
                          board.folder.path));
  TelnetCaller caller;
  ASSERT_TRUE(caller.Connect(port, 5000));
  ASSERT_TRUE(caller.screen.WaitForText("[B]andit", 10000)) << Screens(again, caller);
  caller.HangUp();
  EXPECT_EQ(again.WaitExit(5000), 0);
}

// Comm type 0 with a speed, and comm type 2 with handle 0: the caller is on
// standard input/output, so the terminal there is the caller's and never
// shows the status line.
TEST(BoardsEndToEnd, StdioCallerFromDoor32) {
  for (const char* comm : {"0", "2"}) {
    SCOPED_TRACE(comm);
    BoardFolder board("DOOR32");
    board.Door32(comm, comm[0] == '0' ? "-1" : "0", "38400");
    SysopTerminal caller;
    ASSERT_TRUE(caller.Start({CasinoBinary(), "DOOR.CFG"}, {{"DOOR_CONSOLE", ""}}, board.folder.path));
    ASSERT_TRUE(caller.screen.WaitForText("[B]andit", 10000)) << caller.screen.Dump();
    EXPECT_EQ(caller.screen.Received().find("Time Left"), std::string::npos);
    EXPECT_EQ(caller.screen.Received().find("Kim Cole"), std::string::npos);
    caller.Send("L");
    ASSERT_TRUE(caller.screen.WaitForText("Thank you for playing!", 5000)) << caller.screen.Dump();
    caller.Send("q");
    EXPECT_EQ(caller.WaitExit(5000), 0);
  }
}

// A local caller in the drop file (DOOR32.SYS comm type 0 at speed 0,
// CHAIN.TXT "KB" on port 1, DOOR.SYS COM0) and a door started on a terminal
// with nothing set: the terminal is the sysop's, with the status line, and
// takes the sysop's keys. A DOOR_COM1 listening line is not waited on.
TEST(BoardsEndToEnd, LocalDropFileOnATerminalIsTheSysops) {
  struct Case {
    const char* what;
    const char* type;
    bool listen;
  } cases[] = {
      {"DOOR32.SYS comm type 0, speed 0", "DOOR32", false},
      {"CHAIN.TXT KB on port 1", "WWIV", false},
      {"DOOR.SYS COM0 with DOOR_COM1 listening", "GAP", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardFolder board(c.type);
    board.Door32("0", "0", "0");
    board.folder.Write("CHAIN.TXT", Lines({"1", "SAM", "Sysop Sam", "", "", "", "", "", "", "", "100", "0", "0",
                                           "1", "0", "3600", "", "", "", "KB", "1"}));
    board.DoorSys("COM0:", "0");
    int port = FreeLoopbackPort();
    std::map<std::string, std::string> env = {{"DOOR_CONSOLE", ""}};
    if (c.listen) env["DOOR_COM1"] = "listen:127.0.0.1:" + std::to_string(port);
    SysopTerminal sysop;
    ASSERT_TRUE(sysop.Start({CasinoBinary(), "DOOR.CFG"}, env, board.folder.path));
    ASSERT_TRUE(sysop.screen.WaitForText("(LOCAL)", 10000, 25)) << sysop.screen.Dump();
    ASSERT_TRUE(sysop.screen.WaitForText("[B]andit", 10000)) << sysop.screen.Dump();
    if (c.listen) {
      EXPECT_FALSE(Listening(port));
    }
    sysop.Send("\x1bOH");  // HOME: a sysop key
    EXPECT_TRUE(sysop.screen.WaitForText("[F10] Chat Mode", 5000, 25)) << sysop.screen.Dump();
    sysop.Send("L");
    ASSERT_TRUE(sysop.screen.WaitForText("Thank you for playing!", 5000)) << sysop.screen.Dump();
    sysop.Send("q");
    EXPECT_EQ(sysop.WaitExit(5000), 0);
  }
}

// A stdio slot whose board wrote "local" in the drop file (COM0, or COM1 at
// speed 0): the door takes the terminal it runs on as the sysop's console,
// and that terminal may be a remote caller's. The caller's ESC d (ALT+D)
// opens no shell there: the sysop's status row says how to allow it, the
// log says it was refused, and the visit plays on. Only the sysop's own
// word opens it on that terminal: DOOR_SHELL=on, or /L at the command line.
TEST(BoardsEndToEnd, LocalDropFileInAStdioSlotGivesNoShell) {
  struct Case {
    const char* what;
    const char* port;
    const char* door_shell;
    bool local_logon;
    bool shell_opens;
  } cases[] = {
      {"DOOR.SYS COM0:", "COM0:", "", false, false},
      {"DOOR.SYS COM1: at speed 0", "COM1:", "", false, false},
      {"DOOR_SHELL set to a word that is not on", "COM0:", "yes", false, false},
      {"DOOR_SHELL=on", "COM0:", "on", false, true},
      {"/L, the sysop's local logon", "COM1:", "", true, true},
      {"/L with DOOR_SHELL=off", "COM1:", "off", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardFolder board("GAP");
    board.DoorSys(c.port, "0");
    std::string marker = board.folder.path + "/shell-ran";
    std::string shell = board.folder.Write("shell.sh", "#!/bin/sh\ntouch " + marker + "\n");
    ASSERT_EQ(::chmod(shell.c_str(), 0755), 0);
    std::vector<std::string> argv = {CasinoBinary(), "DOOR.CFG"};
    if (c.local_logon) argv.push_back("/L");
    SysopTerminal slot;  // the terminal of the stdio slot
    ASSERT_TRUE(slot.Start(argv,
                           {{"DOOR_CONSOLE", ""},
                            {"DOOR_COM1", ""},
                            {"DOOR_SHELL", c.door_shell},
                            {"COMSPEC", shell},
                            {"SHELL", shell}},
                           board.folder.path));
    if (c.local_logon) {
      ASSERT_TRUE(slot.screen.WaitForText("Please enter your name:", 10000)) << slot.screen.Dump();
      slot.Send("Jane Caller\r");
    }
    ASSERT_TRUE(slot.screen.WaitForText("[B]andit", 10000)) << slot.screen.Dump();
    slot.Send("\x1b" "d");
    if (c.shell_opens) {
      ASSERT_TRUE(slot.screen.WaitUntil([&] { return ::access(marker.c_str(), F_OK) == 0; }, 5000))
          << slot.screen.Dump();
      ASSERT_TRUE(slot.screen.WaitForText("[B]andit", 5000)) << slot.screen.Dump();
    } else {
      ASSERT_TRUE(slot.screen.WaitForText("ALT+D: no shell", 5000, 25)) << slot.screen.Dump();
      EXPECT_FALSE(slot.screen.Contains("dropped to DOS")) << slot.screen.Dump();
      EXPECT_NE(board.folder.Read("CASINO.LOG").find("shell refused"), std::string::npos);
    }
    // The visit plays on, and the next key takes the note away.
    slot.Send("L");
    ASSERT_TRUE(slot.screen.WaitForText("Thank you for playing!", 5000)) << slot.screen.Dump();
    EXPECT_FALSE(slot.screen.Contains("ALT+D: no shell")) << slot.screen.Dump();
    slot.Send("q");
    EXPECT_EQ(slot.WaitExit(5000), 0);
    EXPECT_EQ(::access(marker.c_str(), F_OK) == 0, c.shell_opens);
  }
}

// Only the visit's line is opened: a caller on COM1 and DOOR_COM2 set to a
// listening line: nothing listens there, during the visit or before it.
TEST(BoardsEndToEnd, OtherPortsLinesAreNotOpened) {
  BoardFolder board("GAP");
  board.DoorSys("COM1:", "38400");
  int port = FreeLoopbackPort(), other = FreeLoopbackPort();
  SysopTerminal sysop;
  ASSERT_TRUE(sysop.Start({CasinoBinary(), "DOOR.CFG"},
                          {{"DOOR_CONSOLE", ""},
                           {"DOOR_COM1", "telnet-listen:127.0.0.1:" + std::to_string(port)},
                           {"DOOR_COM2", "listen:127.0.0.1:" + std::to_string(other)}},
                          board.folder.path));
  TelnetCaller caller;
  ASSERT_TRUE(caller.Connect(port, 5000));
  ASSERT_TRUE(caller.screen.WaitForText("[B]andit", 10000)) << Screens(sysop, caller);
  EXPECT_FALSE(Listening(other));
  caller.HangUp();
  EXPECT_EQ(sysop.WaitExit(5000), 0);
}

// Minutes that boards write for "unlimited" reach the menu, and the status
// line shows the time left within its row; numbers beyond 32 bits are the
// most time there is, never wrapped round to none.
TEST(BoardsEndToEnd, UnlimitedTimeReachesTheMenu) {
  for (const char* minutes : {"32767", "65535", "99999", "2147483648", "4294967295"}) {
    SCOPED_TRACE(minutes);
    BoardFolder board("GAP");
    board.DoorSys("COM1:", "38400", minutes);
    int port = FreeLoopbackPort();
    SysopTerminal sysop;
    ASSERT_TRUE(sysop.Start({CasinoBinary(), "DOOR.CFG"},
                            {{"DOOR_CONSOLE", ""}, {"DOOR_COM1", "telnet-listen:127.0.0.1:" + std::to_string(port)}},
                            board.folder.path));
    TelnetCaller caller;
    ASSERT_TRUE(caller.Connect(port, 5000));
    ASSERT_TRUE(caller.screen.WaitForText("[B]andit", 10000)) << Screens(sysop, caller);
    EXPECT_FALSE(caller.screen.Contains("expired"));
    EXPECT_TRUE(sysop.screen.WaitForText("Time Left :9999", 5000, 25)) << Screens(sysop, caller);
    caller.HangUp();
    EXPECT_EQ(sysop.WaitExit(5000), 0);
  }
}

}  // namespace

namespace {

// The name bytes of ledger row 1-100 (cut at the row's length byte).
std::string LedgerName(const std::string& ledger, int row) {
  if (ledger.size() < static_cast<size_t>(25 * row)) return "<no row>";
  const char* p = ledger.data() + 25 * (row - 1);
  size_t n = static_cast<unsigned char>(p[0]);
  return std::string(p + 1, n > 20 ? 20 : n);
}

// Two board accounts that share a real name (Kim Cole), each with its own
// alias, call through a stdio slot with DOOR32.SYS: with
// DOOR_PLAYER_KEY=alias each gets a row of its own and comes back to it,
// and the log says which name keyed the row; without the setting the real
// name keys it, as it always did.
TEST(BoardsEndToEnd, AliasKeyGivesTwoAccountsOfOneRealNameTwoRows) {
  BoardFolder board("DOOR32");
  auto visit = [&](const std::string& alias, const std::string& setting) {
    board.folder.Door32({.alias = alias});
    SysopTerminal caller;
    ASSERT_TRUE(caller.Start({CasinoBinary(), "DOOR.CFG"}, {{"DOOR_CONSOLE", ""}, {"DOOR_PLAYER_KEY", setting}},
                             board.folder.path));
    ASSERT_TRUE(caller.screen.WaitForText("[B]andit", 10000)) << caller.screen.Dump();
    caller.Send("L");
    ASSERT_TRUE(caller.screen.WaitForText("Thank you for playing!", 5000)) << caller.screen.Dump();
    caller.Send("q");
    EXPECT_EQ(caller.WaitExit(5000), 0);
  };
  visit("Kimmy", "alias");
  visit("Kimbo", "alias");
  visit("Kimmy", "alias");  // back to the first row
  std::string ledger = board.folder.Read("GAMEDAT.MAP");
  EXPECT_EQ(LedgerName(ledger, 1), "KIMMY");
  EXPECT_EQ(LedgerName(ledger, 2), "KIMBO");
  EXPECT_EQ(LedgerName(ledger, 3), "none");
  visit("Kimmy", "");
  visit("Kimbo", "");
  ledger = board.folder.Read("GAMEDAT.MAP");
  EXPECT_EQ(LedgerName(ledger, 3), "KIM COLE");
  EXPECT_EQ(LedgerName(ledger, 4), "none");

  std::string log = board.folder.Read("CASINO.LOG");
  std::vector<std::string> keyed;
  for (size_t at = log.find("player: "); at != std::string::npos; at = log.find("player: ", at + 1))
    keyed.push_back(log.substr(at, log.find('\n', at) - at));
  ASSERT_EQ(keyed.size(), 5u) << log;
  EXPECT_EQ(keyed[0], "player: row 1 \"KIMMY\", keyed on the alias");
  EXPECT_EQ(keyed[1], "player: row 2 \"KIMBO\", keyed on the alias");
  EXPECT_EQ(keyed[2], "player: row 1 \"KIMMY\", keyed on the alias");
  EXPECT_EQ(keyed[3], "player: row 3 \"KIM COLE\", keyed on the real name");
  EXPECT_EQ(keyed[4], "player: row 3 \"KIM COLE\", keyed on the real name");
}

}  // namespace
