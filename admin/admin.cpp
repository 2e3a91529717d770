// casino-admin's commands on the ledger and the bulletins.
//
// Names typed by the sysop arrive in the terminal's UTF-8 and are turned
// into code page 437, the ledger's character set, before the door's lookup
// (upper-cased, cut to 20, the highest matching row); names are shown in
// UTF-8 again. A name of "none" in any case is refused: it is the mark of a
// free row.
#include "admin/admin.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "casino/bulletin.h"
#include "casino/scoreboards.h"
#include "casino/flow.h"
#include "casino/ledger.h"
#include "door/version.h"
#include "platform/dos.h"
#include "platform/charset.h"
#include "platform/text.h"

namespace {

constexpr char kLedgerFile[] = "GAMEDAT.MAP";
constexpr char kLockFile[] = "GAMEDAT.MAP.LCK";
constexpr char kBackupFile[] = "GAMEDAT.MAP.BAK";

constexpr char kHelp[] =
    "usage: casino-admin [-d FOLDER] COMMAND [ARGUMENTS]\n"
    "\n"
    "The sysop's tool of Druvo's Casino, run in the door's folder (or with\n"
    "-d FOLDER). Safe while nodes are playing: each change takes the ledger's\n"
    "lock and writes only the rows it changes.\n"
    "\n"
    "  list [--json]          the players, richest first: rank, name, balance, row\n"
    "  show NAME              one player's balance, row and rank\n"
    "  set NAME AMOUNT        the balance becomes AMOUNT dollars\n"
    "  add NAME AMOUNT        AMOUNT dollars added (a negative amount takes away)\n"
    "  remove NAME            the player's row becomes free\n"
    "  rename OLD NEW         the player is known as NEW from now on\n"
    "  enrol NAME [AMOUNT]    a new player in the first free row, with $1,000\n"
    "                         unless AMOUNT is given\n"
    "  reset [--yes]          a fresh ledger, every row free (as many rows as it\n"
    "                         held); the old one is kept as GAMEDAT.MAP.BAK, older\n"
    "                         backups as .BAK.1 to .BAK.4 (asks first unless --yes)\n"
    "  restore [N] [--yes]    the ledger becomes backup N again (0, the newest,\n"
    "                         GAMEDAT.MAP.BAK, unless given); the ledger it\n"
    "                         replaces is kept as the newest backup\n"
    "  grow ROWS              the ledger holds ROWS rows from now on, the new ones\n"
    "                         free (more than it holds, 32767 at most; a new\n"
    "                         ledger holds 100)\n"
    "  check CONFIG [--json]  what the door would do with this configuration (its\n"
    "                         lines, the drop file's fields, the caller's line, the\n"
    "                         console, the files); exit code 0 when a visit would start\n"
    "  bulletin               writes the top ten as CASINO10.ANS, .ASC, .JSON and .HTML\n"
    "  install FOLDER [--owner ACCOUNT] [--from DIR]\n"
    "                         lays out a door folder from the installed files (the\n"
    "                         programs, screens, pages, a sample DOOR.CFG), owned\n"
    "                         by ACCOUNT, the account the board runs doors as\n"
    "  league export          this board's standings into the league's table and a\n"
    "                         packet for the mailer's outbound (LEAGUE.CFG says where)\n"
    "  league import          the packets in the league's inbound into its table;\n"
    "                         bad ones are set aside in inbound/refused\n"
    "  league show [--json]   the league's table (CASINOLG.DAT)\n"
    "  -d FOLDER              works in the door's folder FOLDER (default: here)\n"
    "  -V, --version          the version and the build\n"
    "\n"
    "Names are matched as the door matches them: in any letter case, by their\n"
    "first 20 characters. Amounts are whole dollars, -2147483648 to 2147483647.\n"
    "Exit code: 0 done, 1 not done (nothing was changed), 2 a usage error.\n";

// The request as parsed from the command line.
struct AdminRequest {
  std::string folder;
  bool json = false;
  bool yes = false;
  bool help = false;
  bool version = false;
  std::string owner;  // install --owner
  std::string from;   // install --from
  std::vector<std::string> words;  // the command and its arguments
};

// One line on standard error, "casino-admin: " first.
int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "casino-admin: %s\n", message.c_str());
  return code;
}

// A code page 437 text as UTF-8.
std::string Shown(const Text& t) {
  char out[Text::kMax * 3 + 1];
  Cp437ToUtf8(t, out, sizeof out);
  return out;
}

// A player's name for the sysop: UTF-8, in double quotes when blanks at
// either end (or no character at all) would not show otherwise.
std::string ShownName(const Text& t) {
  bool quote = t.empty() || t[0] == ' ' || t[t.size() - 1] == ' ';
  return quote ? "\"" + Shown(t) + "\"" : Shown(t);
}

