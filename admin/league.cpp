// casino-admin league: the board's part in a league of boards that trade
// their standings over their own mailer (see casino/league.h for the
// packet). Each step is a command the sysop's event scheduler or cron runs;
// the door itself does nothing for the league during a visit.
//
//   export   this board's standings into the table, and a packet for the
//            hub (a member) or for every member (the hub) in the outbound
//            folder, attached for the mailer (a BinkleyTerm-style outbound:
//            the packet's path in the board's .flo or .hlo file)
//   import   the packets in the inbound folder into the table; those that
//            are no good are set aside in inbound/refused with a line in
//            the log, and the table stays as it was for them
//   show     the league's table (--json: the league bulletin's JSON)
//
// The settings are LEAGUE.CFG in the door's folder, written by the sysop:
//   league  DRUVO              the league's id
//   this    ANCHOR             this board's id
//   role    member             member or hub
//   hub     HUB                a member's hub
//   inbound  /var/spool/casino-league/in   where the mailer puts packets
//   outbound /var/spool/ftn/outb           the mailer's outbound
//   send    10                 players of this board a packet carries
//   board HUB    21:1/100 The Hub          every board of the league: its
//   board ANCHOR 21:1/101 The Rusty Anchor id, mailer address and name
// The table is CASINOLG.DAT beside the ledger, replaced atomically under
// its lock CASINOLG.DAT.LCK; the bulletins CASINOLG.ANS, .ASC, .JSON and
// .HTML are refreshed with it.
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "admin/admin.h"
#include "casino/bulletin.h"
#include "casino/ledger.h"
#include "casino/league.h"
#include "door/log.h"
#include "platform/charset.h"
#include "platform/dos.h"

namespace fs = std::filesystem;

namespace {

constexpr char kSettingsFile[] = "LEAGUE.CFG";
constexpr char kTableFile[] = "CASINOLG.DAT";
constexpr char kLedgerFile[] = "GAMEDAT.MAP";
constexpr char kRefusedFolder[] = "refused";
// A packet's time may run ahead of this board's clock by this much at most
// (clocks differ); one further ahead would hold its board's standings for
// good, as nothing older may replace it.
constexpr int64_t kClockSlackSeconds = 86400;
constexpr int kLockWaitMs = 30000;

// A board of the league as the sysop listed it.
struct LeagueBoard {
  std::string id;
  int zone = 0, net = 0, node = 0, point = 0;
  std::string name;
  std::string Address() const {
    std::string a = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
    return point ? a + "." + std::to_string(point) : a;
  }
  // The folder of the inbound the mailer puts this board's files in.
  std::string Folder() const {
    std::string a = std::to_string(zone) + "." + std::to_string(net) + "." + std::to_string(node);
    return point ? a + "." + std::to_string(point) : a;
  }
};

struct LeagueSettings {
  std::string league, self, role, hub, inbound, outbound;
  int send = 10;
  std::vector<LeagueBoard> boards;
  bool IsHub() const { return role == "hub"; }
  const LeagueBoard* Find(const std::string& id) const {
    for (const LeagueBoard& b : boards)
      if (b.id == id) return &b;
    return nullptr;
  }
  const LeagueBoard* FindFolder(const std::string& folder) const {
    for (const LeagueBoard& b : boards)
      if (b.Folder() == folder) return &b;
    return nullptr;
  }
};

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "casino-admin: %s\n", message.c_str());
  return code;
}

// A line of the league in the door's log.
void Log(const std::string& text) { DoorLogToolLine("league", text.c_str()); }

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// "21:1/101" or "21:1/101.2", every part a number of at most 5 digits.
bool ParseAddress(const std::string& s, LeagueBoard* b) {
  int parts[4] = {0, 0, 0, 0};
  const char seps[4] = {':', '/', '.', 0};
  size_t i = 0;
  int k = 0;
  for (; k < 4; ++k) {
    size_t start = i;
    int64_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 5) v = v * 10 + (s[i++] - '0');
    if (i == start) return false;
    parts[k] = static_cast<int>(v);
    if (i == s.size()) break;
    if (k == 3 || s[i] != seps[k]) return false;
    ++i;
  }
  if (k < 2) return false;
  if (parts[0] < 1 || parts[0] > 4095) return false;
  if (parts[1] > 65535 || parts[2] > 65535 || parts[3] > 65535) return false;
  b->zone = parts[0];
  b->net = parts[1];
  b->node = parts[2];
  b->point = parts[3];
  return true;
}

