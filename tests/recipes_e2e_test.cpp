// Every board's door entry as the README and data/boards/ ship it, started
// the way that board starts a door: its command line with the board's codes
// filled in, the drop file as the board writes it, the caller where the
// board puts the caller (the door's standard input/output, a socket handed
// over as a descriptor, or a port the board opened on loopback). No
// configuration file and no wrapper: each visit reaches the menu, ends
// with a farewell and exit code 0, and the log's start line names the drop
// file read and the node.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"
#include "tests/source_file.h"

namespace fs = std::filesystem;

namespace {

// Every occurrence of from replaced by to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string Lines(std::initializer_list<std::string> lines, const char* end = "\n") {
  std::string out;
  for (const std::string& l : lines) out += l + end;
  return out;
}

// A loopback listener of the test's own, as a board's.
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
  // The next connection (no close-on-exec: a door started now inherits it).
  int Accept(int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return -1;
    return ::accept(fd, nullptr, nullptr);
  }
};

// The caller's terminal on a plain connection (what a board relays to a
// door on the port it opened): a code page 437 screen that answers the
// door's cursor position requests.
class RawCaller {
 public:
  explicit RawCaller(int fd) : fd_(fd) {
    screen.SetAnswer([this](const char* bytes, size_t n) { (void)!::write(fd_, bytes, n); });
    reader_ = std::thread([this] {
      char buffer[4096];
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) != 1) continue;
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        screen.Feed(buffer, static_cast<size_t>(n));
      }
    });
  }
  ~RawCaller() {
    stop_ = true;
    reader_.join();
    ::close(fd_);
  }
  void Send(const std::string& keys) { (void)!::write(fd_, keys.data(), keys.size()); }
  TerminalScreen screen{true};

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// Where the board puts the caller.
enum CallerIo { kStdio, kHandedSocket, kBoardsPort };

struct Recipe {
  const char* board;
  const char* shipped;  // the file of data/boards/ holding the entry
  std::string entry;    // the entry's command as shipped, the board's codes unfilled
  std::map<std::string, std::string> codes;  // the board's codes and what it fills in ({door}: the door's folder)
  std::string drop_folder;                   // under the board's folder
  std::string drop_name;                     // as the board writes it
  std::string drop;                          // its contents ({handle}: the descriptor handed over)
  CallerIo io;
  bool in_door_folder;                       // the board starts the door in the door's folder
  std::map<std::string, std::string> env;
  const char* read;                          // the drop file the log names
  const char* node;                          // the node the log names
};