// A new name longer than the ledger's 20 characters is cut as the door cuts
// a caller's name (the door then finds the caller by those 20 too): the
// sysop is told on standard error, and the change goes on.
void NoteCut(const std::string& typed, const Text& name, const Text& stored) {
  if (name.size() <= kNameMax) return;
  std::fprintf(stderr, "casino-admin: note: '%s' is cut to %d characters, as the door cuts names: %s\n",
               typed.c_str(), kNameMax, ShownName(stored).c_str());
}

// A balance for people: "$1,234".
std::string Money(int32_t balance) { return FormatMoney(balance).c_str(); }

// Bytes to standard output.
void WriteOut(const char* bytes, int n) { std::fwrite(bytes, 1, static_cast<size_t>(n), stdout); }

// The DOS error as words.
std::string ErrorWords(int error) {
  switch (error) {
    case kLedgerWrongSize: return "not a ledger's size";
    case kDosFileNotFound: return "file not found";
    case kDosPathNotFound: return "path not found";
    case kDosAccessDenied: return "access denied";
    case kDosDiskReadError: return "disk read error";
    case kDosDiskWriteError: return "disk write error (disk full?)";
    case kDosLockBusy: return "the ledger stayed locked by another process";
    default: return "error " + std::to_string(error);
  }
}

// A name typed by the sysop, in code page 437: UTF-8 is translated (every
// character must exist in code page 437); bytes that are no UTF-8 are
// taken as code page 437 already. False, with a message, when it cannot be.
bool NameFromArgument(const std::string& arg, Text* name, std::string* error) {
  Text t;
  switch (Utf8TextToCp437(reinterpret_cast<const uint8_t*>(arg.data()), static_cast<int>(arg.size()), &t, nullptr)) {
    case Utf8TextResult::kDone:
      break;
    case Utf8TextResult::kNotUtf8:
      t = Text(arg.c_str(), arg.size());
      break;
    case Utf8TextResult::kNoCp437Form:
      *error = "the name '" + arg + "' holds a character that code page 437 has not";
      return false;
  }
  // No control character (an escape sequence, a bell ...) goes into a
  // name: the door shows names to callers and the bulletins carry them to
  // every caller's terminal.
  for (int i = 0; i < t.size(); ++i) {
    if (t[i] < 0x20 || t[i] == 0x7F) {
      *error = "a name cannot hold control characters (such as ESC or BEL)";
      return false;
    }
  }
  if (arg.size() > static_cast<size_t>(Text::kMax)) t = t.Left(Text::kMax);
  *name = t;
  return true;
}

// A player's name as given: translated, and neither empty nor the free-row
// mark. The ledger keeps 20 characters; the lookup cuts the same way.
bool PlayerName(const std::string& arg, Text* name, std::string* error) {
  if (!NameFromArgument(arg, name, error)) return false;
  if (name->empty()) {
    *error = "a name cannot be empty";
    return false;
  }
  bool blank = true;
  for (int i = 0; i < name->size(); ++i) blank = blank && (*name)[i] == ' ';
  if (blank) {
    *error = "a name cannot be blank";
    return false;
  }
  if (UpperCaseCopy(name->Left(kNameMax)) == "NONE") {
    *error = "'" + arg + "' is no player's name: \"none\" marks a free row";
    return false;
  }
  return true;
}

// A whole number of dollars within 32 bits.
bool ParseAmount(const std::string& arg, int32_t* amount, std::string* error) {
  size_t i = 0;
  bool negative = false;
  if (i < arg.size() && (arg[i] == '+' || arg[i] == '-')) negative = arg[i++] == '-';
  if (i == arg.size()) {
    *error = "'" + arg + "' is not a whole number of dollars";
    return false;
  }
  int64_t v = 0;
  for (; i < arg.size(); ++i) {
    if (arg[i] < '0' || arg[i] > '9') {
      *error = "'" + arg + "' is not a whole number of dollars";
      return false;
    }
    v = v * 10 + (arg[i] - '0');
    if (v > INT64_C(2147483648)) break;
  }
  if (negative) v = -v;
  if (i < arg.size() || v < INT32_MIN || v > INT32_MAX) {
    *error = "'" + arg + "' is out of range (-2147483648 to 2147483647)";
    return false;
  }
  *amount = static_cast<int32_t>(v);
  return true;
}

// What a name of the door's files is when it is no regular file, as words
// ("a directory"); empty for a regular file or none.
std::string KindWords(const char* name) {
  switch (DosKindOf(name)) {
    case kDosKindLink: return "a symbolic link";
    case kDosKindDirectory: return "a directory";
    case kDosKindFifo: return "a FIFO (named pipe)";
    case kDosKindDevice: return "a device";
    case kDosKindSocket: return "a socket";
    case kDosKindOther: return "no regular file";
    default: return "";
  }
}

// The message for a ledger, or its lock, that is no regular file; empty
// when both are regular files (or missing).
std::string NotAFileError() {
  for (const char* name : {kLedgerFile, kLockFile}) {
    std::string kind = KindWords(name);
    if (kind.empty()) continue;
    return std::string(name) + " is " + kind + ", not a file of its own: the door and casino-admin " +
           "use only plain files there; left untouched";
  }
  return "";
}