// Reads LEAGUE.CFG; an error message when it is missing or wrong.
bool ReadSettings(LeagueSettings* s, std::string* error) {
  FILE* f = std::fopen(kSettingsFile, "r");
  if (!f) {
    *error = std::string("no ") + kSettingsFile + " here (the league's settings; see casino-admin --help)";
    return false;
  }
  char buf[512];
  int number = 0;
  auto wrong = [&](const std::string& what) {
    *error = std::string(kSettingsFile) + " line " + std::to_string(number) + ": " + what;
    return false;
  };
  bool ok = true;
  while (ok && std::fgets(buf, sizeof buf, f)) {
    ++number;
    std::string line = buf;
    if (!line.empty() && line.back() != '\n' && !std::feof(f)) {
      ok = wrong("longer than 500 characters");
      break;
    }
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    line = Trim(line);
    if (line.empty()) continue;
    size_t blank = line.find_first_of(" \t");
    std::string key = line.substr(0, blank), value = blank == std::string::npos ? "" : Trim(line.substr(blank));
    if (value.empty()) {
      ok = wrong("'" + key + "' needs a value");
    } else if (key == "league" || key == "this" || key == "hub") {
      if (!LeagueIdValid(value.c_str()))
        ok = wrong("'" + value + "' is no id (1 to 16 of A-Z, 0-9 and -)");
      else
        (key == "league" ? s->league : key == "this" ? s->self : s->hub) = value;
    } else if (key == "role") {
      if (value != "hub" && value != "member") ok = wrong("the role is hub or member, not '" + value + "'");
      s->role = value;
    } else if (key == "inbound" || key == "outbound") {
      if (value[0] != '/') ok = wrong("the " + key + " folder is named by its whole path, from /");
      (key == "inbound" ? s->inbound : s->outbound) = value;
    } else if (key == "send") {
      char* end = nullptr;
      long v = std::strtol(value.c_str(), &end, 10);
      if (!end || *end || v < 1 || v > kLeaguePlayersMax)
        ok = wrong("send takes 1 to " + std::to_string(kLeaguePlayersMax) + " players");
      s->send = static_cast<int>(v);
    } else if (key == "board") {
      LeagueBoard b;
      std::string rest = value;
      size_t w = rest.find_first_of(" \t");
      b.id = rest.substr(0, w);
      rest = w == std::string::npos ? "" : Trim(rest.substr(w));
      w = rest.find_first_of(" \t");
      std::string address = rest.substr(0, w);
      b.name = w == std::string::npos ? "" : Trim(rest.substr(w));
      if (!LeagueIdValid(b.id.c_str())) ok = wrong("'" + b.id + "' is no board id (1 to 16 of A-Z, 0-9 and -)");
      else if (!ParseAddress(address, &b)) ok = wrong("'" + address + "' is no mailer address (zone:net/node)");
      else if (s->Find(b.id)) ok = wrong("the board " + b.id + " is listed twice");
      else if (static_cast<int>(s->boards.size()) >= kLeagueBoardsMax)
        ok = wrong("more than " + std::to_string(kLeagueBoardsMax) + " boards");
      else s->boards.push_back(b);
    } else {
      ok = wrong("unknown setting '" + key + "'");
    }
  }
  std::fclose(f);
  if (!ok) return false;
  std::string missing;
  for (auto [key, value] : {std::pair<const char*, const std::string*>{"league", &s->league}, {"this", &s->self},
                            {"role", &s->role}, {"inbound", &s->inbound}, {"outbound", &s->outbound}})
    if (value->empty()) missing += (missing.empty() ? "" : ", ") + std::string(key);
  if (!s->IsHub() && s->hub.empty()) missing += (missing.empty() ? "" : ", ") + std::string("hub");
  if (!missing.empty()) {
    *error = std::string(kSettingsFile) + " lacks " + missing;
    return false;
  }
  if (!s->Find(s->self)) {
    *error = std::string(kSettingsFile) + ": this board, " + s->self + ", is not among the boards listed";
    return false;
  }
  if (!s->IsHub() && !s->Find(s->hub)) {
    *error = std::string(kSettingsFile) + ": the hub, " + s->hub + ", is not among the boards listed";
    return false;
  }
  for (const LeagueBoard& b : s->boards) {
    if (b.zone != s->Find(s->self)->zone) {
      *error = std::string(kSettingsFile) + ": " + b.id + "'s address " + b.Address() +
               " is in another zone than this board's (the league's boards share one zone and its outbound)";
      return false;
    }
  }
  return true;
}