TEST(Recipes, EveryBoardsDoorEntryStartsAVisitWithoutAWrapper) {
  const std::string door32_stdio = Lines({"0", "-1", "38400", "Synchronet 3.20", "7", "Kim Cole", "Kimmy", "20", "40",
                                          "1", "2"}, "\r\n");
  const std::string chain_txt = SourceFile("data/samples/wwiv/CHAIN.TXT");
  const Recipe recipes[] = {
      {"Synchronet, I/O Standard", "data/boards/synchronet/install-xtrn.ini", "./casino -t DOOR32 -d %n",
       {{"%n", "{board}/node2/"}}, "node2", "DOOR32.SYS", door32_stdio, kStdio, true, {}, "DOOR32.SYS", "2"},
      {"Synchronet, I/O Socket", "data/boards/synchronet/install-xtrn.ini", "./casino -t DOOR32 -d %n",
       {{"%n", "{board}/node3/"}}, "node3", "DOOR32.SYS",
       Lines({"2", "{handle}", "38400", "Synchronet 3.20", "7", "Kim Cole", "Kimmy", "20", "40", "1", "3"}, "\r\n"),
       kHandedSocket, true, {}, "DOOR32.SYS", "3"},
      {"ENiGMA, io: socket", "data/boards/enigma/druvo-casino.hjson",
       "{door}/casino --type DOOR32 --dropfile {dropFileDir} --node {node} --line connect:127.0.0.1:{srvPort}",
       {{"{dropFileDir}", "{board}/drop/node4/"}, {"{node}", "4"}}, "drop/node4", "DOOR32.SYS",
       Lines({"2", "0", "38400", "ENiGMA 0.0.14", "7", "Kim Cole", "Kimmy", "20", "40", "1", "4"}, "\r\n"),
       kBoardsPort, true, {}, "DOOR32.SYS", "4"},
      {"WWIV 5", "data/boards/wwiv5/chain.txt", "/opt/casino/casino -f /opt/casino -t WWIV -d %I",
       {{"%I", "{board}/e/5/temp/"}}, "e/5/temp", "chain.txt", chain_txt, kStdio, false, {{"WWIV_INSTANCE", "5"}},
       "CHAIN.TXT", "5"},
      {"Mystic, D3", "data/boards/mystic/menu-command.txt",
       "/opt/casino/casino -f /opt/casino -t DOOR32 -d /mystic/temp%N/", {{"/mystic", "{board}"}, {"%N", "6"}},
       "temp6", "door32.sys",
       Lines({"2", "0", "38400", "Mystic BBS", "7", "Kim Cole", "Kimmy", "20", "40", "1", "6"}), kStdio, false, {},
       "DOOR32.SYS", "6"},
      {"Maximus-NG, xtern_door32", "data/boards/maximus-ng/doors.toml",
       "/opt/casino/casino -f /opt/casino -t DOOR32 -d %n", {{"%n", "{board}/node7/"}}, "node7", "door32.sys",
       Lines({"2", "{handle}", "38400", "MaximusNG BBS", "7", "Kim Cole", "Kimmy", "20", "40", "ANSI", "7"}),
       kHandedSocket, false, {}, "DOOR32.SYS", "7"},
  };
  const std::string readme = SourceFile("README.md");
  for (const Recipe& r : recipes) {
    SCOPED_TRACE(r.board);
    // The entry is what the board's file and the README say, word for word.
    std::string shipped = SourceFile(r.shipped);
    std::string shipped_entry = r.io == kBoardsPort ? "connect:127.0.0.1:{srvPort}" : r.entry;
    EXPECT_NE(shipped.find(shipped_entry), std::string::npos) << r.shipped;
    if (r.io != kBoardsPort) {
      EXPECT_NE(readme.find(r.entry), std::string::npos) << "README";
    }

    DoorFolder board;
    DoorFolder door_folder;
    for (const char* name : {"DRUVO1.ANS", "DRUVO1.RIP", "DRUVO2.ANS", "DRUVO2.RIP", "QX02.ANS", "QX02.RIP"})
      door_folder.Write(name, SourceFile(std::string("data/") + name));
    fs::copy_file(CasinoBinary(), door_folder.path + "/casino");
    fs::permissions(door_folder.path + "/casino", fs::perms::owner_all);
    fs::create_directories(board.path + "/" + r.drop_folder);

    // The caller, where the board puts it.
    Listener caller_side, board_port;
    std::unique_ptr<TelnetCaller> telnet;
    int handed = -1;
    if (r.io == kHandedSocket) {
      telnet = std::make_unique<TelnetCaller>();
      ASSERT_TRUE(telnet->Connect(caller_side.port, 5000));
      handed = caller_side.Accept(5000);
      ASSERT_GE(handed, 3);
    }
    std::string drop = Replaced(r.drop, "{handle}", std::to_string(handed));
    board.Write(r.drop_folder + "/" + r.drop_name, drop);

    std::string command = Replaced(r.entry, "/opt/casino", door_folder.path);
    command = Replaced(command, "{door}", door_folder.path);
    command = Replaced(command, "{srvPort}", std::to_string(board_port.port));
    for (const auto& [code, value] : r.codes) command = Replaced(command, code, Replaced(value, "{board}", board.path));
    std::map<std::string, std::string> env = r.env;
    env["DOOR_CONSOLE"] = "";
    env["DOOR_LOG"] = "";
    SysopTerminal terminal;
    ASSERT_TRUE(terminal.Start({"/bin/sh", "-c", "exec " + command}, env, r.in_door_folder ? door_folder.path : board.path));
    if (handed >= 0) ::close(handed);  // the door holds it now

    std::unique_ptr<RawCaller> raw;
    if (r.io == kBoardsPort) {
      int connection = board_port.Accept(10000 * kWaitPatience);
      ASSERT_GE(connection, 0) << terminal.screen.Dump();
      raw = std::make_unique<RawCaller>(connection);
    }
    const TerminalScreen& caller = r.io == kStdio ? terminal.screen : r.io == kHandedSocket ? telnet->screen : raw->screen;
    auto send = [&](const std::string& keys) {
      if (r.io == kStdio) terminal.Send(keys);
      else if (r.io == kHandedSocket) telnet->Send(keys);
      else raw->Send(keys);
    };
    ASSERT_TRUE(caller.WaitForText("[B]andit", 10000)) << caller.Dump() << "\nterminal:\n" << terminal.screen.Dump();
    send("L");
    ASSERT_TRUE(caller.WaitForText("Thank you for playing!", 5000)) << caller.Dump();
    send("q");
    EXPECT_EQ(terminal.WaitExit(5000), 0) << terminal.screen.Dump();

    std::string log = door_folder.Read("CASINO.LOG");
    std::string drop_path = fs::canonical(board.path + "/" + r.drop_folder + "/" + r.drop_name).string();
    EXPECT_TRUE(std::regex_search(log, std::regex(std::string(" node ") + r.node + " pid \\d+ start: casino "))) << log;
    EXPECT_NE(log.find("; config none (options); " + std::string(r.read) + " read: " + drop_path + "; caller "),
              std::string::npos)
        << log;
  }
}