// The message for a ledger that could not be read or opened (size: what a
// wrong-size file holds); what is neither wrong size nor missing reads as
// `doing` the ledger, `what_for`, and the error.
std::string LedgerOpenError(int e, long size, const char* doing, const char* what_for = "") {
  if (e == kDosAccessDenied && !NotAFileError().empty()) return NotAFileError();
  if (e == kLedgerWrongSize)
    return std::string(kLedgerFile) + " is " + std::to_string(size) + " bytes, not a whole number of " +
           std::to_string(kLedgerRowBytes) + "-byte rows from " + std::to_string(kLedgerNewBytes) + " to " +
           std::to_string(kLedgerBytesMax) + ": not a ledger of this door; left untouched";
  if (e == kDosFileNotFound) return std::string("no ") + kLedgerFile + " here (the door makes it at the first visit)";
  return doing + std::string(kLedgerFile) + what_for + ": " + ErrorWords(e);
}

// The ledger read for a look (no change): an error message on failure.
bool ReadForLook(PlayerLedgerTable& table, std::string* error) {
  long size = 0;
  int e = LedgerReadTable(kLedgerFile, table, &size);
  if (e == kDosOk) return true;
  *error = LedgerOpenError(e, size, "cannot read ");
  return false;
}

// When another process holds the ledger's lock, says so on standard error
// (and who it is, where the host's lock table tells), before the wait for
// it: the tool waits up to seconds for it.
void NoteLockWait(int seconds) {
  DosLock probe;
  int e = DosTryLockExclusive(probe, kLedgerFile);
  if (e == kDosOk) DosUnlock(probe);
  if (e != kDosLockBusy) return;
  Text program;
  int pid = DosLockHolder(kLedgerFile, &program);
  std::string who = pid > 0 ? "process " + std::to_string(pid) : "another process";
  if (pid > 0 && !program.empty()) who += " (" + Shown(program) + ")";
  std::fprintf(stderr, "casino-admin: %s is held by %s; waiting for it, %d seconds at most\n", kLockFile,
               who.c_str(), seconds);
  std::fflush(stderr);
}

// Takes the lock and reads the ledger for a change; an error message on
// failure (the lock is then not held). A change that needs the ledger
// (create not set) finds it missing before it makes the lock file.
bool BeginChange(bool create, uint8_t* bytes, std::string* error, long* file_size = nullptr) {
  if (!create && DosKindOf(kLedgerFile) == kDosKindMissing) {
    *error = LedgerOpenError(kDosFileNotFound, 0, "");
    return false;
  }
  if (!DosFolderWritable("")) {
    *error = "this folder is not writable: the ledger cannot be changed here";
    return false;
  }
  NoteLockWait(static_cast<int>(kLedgerLockWaitMs / 1000));
  long size = 0;
  int e = LedgerBeginChange(kLedgerFile, create, &size, bytes);
  if (file_size) *file_size = size;
  if (e == kDosOk) return true;
  *error = LedgerOpenError(e, size, "cannot open ", " for a change");
  return false;
}

// Writes the change; an error message on failure (nothing was changed).
bool CommitChange(std::string* error) {
  int e = LedgerCommitChange(kLedgerFile);
  if (e == kDosOk) return true;
  *error = std::string("cannot write ") + kLedgerFile + ": " + ErrorWords(e) + "; nothing was changed";
  return false;
}

// The capital of a code page 437 letter, accented ones included (the eight
// that have both cases: ç ü é ä å æ ö ñ); every other byte as it is.
uint8_t Cp437Capital(uint8_t c) {
  switch (c) {
    case 0x87: return 0x80;  // ç
    case 0x81: return 0x9A;  // ü
    case 0x82: return 0x90;  // é
    case 0x84: return 0x8E;  // ä
    case 0x86: return 0x8F;  // å
    case 0x91: return 0x92;  // æ
    case 0x94: return 0x99;  // ö
    case 0xA4: return 0xA5;  // ñ
    default: return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
  }
}

// A name as the sysop's looser match compares it: cut to 20 as the door
// cuts it, trailing blanks gone, every letter a capital.
Text LooseKey(const Text& name) {
  Text t = name.Left(kNameMax);
  while (!t.empty() && t[t.size() - 1] == ' ') t = t.Left(t.size() - 1);
  for (int i = 0; i < t.size(); ++i) t.data[i] = static_cast<char>(Cp437Capital(t[i]));
  return t;
}