// The sysop's names of the boards, for the bulletins.
std::vector<LeagueBoardName> BoardNames(const LeagueSettings& s) {
  std::vector<LeagueBoardName> names;
  for (const LeagueBoard& b : s.boards) {
    LeagueBoardName n;
    std::snprintf(n.Board, sizeof n.Board, "%s", b.id.c_str());
    // Typed in UTF-8; the bulletins draw code page 437.
    Text t;
    for (size_t i = 0; i < b.name.size();) {
      unsigned char c = static_cast<unsigned char>(b.name[i]);
      uint32_t cp = c;
      int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
      if (len > 1 && i + static_cast<size_t>(len) <= b.name.size()) {
        cp = c & (0x7F >> len);
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(b.name[i + k]) & 0x3F);
      }
      i += static_cast<size_t>(len);
      int mapped = cp < 0x7F ? static_cast<int>(cp) : Cp437UpperOf(cp);
      if (mapped >= 0x20) t.Push(static_cast<uint8_t>(mapped));
    }
    n.Name = t.Left(40);
    names.push_back(n);
  }
  return names;
}

// The table, its lock and what it held when read.
LeaguePacket Table, Incoming, Outgoing;
char PacketBytes[kLeaguePacketMax + 1];

// Takes the table's lock, waiting for another league command up to 30
// seconds.
int LockTable(DosLock& lock) {
  for (int waited = 0;; waited += 100) {
    int e = DosTryLockExclusive(lock, kTableFile);
    if (e != kDosLockBusy || waited >= kLockWaitMs) return e;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// A whole small file into PacketBytes: its size, -1 when it cannot be
// read, -2 when it is larger than a packet may be, -3 when it is no plain
// file.
int ReadPacketFile(const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(st)) return -3;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  size_t n = std::fread(PacketBytes, 1, sizeof PacketBytes, f);
  bool error = std::ferror(f) != 0;
  std::fclose(f);
  if (error) return -1;
  return n > static_cast<size_t>(kLeaguePacketMax) ? -2 : static_cast<int>(n);
}

// Reads the table; a missing one is an empty table of the league. False,
// with the message, when it is damaged or of another league.
bool ReadTable(const LeagueSettings& s, std::string* error) {
  Table = LeaguePacket();
  std::snprintf(Table.League, sizeof Table.League, "%s", s.league.c_str());
  std::snprintf(Table.From, sizeof Table.From, "%s", s.self.c_str());
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(kTableFile, ec))) return true;
  int n = ReadPacketFile(kTableFile);
  char why[160];
  if (n < 0) {
    *error = std::string(kTableFile) + (n == -3 ? " is no plain file" : " cannot be read") + "; nothing was changed";
    return false;
  }
  if (!LeagueParse(PacketBytes, n, Table, why, sizeof why)) {
    *error = std::string(kTableFile) + " is damaged (" + why + "); nothing was changed";
    return false;
  }
  if (s.league != Table.League) {
    *error = std::string(kTableFile) + " is the table of the league " + Table.League + ", not " + s.league +
             "; nothing was changed (remove it to start this league's)";
    return false;
  }
  return true;
}

// Takes the table's lock and reads the table under it; false, with the
// message and the lock given back, when either fails.
bool LockAndReadTable(const LeagueSettings& s, DosLock& lock, std::string* error) {
  int e = LockTable(lock);
  if (e != kDosOk) {
    *error = std::string("cannot lock ") + kTableFile + ": " + DosErrorText(e);
    return false;
  }
  if (ReadTable(s, error)) return true;
  DosUnlock(lock);
  return false;
}

// The league's bulletins, each replaced when it changed, no more readable
// than the table.
std::string WriteLeagueBulletins(const LeagueSettings& s) {
  static BulletinBuffer buffer;
  std::vector<LeagueBoardName> names = BoardNames(s);
  int cap = DosFilePermissions(kTableFile);
  cap = cap < 0 ? 0644 : cap | 0200;
  std::string failed;
  for (int i = 0; i < kLeagueBulletinFiles; ++i) {
    if (i == 0) BuildLeagueAnsi(Table, names.data(), static_cast<int>(names.size()), buffer);
    if (i == 1) BuildLeagueAscii(Table, names.data(), static_cast<int>(names.size()), buffer);
    if (i == 2) BuildLeagueJson(Table, names.data(), static_cast<int>(names.size()), buffer);
    if (i == 3) BuildLeaguePage(Table, names.data(), static_cast<int>(names.size()), buffer);
    DosRemoveStaleReplacements(LeagueBulletinFileName(i));
    int e = BulletinWriteIfChanged(LeagueBulletinFileName(i), buffer, cap);
    if (e != kDosOk) failed += (failed.empty() ? "" : ", ") + std::string(LeagueBulletinFileName(i));
  }
  return failed;
}

