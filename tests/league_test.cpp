// The league, run as sysops run it: casino-admin league export and import
// on door folders with their own LEAGUE.CFG; hostile packets set aside with
// the table left as it was; the packets handed to a BinkleyTerm-style
// outbound; the scoreboard pages in a headless Chromium; and two member
// boards and a hub, each with its own binkd on loopback, meeting on one
// table after real visits.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/admin_support.h"
#include "tests/harness.h"
#include "tests/scripted_caller.h"

namespace fs = std::filesystem;

namespace {

// The league of these tests: a hub and two members in zone 21.
const char kBoards[] =
    "board HUB    21:1/100 The Hub\n"
    "board ANCHOR 21:1/101 The Rusty Anchor\n"
    "board BEACON 21:1/102 Beacon & <Point>\n";

// Lays a folder out as a board of the league: its LEAGUE.CFG, and the
// inbound and outbound folders inside it.
void WriteSettings(const DoorFolder& folder, const std::string& self, const std::string& extra = "") {
  fs::create_directories(folder.path + "/in");
  fs::create_directories(folder.path + "/out");
  std::string role = self == "HUB" ? "role hub\n" : "role member\nhub HUB\n";
  folder.Write("LEAGUE.CFG", "# the test league\nleague DRUVO\nthis " + self + "\n" + role + "inbound " +
                                 folder.path + "/in\noutbound " + folder.path + "/out\n" + kBoards + extra);
}

// A whole file ("" when there is none).
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files under a folder, with their contents.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    if (e.is_symlink()) files[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file()) files[rel] = ReadWhole(e.path().string());
    else files[rel + "/"] = "";
  }
  return files;
}

// A packet as the hub writes one for ANCHOR.
std::string HubPacket(long long time, const std::string& beacon_players, long long beacon_time = -1,
                      const std::string& from = "HUB", const std::string& league = "DRUVO") {
  int count = 0;
  for (char c : beacon_players) count += c == '\n';
  return "CASINO-LEAGUE 1\nleague " + league + "\nfrom " + from + "\ntime " + std::to_string(time) +
         "\nstandings BEACON " + std::to_string(beacon_time < 0 ? time : beacon_time) + " " + std::to_string(count) +
         "\n" + beacon_players + "end\n";
}

// Lines of the log that hold the text.
int LogLinesWith(const DoorFolder& folder, const std::string& text) {
  int n = 0;
  for (const std::string& line : SplitLines(folder.Read("CASINO.LOG"))) n += line.find(text) != std::string::npos;
  return n;
}

long long Now() { return static_cast<long long>(std::time(nullptr)); }