// The player's row in PlayerLedger; 0 with a message. First the door's own
// lookup (a-z in any case, the highest row of the name). The door keeps a
// name as the board gave it, so a row may differ from what the sysop types
// by blanks at its end (boards that pad the name) or by the case of an
// accented letter (the door leaves those as given): failing the door's
// match, the one row that matches without regard to trailing blanks and to
// the case of any letter is the player's; several such rows are named and
// none is taken.
int16_t FindNamed(const Text& name, const std::string& arg, std::string* error) {
  int16_t row = FindPlayer(name);
  if (row != 0) return row;
  Text key = LooseKey(name);
  std::string candidates;
  int found = 0;
  for (int r = 1; r <= PlayerLedger.RowCount(); ++r) {
    const Text stored = PlayerLedger.Rows[r].NameText();
    if (stored == "none" || !(LooseKey(stored) == key)) continue;
    row = static_cast<int16_t>(r);
    ++found;
    candidates += (candidates.empty() ? "" : ", ") + ShownName(stored) + " (row " + std::to_string(r) + ")";
  }
  if (found == 1) return row;
  if (found == 0)
    *error = "no player named '" + arg + "'";
  else
    *error = "'" + arg + "' matches " + std::to_string(found) + " players: " + candidates +
             "; give the name exactly as the row holds it";
  return 0;
}

int List(const AdminRequest& rq) {
  static PlayerLedgerTable table;
  std::string error;
  if (!ReadForLook(table, &error)) return Fail(kAdminFailed, error);
  if (rq.json) {
    static BulletinBuffer json;
    json.Spill = WriteOut;  // every player, however many
    BuildPlayersJson(table, table.RowCount(), json);
    std::fwrite(json.Bytes, 1, static_cast<size_t>(json.Size), stdout);
    return kAdminOk;
  }
  static RankedPlayer ranked[kLedgerRowsMax];
  int n = RankPlayers(table, ranked);
  std::printf("%4s  %-20s  %15s  %3s\n", "Rank", "Player", "Balance", "Row");
  for (int i = 0; i < n; ++i) {
    const Text name = table.Rows[ranked[i].Row].NameText();
    std::string shown = ShownName(name);
    // Pad by characters, not bytes: a UTF-8 name is wider in bytes. A
    // quoted name of 20 takes two columns of the balance's room.
    int width = name.size() + (shown.size() > 0 && shown[0] == '"' ? 2 : 0);
    if (width < kNameMax) shown += std::string(static_cast<size_t>(kNameMax - width), ' ');
    int room = 15 - (width > kNameMax ? width - kNameMax : 0);
    std::printf("%4d  %s  %*s  %3d\n", ranked[i].Rank, shown.c_str(), room, Money(ranked[i].Balance).c_str(),
                ranked[i].Row);
  }
  std::printf("%d player%s, %d free row%s\n", n, n == 1 ? "" : "s", CountFreeRows(table),
              CountFreeRows(table) == 1 ? "" : "s");
  return kAdminOk;
}

int Show(const AdminRequest& rq) {
  Text name;
  std::string error;
  if (!PlayerName(rq.words[1], &name, &error)) return Fail(kAdminUsage, error);
  static PlayerLedgerTable table;
  if (!ReadForLook(table, &error)) return Fail(kAdminFailed, error);
  PlayerLedger = table;
  int16_t row = FindNamed(name, rq.words[1], &error);
  if (row == 0) return Fail(kAdminFailed, error);
  static RankedPlayer ranked[kLedgerRowsMax];
  int n = RankPlayers(table, ranked);
  int rank = 0;
  for (int i = 0; i < n; ++i)
    if (ranked[i].Row == row) rank = ranked[i].Rank;
  const PlayerEntry& e = table.Rows[row];
  std::printf("Player   %s\nBalance  %s\nRow      %d\nRank     %d of %d\n", ShownName(e.NameText()).c_str(),
              Money(e.Balance).c_str(), row, rank, n);
  return kAdminOk;
}

// set and add: the new balance from the old one and the amount.
int SetOrAdd(const AdminRequest& rq, bool add) {
  Text name;
  int32_t amount = 0;
  std::string error;
  if (!PlayerName(rq.words[1], &name, &error)) return Fail(kAdminUsage, error);
  if (!ParseAmount(rq.words[2], &amount, &error)) return Fail(kAdminUsage, error);
  if (!BeginChange(false, nullptr, &error)) return Fail(kAdminFailed, error);
  int16_t row = FindNamed(name, rq.words[1], &error);
  if (row == 0) {
    LedgerCancelChange();
    return Fail(kAdminFailed, error);
  }
  PlayerEntry& e = PlayerLedger.Rows[row];
  int32_t before = e.Balance;
  int64_t after = add ? static_cast<int64_t>(before) + amount : amount;
  if (after < INT32_MIN || after > INT32_MAX) {
    LedgerCancelChange();
    return Fail(kAdminFailed, "the balance would be " + std::to_string(after) +
                                  ", out of range (-2147483648 to 2147483647); nothing was changed");
  }
  e.Balance = static_cast<int32_t>(after);
  if (!CommitChange(&error)) return Fail(kAdminFailed, error);
  std::printf("%s: %s -> %s (row %d)\n", ShownName(e.NameText()).c_str(), Money(before).c_str(),
              Money(e.Balance).c_str(), row);
  return kAdminOk;
}