// Talisman runs the program its menu item names with the node number as
// the one argument, so its entry is the two-line script shipped beside it:
// run as Talisman runs it, the visit plays.
TEST(Recipes, TalismanScriptStartsAVisit) {
  DoorFolder board;
  DoorFolder door_folder;
  for (const char* name : {"DRUVO1.ANS", "DRUVO2.ANS", "QX02.ANS"})
    door_folder.Write(name, SourceFile(std::string("data/") + name));
  fs::copy_file(CasinoBinary(), door_folder.path + "/casino");
  fs::permissions(door_folder.path + "/casino", fs::perms::owner_all);
  std::string script = SourceFile("data/boards/talisman/casino-talisman.sh");
  ASSERT_NE(script.find("TEMP=/talisman/temp"), std::string::npos);
  script = Replaced(Replaced(script, "/opt/casino", door_folder.path), "/talisman/temp", board.path + "/temp");
  door_folder.Write("casino-talisman.sh", script);
  fs::create_directories(board.path + "/temp/3");
  // comm type 0 and the board's own socket (a number the door must leave
  // alone), the caller on the door's standard input/output.
  board.Write("temp/3/door32.sys",
              Lines({"0", "9", "38400", "Talisman", "7", "Kim Cole", "Kimmy", "20", "40", "1", "3"}, "\r\n"));
  SysopTerminal caller;
  ASSERT_TRUE(caller.Start({"/bin/sh", door_folder.path + "/casino-talisman.sh", "3"},
                           {{"DOOR_CONSOLE", ""}, {"DOOR_LOG", ""}}, board.path));
  ASSERT_TRUE(caller.screen.WaitForText("[B]andit", 10000)) << caller.screen.Dump();
  caller.Send("L");
  ASSERT_TRUE(caller.screen.WaitForText("Thank you for playing!", 5000)) << caller.screen.Dump();
  caller.Send("q");
  EXPECT_EQ(caller.WaitExit(5000), 0);
  EXPECT_TRUE(std::regex_search(door_folder.Read("CASINO.LOG"), std::regex(" node 3 pid \\d+ start: casino ")));
}

}  // namespace