// Writes the table (under its lock) and the bulletins.
bool WriteTable(const LeagueSettings& s, std::string* error) {
  static char bytes[kLeaguePacketMax];
  // The table is as new as its newest standings.
  Table.Time = 0;
  for (int i = 0; i < Table.BoardCount; ++i) Table.Time = std::max(Table.Time, Table.Boards[i].Time);
  int n = LeagueFormat(Table, bytes, sizeof bytes);
  if (n < 0) {
    *error = "the table would be larger than a packet may be; nothing was changed";
    return false;
  }
  // Only a table that changed is written again.
  int now_there = ReadPacketFile(kTableFile);
  if (now_there == n && std::memcmp(PacketBytes, bytes, static_cast<size_t>(n)) == 0) {
    std::string failed = WriteLeagueBulletins(s);
    if (!failed.empty()) std::fprintf(stderr, "casino-admin: cannot write %s\n", failed.c_str());
    return true;
  }
  DosRemoveStaleReplacements(kTableFile);
  int e = DosReplaceFile(kTableFile, bytes, n, 0666);
  if (e != kDosOk) {
    *error = std::string("cannot write ") + kTableFile + ": " + DosErrorText(e);
    return false;
  }
  std::string failed = WriteLeagueBulletins(s);
  if (!failed.empty()) std::fprintf(stderr, "casino-admin: cannot write %s\n", failed.c_str());
  return true;
}

// This board's standings from its ledger, read under the ledger's lock, as
// of now; a board without a ledger yet has no players.
bool OwnStandings(const LeagueSettings& s, int64_t now, LeagueStandings& out, std::string* error) {
  static PlayerLedgerTable ledger;
  ledger = PlayerLedgerTable();
  for (int r = 1; r <= kLedgerNewRows; ++r) LedgerFreeRow(ledger.Rows[r]);
  ledger.Count = kLedgerNewRows;
  if (DosKindOf(kLedgerFile) != kDosKindMissing) {
    DosLock lock;
    int e = LedgerLock(lock, kLedgerFile);
    if (e == kDosOk) {
      e = LedgerReadTable(kLedgerFile, ledger);
      DosUnlock(lock);
    }
    if (e != kDosOk) {
      *error = std::string("cannot read ") + kLedgerFile + ": " +
               (e == kLedgerWrongSize ? "not a ledger's size" : e == kDosLockBusy ? "its lock stayed taken" : DosErrorText(e));
      return false;
    }
  }
  LeagueStandingsOfLedger(ledger, s.self.c_str(), now, s.send, out);
  return true;
}

// This board's standings in the table come from its ledger alone: they
// take the ledger's as of now when those differ from the table's (the
// same players with the same balances keep the time they were taken).
// False when the table has no room for this board.
bool RefreshOwn(const LeagueStandings& own) {
  LeagueStandings* have = LeagueFind(Table, own.Board);
  if (!have) return LeagueMerge(Table, own);
  bool same = have->Count == own.Count;
  for (int i = 0; same && i < own.Count; ++i)
    same = have->Players[i].Balance == own.Players[i].Balance &&
           have->Players[i].NameText() == own.Players[i].NameText();
  if (!same) *have = own;
  return true;
}

// The file in a BinkleyTerm-style outbound that attaches files for a
// board (without its extension): NNNNnnnn in hex, a point's in its
// NNNNnnnn.pnt folder.
std::string OutboundBase(const LeagueSettings& s, const LeagueBoard& b) {
  char name[64];
  if (b.point)
    std::snprintf(name, sizeof name, "%04x%04x.pnt/%08x", b.net, b.node, b.point);
  else
    std::snprintf(name, sizeof name, "%04x%04x", b.net, b.node);
  return s.outbound + "/" + name;
}