int Remove(const AdminRequest& rq) {
  Text name;
  std::string error;
  if (!PlayerName(rq.words[1], &name, &error)) return Fail(kAdminUsage, error);
  if (!BeginChange(false, nullptr, &error)) return Fail(kAdminFailed, error);
  int16_t row = FindNamed(name, rq.words[1], &error);
  if (row == 0) {
    LedgerCancelChange();
    return Fail(kAdminFailed, error);
  }
  PlayerEntry removed = PlayerLedger.Rows[row];
  LedgerFreeRow(PlayerLedger.Rows[row]);
  if (!CommitChange(&error)) return Fail(kAdminFailed, error);
  std::printf("%s removed (balance %s); row %d is free\n", ShownName(removed.NameText()).c_str(),
              Money(removed.Balance).c_str(), row);
  return kAdminOk;
}

int Rename(const AdminRequest& rq) {
  Text old_name, new_name;
  std::string error;
  if (!PlayerName(rq.words[1], &old_name, &error)) return Fail(kAdminUsage, error);
  if (!PlayerName(rq.words[2], &new_name, &error)) return Fail(kAdminUsage, error);
  // Stored as the door enrols a name: upper-cased, cut to 20.
  Text stored = UpperCaseCopy(new_name.Left(kNameMax));
  if (!BeginChange(false, nullptr, &error)) return Fail(kAdminFailed, error);
  int16_t row = FindNamed(old_name, rq.words[1], &error);
  if (row == 0) {
    LedgerCancelChange();
    return Fail(kAdminFailed, error);
  }
  int16_t other = FindPlayer(stored);
  if (other != 0 && other != row) {
    LedgerCancelChange();
    return Fail(kAdminFailed, "a player named '" + ShownName(PlayerLedger.Rows[other].NameText()) + "' is on row " +
                                  std::to_string(other) + " already");
  }
  Text before = PlayerLedger.Rows[row].NameText();
  NoteCut(rq.words[2], new_name, stored);
  PlayerLedger.Rows[row].SetName(stored);
  if (!CommitChange(&error)) return Fail(kAdminFailed, error);
  std::printf("%s is now %s (row %d)\n", ShownName(before).c_str(), ShownName(stored).c_str(), row);
  return kAdminOk;
}

// Asks the sysop to type yes; true when done (or with --yes).
bool Confirmed(const AdminRequest& rq, const std::string& question) {
  if (rq.yes) return true;
  std::printf("%s Type yes to go on: ", question.c_str());
  std::fflush(stdout);
  char answer[64] = {};
  if (!std::fgets(answer, sizeof answer, stdin)) answer[0] = 0;
  std::string a = answer;
  while (!a.empty() && (a.back() == '\n' || a.back() == '\r' || a.back() == ' ')) a.pop_back();
  if (a.empty()) std::printf("\n");
  return a == "yes" || a == "YES" || a == "y" || a == "Y";
}

// Backup n of the ledger: GAMEDAT.MAP.BAK the newest (0), then
// GAMEDAT.MAP.BAK.1 to .BAK.4, older and older.
constexpr int kBackups = 5;
std::string BackupName(int n) { return n == 0 ? std::string(kBackupFile) : kBackupFile + ("." + std::to_string(n)); }

// Under the ledger's lock: the backups move one place older (the oldest
// goes) and the ledger's bytes become the newest, never more readable than
// the ledger. Nothing moves when a backup's name is no regular file; an
// error message on failure.
bool KeepBackup(const uint8_t* bytes, int size, std::string* error) {
  for (int n = 0; n < kBackups; ++n) {
    std::string kind = KindWords(BackupName(n).c_str());
    if (kind.empty()) continue;
    *error = BackupName(n) + " is " + kind + ", no backup of this tool's; nothing was changed";
    return false;
  }
  int e = kDosOk;
  const std::string oldest = BackupName(kBackups - 1);
  if (DosKindOf(oldest.c_str()) == kDosKindRegular) e = DosEraseFile(oldest.c_str());
  for (int n = kBackups - 2; n >= 0 && e == kDosOk; --n) {
    const std::string from = BackupName(n), to = BackupName(n + 1);
    if (DosKindOf(from.c_str()) == kDosKindRegular) e = DosRenameFile(from.c_str(), to.c_str());
  }
  int permissions = DosFilePermissions(kLedgerFile);
  if (e == kDosOk) e = DosReplaceFile(kBackupFile, bytes, size, permissions < 0 ? 0600 : permissions | 0200);
  if (e == kDosOk) return true;
  *error = std::string("cannot keep the backup ") + kBackupFile + ": " + ErrorWords(e) + "; the ledger was not changed";
  return false;
}