TEST(League, HostilePacketsAreSetAsideAndTheTableStaysAsItWas) {
  DoorFolder folder;
  WriteSettings(folder, "ANCHOR");
  folder.Write("GAMEDAT.MAP", LedgerImageOf({{"JANE DOE", 12400}, {"BOB", 1000}}));
  fs::create_directories(folder.path + "/in/21.1.100");
  fs::create_directories(folder.path + "/in/21.1.102");
  fs::create_directories(folder.path + "/in/21.1.999");
  const long long now = Now();
  // The table to start from: BEACON's standings as the hub sent them.
  folder.Write("in/21.1.100/start.lg", HubPacket(now - 100, "player 7000 ZED\nplayer 20 AMY\n"));
  AdminRun first = RunAdmin({"-d", folder.path, "league", "import"});
  ASSERT_EQ(first.code, 0) << first.err;
  ASSERT_EQ(first.err, "");
  const std::string table = folder.Read("CASINOLG.DAT");
  const std::string json = folder.Read("CASINOLG.JSON");
  ASSERT_NE(json.find("ZED"), std::string::npos) << json;
  ASSERT_NE(json.find("JANE DOE"), std::string::npos) << json;

  struct Case {
    const char* what;
    std::string file;  // where it arrives, from the inbound
    std::string bytes;
    const char* why;   // what the refusal says (empty: taken, but the table keeps what it has)
  };
  std::string good = HubPacket(now, "player 9999 EVE\n");
  std::string big = HubPacket(now, "");
  big.insert(big.size() - 4, std::string(140000, '#'));
  const Case cases[] = {
      {"garbage", "junk.lg", "MZ\x90\x00\x03 not a packet at all", "no league packet: line 1"},
      {"cut short", "cut.lg", good.substr(0, good.size() - 4), "cut short"},
      {"cut inside a line", "cut2.lg", good.substr(0, good.size() - 7), "not ended"},
      {"too large", "big.lg", big, "larger than a packet may be"},
      {"CR LF line ends", "crlf.lg", [&] {
         std::string t = good;
         for (size_t at = t.find('\n'); at != std::string::npos; at = t.find('\n', at + 2)) t.insert(at, "\r");
         return t;
       }(), "line 1"},
      {"an escape in a name", "esc.lg", HubPacket(now, "player 5 E\x1b[2JVE\n"), "no name"},
      {"a board id that is a path", "path.lg",
       "CASINO-LEAGUE 1\nleague DRUVO\nfrom HUB\ntime 5\nstandings ../GAMEDAT.MAP 5 0\nend\n", "no board id"},
      {"another league", "other.lg", HubPacket(now, "player 9999 EVE\n", -1, "HUB", "OTHER"),
       "a packet of the league OTHER"},
      {"an unlisted board", "evil.lg", HubPacket(now, "player 9999 EVE\n", -1, "EVIL"), "do not list"},
      {"a member, not the hub", "beacon.lg", HubPacket(now, "player 9999 EVE\n", -1, "BEACON"), "not the hub"},
      {"this board itself", "self.lg", HubPacket(now, "player 9999 EVE\n", -1, "ANCHOR"), "from this board itself"},
      {"the hub's name from BEACON's address", "21.1.102/forged.lg", good, "the mailer received it from BEACON"},
      {"an address no board has", "21.1.999/stray.lg", good, "an address the league's settings do not list"},
      {"from the future", "future.lg", HubPacket(now + 3 * 86400, "player 9999 EVE\n"), "a day ahead"},
      {"older than the table's", "21.1.100/old.lg", HubPacket(now - 50, "player 1 OLDER\n", now - 200), ""},
  };
  std::set<std::string> refused_before;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder.Write("in/" + c.file, c.bytes);
    AdminRun run = RunAdmin({"-d", folder.path, "league", "import"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(folder.Read("CASINOLG.DAT"), table);
    EXPECT_EQ(folder.Read("CASINOLG.JSON"), json);
    EXPECT_FALSE(fs::exists(folder.path + "/in/" + c.file)) << "left in the inbound";
    std::set<std::string> refused;
    if (fs::is_directory(folder.path + "/in/refused"))
      for (const auto& e : fs::directory_iterator(folder.path + "/in/refused")) refused.insert(e.path().filename());
    if (*c.why) {
      EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
      EXPECT_EQ(refused.size(), refused_before.size() + 1) << "set aside once";
      std::vector<std::string> logged;
      for (const std::string& line : SplitLines(folder.Read("CASINO.LOG")))
        if (line.find(" league pid ") != std::string::npos &&
            line.find(" import: refused " + folder.path + "/in/" + c.file + ": ") != std::string::npos)
          logged.push_back(line);
      ASSERT_EQ(logged.size(), 1u) << folder.Read("CASINO.LOG");
      EXPECT_NE(logged[0].find(c.why), std::string::npos) << logged[0];
      EXPECT_NE(logged[0].find("; set aside as " + folder.path + "/in/refused/"), std::string::npos) << logged[0];
    } else {
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(refused, refused_before);
      EXPECT_EQ(LogLinesWith(folder, "BEACON (the table's are as new or newer)"), 1) << folder.Read("CASINO.LOG");
    }
    refused_before = refused;
  }
  // A link in the inbound is never followed: set aside as it is.
  ::symlink((folder.path + "/GAMEDAT.MAP").c_str(), (folder.path + "/in/21.1.100/link.lg").c_str());
  AdminRun run = RunAdmin({"-d", folder.path, "league", "import"});
  EXPECT_NE(run.err.find("no plain file"), std::string::npos) << run.err;
  EXPECT_EQ(folder.Read("CASINOLG.DAT"), table);
  EXPECT_EQ(folder.Read("GAMEDAT.MAP"), LedgerImageOf({{"JANE DOE", 12400}, {"BOB", 1000}}));
  // Nothing beyond the door's own files and its two folders was made.
  for (const auto& e : fs::directory_iterator(folder.path)) {
    std::string name = e.path().filename();
    EXPECT_TRUE(name == "in" || name == "out" || name.rfind("CASINOLG.", 0) == 0 || name.rfind("GAMEDAT.MAP", 0) == 0 ||
                name == "LEAGUE.CFG" || name == "CASINO.LOG")
        << name;
  }
  // The newer packet the cases began with is taken at last.
  folder.Write("in/21.1.100/new.lg", HubPacket(now, "player 9999 EVE\n"));
  run = RunAdmin({"-d", folder.path, "league", "import"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(folder.Read("CASINOLG.JSON").find("EVE"), std::string::npos);
  EXPECT_EQ(folder.Read("CASINOLG.JSON").find("ZED"), std::string::npos);
}

// Settings that are wrong stop every league command with the line that is
// wrong, before anything is read or written.
TEST(League, WrongSettingsAreNamedByTheirLine) {
  struct Case {
    std::string settings;
    const char* says;
  };
  const Case cases[] = {
      {"league DRUVO\nthis ANCHOR\nrole member\nhub HUB\ninbound in\n", "line 5: the inbound folder is named by its whole path"},
      {"league druvo\n", "line 1: 'druvo' is no id"},
      {"league DRUVO\nrole boss\n", "line 2: the role is hub or member"},
      {"league DRUVO\nboard HUB 21:1\n", "line 2: '21:1' is no mailer address"},
      {"league DRUVO\ncolour red\n", "line 2: unknown setting 'colour'"},
      {"league DRUVO\nthis ANCHOR\nrole member\nhub HUB\ninbound /in\noutbound /out\n"
       "board ANCHOR 21:1/101 A\n", "the hub, HUB, is not among the boards listed"},
      {"league DRUVO\nthis ANCHOR\nrole member\ninbound /in\noutbound /out\nboard ANCHOR 21:1/101 A\n",
       "LEAGUE.CFG lacks hub"},
      {"league DRUVO\nthis HUB\nrole hub\ninbound /in\noutbound /out\nboard HUB 21:1/100 H\nboard X 2:5020/1 X\n",
       "in another zone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    DoorFolder folder;
    folder.Write("LEAGUE.CFG", c.settings);
    for (const char* action : {"export", "import"}) {
      AdminRun run = RunAdmin({"-d", folder.path, "league", action});
      EXPECT_EQ(run.code, 1);
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_EQ(Tree(folder.path).size(), 1u);
  }
  DoorFolder none;
  AdminRun run = RunAdmin({"-d", none.path, "league", "show"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("no LEAGUE.CFG here"), std::string::npos) << run.err;
  EXPECT_EQ(RunAdmin({"-d", none.path, "league", "send"}).code, 2);
}

// What export hands the mailer: one packet a board in the outbound, its
// path in the board's attach list (.flo from a member, held as .hlo by the
// hub), named once however often it is replaced; a point in its .pnt
// folder.
TEST(League, ExportAttachesOnePacketABoardToTheOutbound) {
  DoorFolder hub;
  WriteSettings(hub, "HUB", "board PNT 21:1/102.7 A point\n");
  hub.Write("GAMEDAT.MAP", LedgerImageOf({{"HOST", 50}}));
  for (int i = 0; i < 2; ++i) {
    AdminRun run = RunAdmin({"-d", hub.path, "league", "export"});
    ASSERT_EQ(run.code, 0) << run.err;
  }
  std::map<std::string, std::string> out = Tree(hub.path + "/out");
  const std::string o = hub.path + "/out/";
  std::map<std::string, std::string> expected_lists = {
      {"00010065.hlo", "^" + o + "casino-HUB-ANCHOR.lg\n"},
      {"00010066.hlo", "^" + o + "casino-HUB-BEACON.lg\n"},
      {"00010066.pnt/00000007.hlo", "^" + o + "casino-HUB-PNT.lg\n"},
  };
  for (const auto& [name, contents] : expected_lists) EXPECT_EQ(out[name], contents) << name;
  EXPECT_EQ(out.size(), 7u);  // three lists, three packets, the point's folder
  for (const char* to : {"ANCHOR", "BEACON", "PNT"}) {
    std::string packet = out[std::string("casino-HUB-") + to + ".lg"];
    EXPECT_EQ(packet.rfind("CASINO-LEAGUE 1\nleague DRUVO\nfrom HUB\n", 0), 0u) << packet;
    EXPECT_NE(packet.find("player 50 HOST\n"), std::string::npos) << packet;
  }

  DoorFolder member;
  WriteSettings(member, "ANCHOR");
  AdminRun run = RunAdmin({"-d", member.path, "league", "export"});
  ASSERT_EQ(run.code, 0) << run.err;
  out = Tree(member.path + "/out");
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(out["00010064.flo"], "^" + member.path + "/out/casino-ANCHOR-HUB.lg\n");
  // A board without a ledger yet sends its standings of no players.
  EXPECT_NE(out["casino-ANCHOR-HUB.lg"].find("\nstandings ANCHOR "), std::string::npos);
  EXPECT_NE(out["casino-ANCHOR-HUB.lg"].find(" 0\nend\n"), std::string::npos);
}

// A program run to its end in a process group of its own (a mailer's
// children go with it at the deadline).
ProgramRun RunProgramGroup(const std::vector<std::string>& args, int deadline_ms) {
  ProgramSetting how;
  how.own_group = true;
  how.deadline_ms = deadline_ms;
  return RunProgram(args, how);
}

// A program by the setting that names it, or on the PATH (and the system
// folders a sysop's PATH has); "" when there is none.
std::string FindProgram(const char* setting, std::initializer_list<const char*> names) {
  const char* set = std::getenv(setting);
  if (set && *set) return ::access(set, X_OK) == 0 ? set : "";
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/usr/bin:/sbin:/bin";
  for (const char* name : names) {
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      std::string candidate = path.substr(start, end - start) + "/" + name;
      if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
  }
  return "";
}

// Headless Chromium's DOM of a page after it loaded, as --dump-dom writes
// it; *error says why there is none.
std::string DumpDom(const std::string& chromium, const std::string& page, const std::string& screenshot,
                    std::string* error) {
  DoorFolder profile;  // a new, empty profile each time
  std::vector<std::string> args = {chromium,
                                    "--headless",
                                    "--disable-gpu",
                                    "--disable-quic",
                                    "--no-first-run",
                                    "--disable-background-networking",
                                    "--disable-component-update",
                                    "--disable-sync",
                                    "--user-data-dir=" + profile.path};
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  std::vector<std::string> dom_args = args;
  dom_args.push_back("--dump-dom");
  dom_args.push_back("file://" + page);
  ProgramRun run = RunProgramGroup(dom_args, 120000);
  if (run.code != 0) {
    *error = "chromium exited " + std::to_string(run.code) + ": " + run.err;
    return "";
  }
  if (!screenshot.empty()) {
    DoorFolder profile2;
    args[8] = "--user-data-dir=" + profile2.path;
    args.push_back("--window-size=390,844");  // a phone's screen
    args.push_back("--screenshot=" + screenshot);
    args.push_back("file://" + page);
    ProgramRun shot = RunProgramGroup(args, 120000);
    if (shot.code != 0) *error = "chromium's screenshot exited " + std::to_string(shot.code) + ": " + shot.err;
  }
  return run.out;
}

// How often the text stands in the DOM.
int Occurrences(const std::string& dom, const std::string& text) {
  int n = 0;
  for (size_t at = dom.find(text); at != std::string::npos; at = dom.find(text, at + 1)) ++n;
  return n;
}

// The board's page and the league's, in a real browser: the page renders
// (a table of every player, a screenshot at a phone's size), every name is
// shown once and as text, and no markup in a name becomes an element of the
// page: nothing runs.
TEST(League, PagesRenderInABrowserWithNamesAsText) {
  std::string chromium = FindProgram("CASINO_CHROMIUM", {"chromium", "chromium-browser"});
  if (chromium.empty()) GTEST_SKIP() << "no chromium on the PATH nor in CASINO_CHROMIUM (make deps installs it)";
  DoorFolder folder;
  // A browser that cannot start here at all (no sandbox it may use for
  // this account, say) is no fault of the pages.
  {
    std::string probe = folder.Write("probe.html", "<!DOCTYPE html><title>probe</title><p>probe</p>");
    std::string error;
    std::string dom = DumpDom(chromium, probe, "", &error);
    if (dom.find("<p>probe</p>") == std::string::npos)
      GTEST_SKIP() << chromium << " cannot show a page here: " << error.substr(0, 400);
    fs::remove(probe);
  }
  WriteSettings(folder, "ANCHOR");
  // Names of 20 characters at most, as the ledger keeps them.
  const std::vector<StoredPlayer> players = {{"<script>alert(1)</s", 9000},
                                            {"<svg onload=alert()>", 8000},
                                            {"<b onclick=alert(1)>", 7000},
                                            {"Tom & \"Jerry\" 'x'", 6000},
                                            {"Caf\x82 Ren\x82", 5000},
                                            {"</td></tr></table>", 4000},
                                            {"PLAIN PLAYER", 3000}};
  folder.Write("GAMEDAT.MAP", LedgerImageOf(players));
  ASSERT_EQ(RunAdmin({"-d", folder.path, "bulletin"}).code, 0);
  fs::create_directories(folder.path + "/in/21.1.100");
  folder.Write("in/21.1.100/hub.lg", HubPacket(Now(), "player 100 <img src onerror=1>\n"));
  AdminRun run = RunAdmin({"-d", folder.path, "league", "import"});
  ASSERT_EQ(run.code, 0) << run.err;

  struct Page {
    const char* file;
    std::vector<std::string> names;  // as a page shows them, in UTF-8
    std::vector<std::string> boards;
  };
  std::vector<std::string> shown = {"<script>alert(1)</s", "<svg onload=alert()>", "<b onclick=alert(1)>",
                                    "Tom & \"Jerry\" 'x'", "Café René", "</td></tr></table>", "PLAIN PLAYER"};
  std::vector<std::string> league = shown;
  league.push_back("<img src onerror=1>");
  const Page pages[] = {{"CASINO10.HTML", shown, {}}, {"CASINOLG.HTML", league, {"The Rusty Anchor", "Beacon & <Point>"}}};
  for (const Page& p : pages) {
    SCOPED_TRACE(p.file);
    std::string error;
    std::string shot = folder.path + "/" + p.file + ".png";
    std::string dom = DumpDom(chromium, folder.path + "/" + p.file, shot, &error);
    ASSERT_EQ(error, "");
    ASSERT_NE(dom.find("<h1>DRUVO'S CASINO</h1>"), std::string::npos) << dom;
    // The DOM as the browser serialises it: text with <, > and & escaped.
    auto as_text = [](std::string s) {
      std::string t;
      for (char c : s) t += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
      return t;
    };
    for (const std::string& name : p.names)
      EXPECT_EQ(Occurrences(dom, "<td class=\"name\">" + as_text(name) + "</td>"), 1) << name << "\n" << dom;
    for (const std::string& board : p.boards)
      EXPECT_GE(Occurrences(dom, "<td class=\"board\">" + as_text(board) + "</td>"), 1) << board << "\n" << dom;
    EXPECT_EQ(Occurrences(dom, "<tr>"), static_cast<int>(p.names.size()) + 1) << dom;
    // No name became markup: no script, no element with a handler, no
    // image, no drawing, and one table.
    for (const char* element : {"<script", "<svg", "<img", "<b "})
      EXPECT_EQ(Occurrences(dom, element), 0) << element << "\n" << dom;
    for (size_t at = dom.find('<'); at != std::string::npos; at = dom.find('<', at + 1)) {
      std::string tag = dom.substr(at, dom.find('>', at) - at);
      EXPECT_EQ(tag.find(" on"), std::string::npos) << tag;
    }
    EXPECT_EQ(Occurrences(dom, "</table>"), 1);
    EXPECT_GT(fs::file_size(shot), 1000u);
  }
}

// ------------------------------------------------------------- over binkd

// A board of the league on this machine: a door folder, its league
// folders, and its binkd's configuration with a port of its own on
// loopback.
struct Board {
  std::string id;
  int node;
  CasinoFolder casino;
  int port = 0;
  std::string Address() const { return "21:1/" + std::to_string(node) + "@league"; }
  std::string Folder(const std::string& name) const { return casino.folder.path + "/" + name; }
};

// The binkd configuration of a board, with the links given: each link's
// files go to the board's league inbound, in a folder of the link's own
// (binkd's ibox), and only a password-protected session delivers there.
std::string BinkdConfig(const Board& b, const std::vector<const Board*>& links) {
  std::string c = "domain league " + b.Folder("out") + " 21\n" + "address " + b.Address() + "\n" +
                  "sysname \"" + b.id + "\"\nsysop \"Test Sysop\"\nlocation \"Loopback\"\n" +
                  "nodeinfo 115200,TCP,BINKP\n" + "log " + b.Folder("binkd.log") + "\nloglevel 4\nconlog 0\n" +
                  "iport " + std::to_string(b.port) + "\nlisten 127.0.0.1\n" + "pid-file " +
                  b.Folder("binkd.pid") + "\n" + "inbound " + b.Folder("mail") + "\n" + "inbound-nonsecure " +
                  b.Folder("mail") + "\n" + "temp-inbound " + b.Folder("partial") + "\n" + "try 1\nhold 1s\n";
  for (const Board* l : links)
    c += "node " + l->Address() + " 127.0.0.1:" + std::to_string(l->port) + " secret-" +
         std::to_string(std::min(b.node, l->node)) + "-" + std::to_string(std::max(b.node, l->node)) + " - - " +
         b.Folder("in/21.1." + std::to_string(l->node)) + "\n";
  return c;
}

// Waits until something accepts on the loopback port (deadline ms).
bool WaitForListener(int port, int deadline_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A binkd server, stopped at the end of the scope.
struct BinkdServer {
  pid_t pid = -1;
  ~BinkdServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      // A server ends at once on SIGTERM; it is killed when it does not.
      for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// One real visit of a scripted caller who plays a few games; the caller's
// row's balance afterwards, or a failure.
::testing::AssertionResult Visit(const CasinoFolder& casino, const std::string& caller, int seed, int32_t* balance) {
  std::string config = casino.WriteNode(1, caller);
  DoorNode door;
  if (!door.Start(casino, config)) return ::testing::AssertionFailure() << "the door did not start";
  PromptReader reader(*door.caller);
  std::mt19937 rng(static_cast<uint32_t>(seed));
  PlayPlan plan;
  plan.games = 3;
  PlayLog log = PlayVisit(reader, rng, plan);
  if (!log.error.empty()) return ::testing::AssertionFailure() << log.error << "\n" << door.caller->screen.Dump();
  int code = door.sysop->WaitExit(15000);
  if (code != 0) return ::testing::AssertionFailure() << "exit code " << code;
  VisitReading reading = ReadVisit(door.caller->screen.Received(), 1000);
  std::string ledger = casino.Ledger();
  for (int row = 1; row <= 100; ++row) {
    StoredPlayer p = LedgerRowOf(ledger, row);
    if (p.name != caller) continue;
    *balance = p.balance;
    if (p.balance != reading.balance)
      return ::testing::AssertionFailure() << "the ledger holds " << p.balance << ", the screens showed "
                                           << reading.balance;
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << caller << " is not in the ledger";
}

// binkd -p: one poll of the link, to its end.
::testing::AssertionResult Poll(const std::string& binkd, const Board& from, const Board& to) {
  ProgramRun run = RunProgramGroup({binkd, "-p", "-P", to.Address(), from.Folder("binkd.conf")}, 120000);
  if (run.code != 0)
    return ::testing::AssertionFailure() << "binkd -p exited " << run.code << "\n" << run.err << "\n"
                                         << ReadWhole(from.Folder("binkd.log"));
  return ::testing::AssertionSuccess();
}

// The names and balances of a league bulletin's players, by board.
std::map<std::string, std::map<std::string, double>> LeaguePlayers(const std::string& json) {
  std::map<std::string, std::map<std::string, double>> by_board;
  JsonValue doc;
  if (!ParseJson(json, &doc)) return by_board;
  for (const JsonValue& p : doc["players"].items) by_board[p["board"].text][p["name"].text] = p["balance"].number;
  return by_board;
}

TEST(LeagueOverBinkd, TwoMembersAndAHubMeetOnOneTable) {
  std::string binkd = FindProgram("CASINO_BINKD", {"binkd"});
  if (binkd.empty()) GTEST_SKIP() << "no binkd on the PATH nor in /usr/sbin (make deps installs it)";
  Board hub{"HUB", 100, {}}, anchor{"ANCHOR", 101, {}}, beacon{"BEACON", 102, {}};
  Board* boards[] = {&hub, &anchor, &beacon};
  for (Board* b : boards) {
    b->port = FreeLoopbackPort();
    for (const char* f : {"in", "out", "mail", "partial"}) fs::create_directories(b->Folder(f));
    WriteSettings(b->casino.folder, b->id);
  }
  for (const Board* l : {&anchor, &beacon}) fs::create_directories(hub.Folder("in/21.1." + std::to_string(l->node)));
  for (Board* m : {&anchor, &beacon}) fs::create_directories(m->Folder("in/21.1.100"));
  hub.casino.folder.Write("binkd.conf", BinkdConfig(hub, {&anchor, &beacon}));
  anchor.casino.folder.Write("binkd.conf", BinkdConfig(anchor, {&hub}));
  beacon.casino.folder.Write("binkd.conf", BinkdConfig(beacon, {&hub}));

  // Real visits on both members.
  int32_t ann = 0, ben = 0, bea = 0;
  ASSERT_TRUE(Visit(anchor.casino, "ANN ANCHOR", 11, &ann));
  ASSERT_TRUE(Visit(beacon.casino, "BEN BEACON", 12, &ben));
  ASSERT_TRUE(Visit(beacon.casino, "BEA BEACON", 13, &bea));

  // The hub's binkd answers calls.
  BinkdServer server;
  server.pid = fork();
  if (server.pid == 0) {
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl(binkd.c_str(), binkd.c_str(), "-s", hub.Folder("binkd.conf").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(WaitForListener(hub.port, 30000)) << ReadWhole(hub.Folder("binkd.log"));

  // Each member exports and polls the hub: its packet goes to the hub's
  // inbound, in the member's folder there.
  for (Board* m : {&anchor, &beacon}) {
    AdminRun run = RunAdmin({"-d", m->casino.folder.path, "league", "export"});
    ASSERT_EQ(run.code, 0) << run.err;
    ASSERT_TRUE(Poll(binkd, *m, hub));
    EXPECT_TRUE(fs::exists(hub.Folder("in/21.1." + std::to_string(m->node) + "/casino-" + m->id + "-HUB.lg")))
        << ReadWhole(m->Folder("binkd.log"));
    // Sent, the packet and its attach list are gone from the outbound.
    EXPECT_FALSE(fs::exists(m->Folder("out/00010064.flo")));
    EXPECT_FALSE(fs::exists(m->Folder("out/casino-" + m->id + "-HUB.lg")));
  }
  // The hub takes both and sends the league back, held for each member.
  AdminRun run = RunAdmin({"-d", hub.casino.folder.path, "league", "import"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  run = RunAdmin({"-d", hub.casino.folder.path, "league", "export"});
  ASSERT_EQ(run.code, 0) << run.err;
  // Each member polls again and imports what the hub held for it.
  for (Board* m : {&anchor, &beacon}) {
    ASSERT_TRUE(Poll(binkd, *m, hub));
    ASSERT_TRUE(fs::exists(m->Folder("in/21.1.100/casino-HUB-" + m->id + ".lg")))
        << ReadWhole(m->Folder("binkd.log"));
    run = RunAdmin({"-d", m->casino.folder.path, "league", "import"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
  const std::map<std::string, std::map<std::string, double>> expected = {
      {"ANCHOR", {{"ANN ANCHOR", ann}}}, {"BEACON", {{"BEN BEACON", ben}, {"BEA BEACON", bea}}}};
  for (Board* b : boards) {
    SCOPED_TRACE(b->id);
    std::string json = b->casino.folder.Read("CASINOLG.JSON");
    EXPECT_EQ(LeaguePlayers(json), expected) << json;
    JsonValue doc;
    ASSERT_TRUE(ParseJson(json, &doc));
    std::set<std::string> names;
    for (const JsonValue& board : doc["boards"].items) names.insert(board["name"].text);
    EXPECT_TRUE(names.count("The Rusty Anchor") && names.count("Beacon & <Point>")) << json;
    // The bulletins for terminals show the same.
    std::string asc = b->casino.folder.Read("CASINOLG.ASC");
    EXPECT_NE(asc.find("ANN ANCHOR            The Rusty Anchor"), std::string::npos) << asc;
    EXPECT_NE(asc.find("BEN BEACON            Beacon & <Point>"), std::string::npos) << asc;
  }
  // The league's ANSI bulletin, as a caller's terminal draws it: each
  // player beside the board's name, within 79 columns and 24 rows, in the
  // casino's frame.
  TerminalScreen screen(true);
  std::string ans = anchor.casino.folder.Read("CASINOLG.ANS");
  screen.Feed(ans.data(), ans.size());
  for (const auto& [board, players] : expected)
    for (const auto& [name, balance] : players) {
      std::string money = std::to_string(static_cast<long long>(balance));
      for (int k = static_cast<int>(money.size()) - 3; k > 0 && money[static_cast<size_t>(k - 1)] != '-'; k -= 3)
        money.insert(static_cast<size_t>(k), ",");
      money = balance < 0 ? "-$" + money.substr(1) : "$" + money;
      bool found = false;
      for (int row = 1; row <= 24 && !found; ++row) {
        std::string text = screen.Row(row);
        found = text.find(name + " ") != std::string::npos &&
                text.find(board == "ANCHOR" ? "The Rusty Anchor" : "Beacon & <Point>") != std::string::npos &&
                text.find(money) != std::string::npos;
      }
      EXPECT_TRUE(found) << name << " " << money << "\n" << screen.Dump();
    }
  EXPECT_EQ(screen.RowTrimmed(25), "");
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(screen.Cell(80, row).text, "") << row;
  EXPECT_EQ(screen.Cell(3, 2).foreground, 14);
  EXPECT_EQ(screen.Cell(3, 2).background, 4);
  // The sysop's tool shows the member's table.
  AdminRun shown = RunAdmin({"-d", anchor.casino.folder.path, "league", "show"});
  EXPECT_EQ(shown.code, 0);
  EXPECT_NE(shown.out.find("BEA BEACON"), std::string::npos) << shown.out;
}

}  // namespace