// Hands the packet to the mailer for the board, in a BinkleyTerm-style
// outbound: while the board's busy flag (NNNNnnnn.bsy) is held, as every
// program that writes to the outbound holds it, the packet file for that
// board is replaced (one file a board: a packet not yet sent gives way to
// the newer one) and its path, "^" first (the mailer removes it once sent),
// is put in the board's attach list unless the list names it already.
bool SendPacket(const LeagueSettings& s, const LeagueBoard& to, std::string* written, std::string* error) {
  int n = LeagueFormat(Outgoing, PacketBytes, kLeaguePacketMax);
  if (n < 0) {
    *error = "the packet would be larger than a packet may be";
    return false;
  }
  std::string path = s.outbound + "/casino-" + s.self + "-" + to.id + ".lg";
  std::string base = OutboundBase(s, to);
  std::error_code ec;
  fs::create_directories(fs::path(base).parent_path(), ec);
  std::string busy = base + ".bsy";
  FILE* flag = nullptr;
  for (int waited = 0; !flag; waited += 200) {
    flag = std::fopen(busy.c_str(), "wx");
    if (flag) break;
    if (errno != EEXIST || waited >= kLockWaitMs) {
      *error = "cannot send to " + to.id + ": " + busy +
               (errno == EEXIST ? " stayed there (the mailer is busy with " + to.Address() + ")"
                                : ": " + std::string(std::strerror(errno)));
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::fclose(flag);
  bool ok = true;
  std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  ok = f && std::fwrite(PacketBytes, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(temp.c_str());
    ok = false;
  }
  // The hub holds its packets until a member calls; a member's go out at
  // its next poll.
  std::string list = base + (s.IsHub() ? ".hlo" : ".flo");
  std::string line = "^" + path;
  bool listed = false;
  if (FILE* in = ok ? std::fopen(list.c_str(), "r") : nullptr) {
    char buf[1024];
    while (!listed && std::fgets(buf, sizeof buf, in)) {
      std::string l = buf;
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
      listed = l == line;
    }
    std::fclose(in);
  }
  if (ok && !listed) {
    FILE* out = std::fopen(list.c_str(), "a");
    ok = out && std::fprintf(out, "%s\n", line.c_str()) > 0;
    if (out && std::fclose(out) != 0) ok = false;
    if (!ok) *error = "cannot write " + list + ": " + std::strerror(errno);
  }
  std::remove(busy.c_str());
  *written = path;
  return ok;
}

int Export(const LeagueSettings& s) {
  std::string error;
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  static LeagueStandings own;
  if (!OwnStandings(s, now, own, &error)) return Fail(kAdminFailed, error);
  if (!fs::is_directory(s.outbound)) return Fail(kAdminFailed, "the outbound folder " + s.outbound + " is not there");
  DosLock lock;
  if (!LockAndReadTable(s, lock, &error)) return Fail(kAdminFailed, error);
  if (!RefreshOwn(own)) {
    DosUnlock(lock);
    return Fail(kAdminFailed, "the table holds as many boards as it may");
  }
  bool ok = WriteTable(s, &error);
  // The packet: a member's own standings; the hub's every board's.
  Outgoing = LeaguePacket();
  std::snprintf(Outgoing.League, sizeof Outgoing.League, "%s", s.league.c_str());
  std::snprintf(Outgoing.From, sizeof Outgoing.From, "%s", s.self.c_str());
  Outgoing.Time = now;
  if (s.IsHub()) {
    for (int i = 0; i < Table.BoardCount; ++i)
      if (s.Find(Table.Boards[i].Board)) LeagueMerge(Outgoing, Table.Boards[i]);
  } else {
    LeagueMerge(Outgoing, own);
  }
  DosUnlock(lock);
  if (!ok) return Fail(kAdminFailed, error);
  int sent = 0;
  for (const LeagueBoard& b : s.boards) {
    if (b.id == s.self || (!s.IsHub() && b.id != s.hub)) continue;
    std::string path;
    if (!SendPacket(s, b, &path, &error)) {
      Log("export: " + error);
      return Fail(kAdminFailed, error);
    }
    std::printf("%s: %d board%s for %s (%s)\n", path.c_str(), Outgoing.BoardCount, Outgoing.BoardCount == 1 ? "" : "s",
                b.id.c_str(), b.Address().c_str());
    Log("export: " + path + " for " + b.id + " (" + b.Address() + ")");
    ++sent;
  }
  if (sent == 0) std::printf("no board to send to: the league lists no member\n");
  return kAdminOk;
}

// True for a file name the league's export gives (and the mailer's copy
// of it when a file of that name was there: NAME.lg.1 ...).
bool PacketName(const std::string& name) {
  size_t at = name.rfind(".lg");
  if (at == std::string::npos || at == 0) return false;
  std::string tail = name.substr(at + 3);
  if (tail.empty()) return true;
  if (tail[0] != '.' || tail.size() == 1) return false;
  return std::all_of(tail.begin() + 1, tail.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One packet found in the inbound: its path, and the board whose folder
// it was in (empty: the mailer did not say who sent it).
struct Found {
  std::string path, name, folder;
};

// Sets the file aside in inbound/refused (under a name of its own there),
// with a line in the log.
void SetAside(const LeagueSettings& s, const Found& f, const std::string& why) {
  std::string dir = s.inbound + "/" + kRefusedFolder;
  std::error_code ec;
  fs::create_directory(dir, ec);
  std::string to = dir + "/" + (f.folder.empty() ? "" : f.folder + "-") + f.name;
  for (int k = 1; fs::exists(fs::symlink_status(to, ec)) && k < 1000; ++k)
    to = dir + "/" + (f.folder.empty() ? "" : f.folder + "-") + f.name + "." + std::to_string(k);
  bool moved = std::rename(f.path.c_str(), to.c_str()) == 0;
  if (!moved) std::remove(f.path.c_str());
  Log("import: refused " + f.path + ": " + why + (moved ? "; set aside as " + to : "; removed"));
  std::fprintf(stderr, "casino-admin: refused %s: %s\n", f.path.c_str(), why.c_str());
}

// The packets in the inbound: its own files, and those in the folders the
// mailer keeps for each board; in name order.
std::vector<Found> FindPackets(const LeagueSettings& s) {
  std::vector<Found> found;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(s.inbound, ec)) {
    std::string name = e.path().filename().string();
    if (name == kRefusedFolder) continue;
    if (e.is_directory(ec) && !e.is_symlink(ec)) {
      std::error_code ec2;
      for (const fs::directory_entry& inner : fs::directory_iterator(e.path(), ec2)) {
        std::string inner_name = inner.path().filename().string();
        if (PacketName(inner_name)) found.push_back({inner.path().string(), inner_name, name});
      }
    } else if (PacketName(name)) {
      found.push_back({e.path().string(), name, ""});
    }
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.path < b.path; });
  return found;
}

// Checks one packet and merges it into the table; an empty string when it
// was taken (in part, or not at all for being older), else why it is
// refused (the table then stays as it was).
std::string TakePacket(const LeagueSettings& s, const Found& f, int64_t now, std::string* note) {
  int n = ReadPacketFile(f.path);
  if (n == -3) return "no plain file";
  if (n == -2) return "larger than a packet may be (" + std::to_string(kLeaguePacketMax) + " bytes)";
  if (n < 0) return "cannot be read";
  char why[160];
  if (!LeagueParse(PacketBytes, n, Incoming, why, sizeof why)) return std::string("no league packet: ") + why;
  if (s.league != Incoming.League) return std::string("a packet of the league ") + Incoming.League + ", not " + s.league;
  const LeagueBoard* from = s.Find(Incoming.From);
  if (!from) return std::string("from ") + Incoming.From + ", a board the league's settings do not list";
  if (from->id == s.self) return "from this board itself";
  if (!s.IsHub() && from->id != s.hub) return "from " + from->id + ", not the hub " + s.hub + " (a member takes the hub's packets only)";
  if (s.IsHub()) {
    // A member speaks for itself alone.
    if (Incoming.BoardCount != 1 || from->id != Incoming.Boards[0].Board)
      return "from the member " + from->id + " but holding other boards' standings";
  }
  if (!f.folder.empty()) {
    const LeagueBoard* by_mailer = s.FindFolder(f.folder);
    if (!by_mailer) return "received from " + f.folder + ", an address the league's settings do not list";
    if (by_mailer != from)
      return "says it is from " + from->id + " (" + from->Address() + ") but the mailer received it from " +
             by_mailer->id + " (" + by_mailer->Address() + ")";
  }
  if (Incoming.Time > now + kClockSlackSeconds) return "dated more than a day ahead of this board's clock";
  // Each board's standings where they are newer than the table's.
  int taken = 0;
  std::string left;
  for (int i = 0; i < Incoming.BoardCount; ++i) {
    const LeagueStandings& st = Incoming.Boards[i];
    if (st.Board == s.self) continue;  // this board's own come from its ledger
    if (!s.Find(st.Board)) {
      left += (left.empty() ? "" : ", ") + std::string(st.Board) + " (not listed)";
      continue;
    }
    if (LeagueMerge(Table, st)) ++taken;
    else left += (left.empty() ? "" : ", ") + std::string(st.Board) + " (the table's are as new or newer)";
  }
  *note = "from " + from->id + ": " + std::to_string(taken) + " board" + (taken == 1 ? "" : "s") + " taken" +
          (left.empty() ? "" : "; left out: " + left);
  return "";
}

int Import(const LeagueSettings& s) {
  std::string error;
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (!fs::is_directory(s.inbound)) return Fail(kAdminFailed, "the inbound folder " + s.inbound + " is not there");
  static LeagueStandings own;
  if (!OwnStandings(s, now, own, &error)) return Fail(kAdminFailed, error);
  DosLock lock;
  if (!LockAndReadTable(s, lock, &error)) return Fail(kAdminFailed, error);
  static LeaguePacket before;
  before = Table;
  int taken = 0, refused = 0;
  for (const Found& f : FindPackets(s)) {
    std::string note;
    static LeaguePacket kept;
    kept = Table;
    std::string why = TakePacket(s, f, now, &note);
    if (!why.empty()) {
      Table = kept;  // a refused packet leaves the table as it was
      SetAside(s, f, why);
      ++refused;
      continue;
    }
    std::remove(f.path.c_str());
    Log("import: " + f.path + " " + note);
    std::printf("%s: %s\n", f.path.c_str(), note.c_str());
    ++taken;
  }
  RefreshOwn(own);
  bool ok = WriteTable(s, &error);
  DosUnlock(lock);
  if (!ok) return Fail(kAdminFailed, error);
  std::printf("%d packet%s taken, %d refused; the table holds %d board%s\n", taken, taken == 1 ? "" : "s", refused,
              Table.BoardCount, Table.BoardCount == 1 ? "" : "s");
  return kAdminOk;
}

int Show(const LeagueSettings& s, bool json) {
  std::string error;
  if (!ReadTable(s, &error)) return Fail(kAdminFailed, error);
  static BulletinBuffer buffer;
  std::vector<LeagueBoardName> names = BoardNames(s);
  if (json) {
    BuildLeagueJson(Table, names.data(), static_cast<int>(names.size()), buffer);
    std::fwrite(buffer.Bytes, 1, static_cast<size_t>(buffer.Size), stdout);
    return kAdminOk;
  }
  // The text bulletin, in UTF-8 for the sysop's terminal.
  BuildLeagueAscii(Table, names.data(), static_cast<int>(names.size()), buffer);
  std::string out;
  for (int i = 0; i < buffer.Size; ++i) {
    uint8_t c = static_cast<uint8_t>(buffer.Bytes[i]);
    if (c == '\r') continue;
    const Utf8Glyph& g = Cp437Utf8(c);
    if (c < 0x80) out.push_back(static_cast<char>(c));
    else out.append(reinterpret_cast<const char*>(g.bytes), static_cast<size_t>(g.length));
  }
  std::fputs(out.c_str(), stdout);
  for (int i = 0; i < Table.BoardCount; ++i) {
    const LeagueBoard* b = s.Find(Table.Boards[i].Board);
    std::time_t t = static_cast<std::time_t>(Table.Boards[i].Time);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
    std::printf("%s%-16s %3d player%s, standings of %s%s\n", i == 0 ? "\n" : "", Table.Boards[i].Board,
                Table.Boards[i].Count, Table.Boards[i].Count == 1 ? " " : "s", when,
                b ? "" : " (no longer listed)");
  }
  return kAdminOk;
}

}  // namespace

int AdminLeague(const char* action, bool json) {
  LeagueSettings s;
  std::string error;
  std::string a = action;
  if (a != "export" && a != "import" && a != "show")
    return Fail(kAdminUsage, "league takes export, import or show, not '" + a + "'");
  if (json && a != "show") return Fail(kAdminUsage, "--json goes with league show only");
  if (!ReadSettings(&s, &error)) return Fail(kAdminFailed, error);
  if (a == "export") return Export(s);
  if (a == "import") return Import(s);
  return Show(s, json);
}