// The older backups there are, as "GAMEDAT.MAP.BAK.1, GAMEDAT.MAP.BAK.2".
std::string OlderBackups() {
  std::string names;
  for (int n = 1; n < kBackups; ++n)
    if (DosKindOf(BackupName(n).c_str()) == kDosKindRegular) names += (names.empty() ? "" : ", ") + BackupName(n);
  return names;
}

int Reset(const AdminRequest& rq) {
  static PlayerLedgerTable table;
  std::string error;
  bool exists = DosFileCanOpen(kLedgerFile, kDosRead);
  if (exists && !ReadForLook(table, &error)) return Fail(kAdminFailed, error);
  int players = exists ? table.RowCount() - CountFreeRows(table) : 0;
  if (!Confirmed(rq, "Reset " + std::string(kLedgerFile) + ": its " + std::to_string(players) + " player" +
                         (players == 1 ? "" : "s") + " go (the file is kept as " + kBackupFile + ").")) {
    return Fail(kAdminFailed, "reset not confirmed; nothing was changed");
  }
  static uint8_t old_bytes[kLedgerBytesMax];
  long size = 0;
  if (!BeginChange(true, old_bytes, &error, &size)) return Fail(kAdminFailed, error);
  // A grown ledger stays as large: only its rows are made free.
  int rows = PlayerLedger.RowCount();
  if (DosKindOf(kLedgerFile) == kDosKindRegular && !KeepBackup(old_bytes, static_cast<int>(size), &error)) {
    LedgerCancelChange();
    return Fail(kAdminFailed, error);
  }
  ClearLedger();
  LedgerSetRowCount(PlayerLedger, rows);
  if (!CommitChange(&error)) return Fail(kAdminFailed, error);
  std::printf("%s is a fresh ledger of %d free rows%s\n", kLedgerFile, rows,
              exists ? ("; the old one is kept as " + std::string(kBackupFile) +
                        (OlderBackups().empty() ? "" : " (older ones: " + OlderBackups() + ")"))
                           .c_str()
                     : "");
  return kAdminOk;
}

// restore [N]: the ledger becomes backup N again (0, the newest, when not
// given); the ledger it replaces is kept as the newest backup first, so a
// restore can be undone with another. A door playing meanwhile is treated
// as after set and remove: a row the restore names anew is left alone by
// that visit.
int Restore(const AdminRequest& rq) {
  int n = 0;
  if (rq.words.size() > 1) {
    const std::string& a = rq.words[1];
    if (a.size() != 1 || a[0] < '0' || a[0] >= '0' + kBackups)
      return Fail(kAdminUsage, "'" + a + "' is no backup's number (0 to " + std::to_string(kBackups - 1) + ")");
    n = a[0] - '0';
  }
  const std::string backup = BackupName(n);
  static PlayerLedgerTable table;
  long size = 0;
  int e = LedgerReadTable(backup.c_str(), table, &size);
  if (e == kDosFileNotFound) return Fail(kAdminFailed, "no " + backup + " here (reset keeps one)");
  if (e == kLedgerWrongSize)
    return Fail(kAdminFailed, backup + " is " + std::to_string(size) + " bytes, no ledger's size; left untouched");
  if (e != kDosOk) {
    std::string kind = KindWords(backup.c_str());
    return Fail(kAdminFailed, "cannot read " + backup + ": " + (kind.empty() ? ErrorWords(e) : "it is " + kind));
  }
  int players = table.RowCount() - CountFreeRows(table);
  if (!Confirmed(rq, "Restore " + std::string(kLedgerFile) + " from " + backup + " (" + std::to_string(players) +
                         " player" + (players == 1 ? "" : "s") + "; the ledger now is kept as " + kBackupFile + ")."))
    return Fail(kAdminFailed, "restore not confirmed; nothing was changed");
  static uint8_t old_bytes[kLedgerBytesMax];
  long old_size = 0;
  std::string error;
  if (!BeginChange(true, old_bytes, &error, &old_size)) return Fail(kAdminFailed, error);
  // Read again under the lock: the backup as it is now.
  e = LedgerReadTable(backup.c_str(), table, &size);
  if (e != kDosOk) {
    LedgerCancelChange();
    return Fail(kAdminFailed, "cannot read " + backup + ": " + ErrorWords(e) + "; nothing was changed");
  }
  bool existed = DosKindOf(kLedgerFile) == kDosKindRegular;
  if (existed && !KeepBackup(old_bytes, static_cast<int>(old_size), &error)) {
    LedgerCancelChange();
    return Fail(kAdminFailed, error);
  }
  // The backup's rows; a ledger grown since keeps its size (as grow never
  // makes one smaller), the rows past the backup's free.
  int rows = table.RowCount() > PlayerLedger.RowCount() ? table.RowCount() : PlayerLedger.RowCount();
  LedgerSetRowCount(PlayerLedger, rows);
  for (int r = 1; r <= rows; ++r) {
    if (r <= table.RowCount())
      PlayerLedger.Rows[r] = table.Rows[r];
    else
      LedgerFreeRow(PlayerLedger.Rows[r]);
  }
  if (!CommitChange(&error)) return Fail(kAdminFailed, error);
  std::printf("%s holds %s again: %d player%s%s\n", kLedgerFile, backup.c_str(), players, players == 1 ? "" : "s",
              existed ? ("; the ledger it replaced is kept as " + std::string(kBackupFile)).c_str() : "");
  return kAdminOk;
}

// enrol NAME [AMOUNT]: a new player in the first free row, as the door
// enrols a caller (the name upper-cased and cut to 20, the start balance
// unless an amount is given). A missing ledger is made, as at the door's
// first visit.
int Enrol(const AdminRequest& rq) {
  Text name;
  std::string error;
  if (!PlayerName(rq.words[1], &name, &error)) return Fail(kAdminUsage, error);
  int32_t amount = kStartBalance;
  if (rq.words.size() > 2 && !ParseAmount(rq.words[2], &amount, &error)) return Fail(kAdminUsage, error);
  Text stored = UpperCaseCopy(name.Left(kNameMax));
  if (!BeginChange(true, nullptr, &error)) return Fail(kAdminFailed, error);
  int16_t other = FindPlayer(stored);
  if (other != 0) {
    LedgerCancelChange();
    return Fail(kAdminFailed, "a player named '" + ShownName(PlayerLedger.Rows[other].NameText()) + "' is on row " +
                                  std::to_string(other) + " already");
  }
  int16_t row = FindFreeEntry();
  if (row == 0) {
    LedgerCancelChange();
    return Fail(kAdminFailed, "no free row: the ledger holds " + std::to_string(PlayerLedger.RowCount()) +
                                  " players (remove one first, or grow it)");
  }
  NoteCut(rq.words[1], name, stored);
  PlayerLedger.Rows[row].SetName(stored);
  PlayerLedger.Rows[row].Balance = amount;
  if (!CommitChange(&error)) return Fail(kAdminFailed, error);
  std::printf("%s enrolled in row %d with %s\n", ShownName(stored).c_str(), row, Money(amount).c_str());
  return kAdminOk;
}

// The ledger made larger under its lock: rows added at its end, free.
int Grow(const AdminRequest& rq) {
  const std::string& arg = rq.words[1];
  int64_t want = 0;
  bool number = !arg.empty() && arg.size() <= 9;
  for (char c : arg) {
    number = number && c >= '0' && c <= '9';
    if (number) want = want * 10 + (c - '0');
  }
  if (!number || want < 1 || want > kLedgerRowsMax)
    return Fail(kAdminUsage, "'" + arg + "' is no number of rows (1 to " + std::to_string(kLedgerRowsMax) + ")");
  std::string error;
  if (!BeginChange(true, nullptr, &error)) return Fail(kAdminFailed, error);
  int rows = PlayerLedger.RowCount();
  if (want < rows) {
    LedgerCancelChange();
    return Fail(kAdminFailed, std::string(kLedgerFile) + " holds " + std::to_string(rows) +
                                  " rows: grow makes it larger, never smaller; nothing was changed");
  }
  if (want == rows) {
    LedgerCancelChange();
    std::printf("%s holds %d rows already\n", kLedgerFile, rows);
    return kAdminOk;
  }
  LedgerSetRowCount(PlayerLedger, static_cast<int>(want));
  if (!CommitChange(&error)) return Fail(kAdminFailed, error);
  std::printf("%s holds %d rows, %d more than before, all free\n", kLedgerFile, static_cast<int>(want),
              static_cast<int>(want) - rows);
  return kAdminOk;
}

int Bulletin(const AdminRequest&) {
  static PlayerLedgerTable table;
  std::string error;
  if (!ReadForLook(table, &error)) return Fail(kAdminFailed, error);
  if (!DosFolderWritable("")) return Fail(kAdminFailed, "this folder is not writable: no bulletin written");
  int errors[kBulletinFiles];
  NoteLockWait(static_cast<int>(kLedgerLockGraceMs / 1000));
  int e = WriteBulletins(kLedgerFile, errors);
  if (e != kDosOk) {
    // Each bulletin is written on its own: say which could not be, and why.
    std::string failed, written;
    for (int i = 0; i < kBulletinFiles; ++i) {
      std::string name = BulletinFileName(i);
      if (errors[i] == kDosOk) {
        written += (written.empty() ? "" : ", ") + name;
        continue;
      }
      std::string kind = KindWords(name.c_str());
      failed += (failed.empty() ? "" : "; ") + name + ": " + (kind.empty() ? ErrorWords(errors[i]) : "it is " + kind);
    }
    if (failed.empty())
      return Fail(kAdminFailed, e == kDosAccessDenied && !NotAFileError().empty()
                                    ? NotAFileError()
                                    : "cannot write the bulletins: " + ErrorWords(e));
    return Fail(kAdminFailed, "cannot write " + failed + (written.empty() ? "" : " (" + written + " written)"));
  }
  int players = table.RowCount() - CountFreeRows(table);
  std::printf("%s, %s, %s and %s hold the top %d of %d player%s\n", BulletinFileName(0), BulletinFileName(1),
              BulletinFileName(2), BulletinFileName(3), players < kBulletinPlayers ? players : kBulletinPlayers, players,
              players == 1 ? "" : "s");
  return kAdminOk;
}

// A command, the number of its arguments (at least, at most), and what
// runs it.
struct AdminCommand {
  const char* name;
  int arguments;
  int (*run)(const AdminRequest&);
  int most = -1;  // -1: exactly `arguments`
  int Most() const { return most < 0 ? arguments : most; }
};

int RunSet(const AdminRequest& rq) { return SetOrAdd(rq, false); }
int RunAdd(const AdminRequest& rq) { return SetOrAdd(rq, true); }
int RunCheck(const AdminRequest& rq) { return AdminCheck(rq.words[1].c_str(), rq.json); }
int RunLeague(const AdminRequest& rq) { return AdminLeague(rq.words[1].c_str(), rq.json); }
int RunInstall(const AdminRequest& rq) {
  return AdminInstall(rq.words[1].c_str(), rq.owner.empty() ? nullptr : rq.owner.c_str(),
                      rq.from.empty() ? nullptr : rq.from.c_str());
}

constexpr AdminCommand kCommands[] = {
    {"list", 0, List},     {"show", 1, Show},         {"set", 2, RunSet},       {"add", 2, RunAdd},
    {"remove", 1, Remove}, {"rename", 2, Rename},     {"reset", 0, Reset},      {"check", 1, RunCheck},
    {"bulletin", 0, Bulletin}, {"grow", 1, Grow},   {"enrol", 1, Enrol, 2},   {"restore", 0, Restore, 1},
    {"install", 1, RunInstall}, {"league", 1, RunLeague},
};

// Options may stand anywhere; a "-" followed by a digit is an amount.
bool ParseArguments(int argc, char** argv, AdminRequest* rq, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-d" || a == "--folder") {
      if (i + 1 >= argc) {
        *error = "-d needs a folder";
        return false;
      }
      rq->folder = argv[++i];
    } else if (a == "--json") {
      rq->json = true;
    } else if (a == "--yes" || a == "-y") {
      rq->yes = true;
    } else if (a == "--help" || a == "-h") {
      rq->help = true;
    } else if (a == "--version" || a == "-V") {
      rq->version = true;
    } else if (a == "--owner" || a == "--from") {
      if (i + 1 >= argc) {
        *error = a + " needs a value";
        return false;
      }
      (a == "--owner" ? rq->owner : rq->from) = argv[++i];
    } else if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9')) {
      *error = "unknown option '" + a + "' (see casino-admin --help)";
      return false;
    } else {
      rq->words.push_back(a);
    }
  }
  return true;
}

}  // namespace

int AdminMain(int argc, char** argv) {
  AdminRequest rq;
  std::string error;
  if (!ParseArguments(argc, argv, &rq, &error)) return Fail(kAdminUsage, error);
  if (rq.help) {
    std::fputs(kHelp, stdout);
    return kAdminOk;
  }
  if (rq.version) {
    std::printf("casino-admin (Druvo's Casino) %s (%s)\n", DoorVersion(), DoorBuild());
    return kAdminOk;
  }
  if (rq.words.empty()) return Fail(kAdminUsage, "no command given (see casino-admin --help)");
  const AdminCommand* command = nullptr;
  for (const AdminCommand& c : kCommands)
    if (rq.words[0] == c.name) command = &c;
  if (!command) return Fail(kAdminUsage, "unknown command '" + rq.words[0] + "' (see casino-admin --help)");
  int given = static_cast<int>(rq.words.size()) - 1;
  if (given < command->arguments || given > command->Most())
    return Fail(kAdminUsage, std::string(command->name) + " takes " + std::to_string(command->arguments) +
                                 (command->Most() > command->arguments
                                      ? " or " + std::to_string(command->Most()) + " arguments"
                                      : std::string(" argument") + (command->arguments == 1 ? "" : "s")) +
                                 " (see casino-admin --help)");
  if (rq.json && command->run != List && command->run != RunCheck && command->run != RunLeague)
    return Fail(kAdminUsage, "--json goes with list, check and league show only");
  if (rq.yes && command->run != Reset && command->run != Restore)
    return Fail(kAdminUsage, "--yes goes with reset and restore only");
  if ((!rq.owner.empty() || !rq.from.empty()) && command->run != RunInstall)
    return Fail(kAdminUsage, "--owner and --from go with install only");
  if (!rq.folder.empty() && DosChDir(Text(rq.folder.c_str(), rq.folder.size())) != kDosOk)
    return Fail(kAdminFailed, "cannot enter the folder '" + rq.folder + "'");
  return command->run(rq);
}
