// check CONFIG: what the door would do with a configuration, found by the
// door's own readers without starting a visit. The configuration and the
// drop file are read by the readers start-up uses; where the door would
// end, the message it would give is shown. Then the caller's line, the
// sysop's console, the display files and instruction pages, and the ledger
// and its folder.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "casino/bulletin.h"
#include "casino/ledger.h"
#include "console/shell.h"
#include "door/callerline.h"
#include "door/config.h"
#include "door/dropfiles.h"
#include "door/session.h"
#include "door/textfile.h"
#include "platform/charset.h"
#include "platform/dos.h"
#include "platform/owners.h"
#include "platform/sysop_console.h"
#include "platform/uart.h"

namespace {

// The display files the casino sends, and what each is.
struct DisplayFile {
  const char* name;
  const char* what;
};
constexpr DisplayFile kDisplayFiles[] = {
    {"DRUVO1.ANS", "main menu"},   {"DRUVO1.RIP", "main menu"},   {"DRUVO2.ANS", "game table"},
    {"DRUVO2.RIP", "game table"},  {"QX02.ANS", "casino full"},   {"QX02.RIP", "casino full"},
    {"MINS.ANS", "instructions"},  {"MINS.RIP", "instructions"},
};

// What the check found, for both forms of the report.
struct CheckReport {
  std::string config;
  bool config_opened = false;
  std::vector<std::string> lines;  // the five lines as read
  std::string bbs_type;
  std::string drop_file;           // the drop file's name in its folder
  bool drop_file_found = false;
  int drop_file_lines = -1;        // a line-oriented file: its lines (at least)
  int drop_file_lines_needed = 0;
  std::string users;               // PCBOARD.SYS: whether USERS completed it
  std::vector<std::string> messages;  // the door's own messages, in order
  bool door_ended = false;            // the door would end at start-up
  bool fields = false;                // the drop file was read in full
  std::string line;                   // the caller's line in words
  bool line_ok = true;
  std::string line_kind;              // none, setting, stdio, descriptor, error
  std::string line_setting;           // in DOOR_COMn's words ("stdio", "fd:7" ...)
  int line_descriptor = -1;
  std::string console;                // the sysop's console in words
  std::string shell;                  // what ALT+D gives there, in words
  std::vector<std::pair<std::string, std::string>> display;  // name, what reading it gave
  std::vector<std::string> pages;     // instruction pages present, in order
  bool first_page = false;
  std::string lock;                   // the lock file in words
  std::string ledger;                 // the ledger in words
  bool ledger_ok = true;
  bool writable = false;
  std::string account;                // the account the check runs as
  std::string folder_owner;           // as root: the folder's owner in words
  std::vector<std::string> warnings;  // as root: files of another account
  std::vector<std::string> problems;  // what would stop or spoil a visit
};

std::string Utf8(const Text& t) {
  char out[Text::kMax * 3 + 1];
  Cp437ToUtf8(t, out, sizeof out);
  return out;
}

// A JSON string of UTF-8 text.
std::string Quoted(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (u < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", u);
      q += esc;
    } else {
      q += c;
    }
  }
  return q + "\"";
}

// The caller's line the door would use, decided by the door's own rule
// from the drop file and DOOR_COM1..DOOR_COM4 (nothing is opened; a
// descriptor a board hands over is looked at in this process, so the tool
// must be started as the board starts the door for it to be there).
// Returns whether standard input and output carry the caller.
bool DecideLine(CheckReport& r) {
  CallerLineChoice choice = DoorChooseCallerLine();
  r.line = Utf8(DoorDescribeCallerLine(choice));
  r.line_ok = choice.kind != kCallerLineError;
  // The door ends there with this message.
  if (!r.line_ok) {
    r.messages.push_back(Utf8(Text(kDoorBox) + "ERROR: " + choice.why + "!"));
    r.problems.push_back("the caller's line cannot be had: " + Utf8(choice.why));
  }
  static constexpr const char* kKinds[] = {"none", "setting", "stdio", "descriptor", "error"};
  r.line_kind = kKinds[choice.kind <= kCallerLineError ? choice.kind : kCallerLineError];
  r.line_setting = Utf8(choice.setting);
  r.line_descriptor = choice.descriptor;
  // A line the door names but could not open: a DOOR_COMn device that is
  // not there or not this account's to use, a descriptor not open.
  std::string why;
  if (choice.kind == kCallerLineSetting && !UartJudgeLineSetting(choice.setting.c_str(), &why)) {
    r.line_ok = false;
    r.problems.push_back("the caller's line DOOR_COM" + std::to_string(choice.com) + "=" + r.line_setting +
                         " cannot be had: " + why);
  }
  return choice.stdio_is_caller_line;
}

// The sysop's console as DOOR_CONSOLE and the caller's line decide it.
void DecideConsole(CheckReport& r, bool stdio_is_caller_line, int line_fd) {
  Text setting = DosGetEnv("DOOR_CONSOLE");
  bool chosen = false;  // a terminal DOOR_CONSOLE names, which the door would take
  if (setting == "none") {
    r.console = "none (DOOR_CONSOLE=none)";
  } else if (!setting.empty()) {
    std::string why = SysopConsoleRefusal(setting.c_str(), stdio_is_caller_line, line_fd);
    r.console = std::string("the terminal ") + setting.c_str() + " (DOOR_CONSOLE)" +
                (why.empty() ? "" : ", which " + why + ": none");
    chosen = why.empty();
  } else if (stdio_is_caller_line) {
    r.console = "none: standard input and output carry the caller, so they are never the sysop's";
  } else {
    r.console = "the terminal the door is started on, when it is one";
  }
  // ALT+D's shell, by the rule the door follows when the key comes.
  bool console = chosen || (setting.empty() && !stdio_is_caller_line);
  Text shell = SysopShellSetting();
  if (!console)
    r.shell = "none: there is no sysop's console";
  else if (shell == "OFF")
    r.shell = "none: DOOR_SHELL is off";
  else if (shell == "ON")
    r.shell = "ALT+D opens one on the sysop's console (DOOR_SHELL=on)";
  else if (chosen)
    r.shell = "ALT+D opens one on the terminal DOOR_CONSOLE names";
  else
    r.shell = "none for a visit the drop file calls local, only at a /L logon on that terminal "
              "(DOOR_SHELL=on or DOOR_CONSOLE allows it)";
}

// Reads the configuration's five lines as text, as they stand in the file.
void ReadConfigLines(CheckReport& r) {
  TextReader reader;
  if (TextOpen(reader, Text(r.config.c_str(), r.config.size())) != kDosOk) return;
  r.config_opened = true;
  for (int i = 0; i < 5; ++i) r.lines.push_back(Utf8(TextReadLine(reader)));
  TextClose(reader);
}

// The door's reading of the configuration and the drop file, into the
// caller record as start-up would leave it; where the door would end, its
// message.
void ReadAsTheDoor(CheckReport& r) {
  DoorSessionReset();
  DoorSetup setup;
  DoorReadResult config = ReadConfigFile(Text(r.config.c_str(), r.config.size()), &setup);
  r.bbs_type = UpperCaseText(setup.type).c_str();
  if (!config.ok) {
    r.messages.push_back(Utf8(config.message));
    r.door_ended = true;
    return;
  }
  DropFileResult drop = ReadSetupDropFile(setup, DoorSession);
  r.drop_file = drop.path.c_str();
  r.drop_file_found = drop.found;
  r.drop_file_lines = drop.lines;
  r.drop_file_lines_needed = drop.lines_needed;
  if (drop.found && drop.lines >= 0 && drop.lines < drop.lines_needed)
    r.problems.push_back(std::string(drop.path.c_str()) + " is cut short: it has " + std::to_string(drop.lines) +
                         " lines, the door needs " + std::to_string(drop.lines_needed));
  const BbsType* type = BbsTypeOfKeyword(UpperCaseText(setup.type));
  if (drop.ok && type && std::string(type->keyword) == "PCB")
    r.users = drop.users ? "USERS beside it gives the location, phone and security level"
                         : "no USERS beside it: the location, phone and security level stay empty";
  if (!drop.ok) {
    r.messages.push_back(Utf8(drop.message));
    r.door_ended = true;
    return;
  }
  Text notice = DoorLockedSpeedNotice(setup.locked_baud_rate);
  if (!notice.empty()) r.messages.push_back(Utf8(notice));
  r.fields = true;
  if (DoorSession.TimeLimit <= 0)
    r.problems.push_back("the drop file gives 0 minutes left: the visit would end at once with "
                         "\"Sorry, your time has expired!\"");
}

// Reads the whole file as the door reads a screen or a page; kDosOk or the
// error.
int ReadWhole(const Text& name) {
  DosFile file;
  int error = DosOpen(file, name, kDosRead);
  if (error != kDosOk) return error;
  uint8_t buffer[4096];
  int got = 0;
  do {
    error = DosRead(file, buffer, sizeof buffer, &got);
  } while (error == kDosOk && got > 0);
  int close_error = DosClose(file);
  return error != kDosOk ? error : close_error;
}

// "owner bbs, mode 0600" of a file or folder.
std::string OwnerAndMode(const Text& name) {
  DosOwner owner = DosOwnerOf(name);
  if (!owner.found) return "";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", owner.mode);
  return std::string("owner ") + DosAccountName(owner.uid).c_str() + ", mode " + mode;
}

// A failure about a file of the folder: the name, why, and whose it is.
std::string FileProblem(const char* name, const std::string& what, int error) {
  std::string owner = OwnerAndMode(name);
  return std::string(name) + ": " + what + " (" + DosErrorText(error) + (owner.empty() ? "" : "; " + owner) +
         "; this check runs as " + DosAccountName(DosRunningUid()).c_str() + ")";
}

// The ledger's lock file, opened (or made) and let go as a visit's first
// write does. A lock file is never removed once made: a door may be
// opening it at that moment.
void TryTheLock(CheckReport& r) {
  const Text ledger("GAMEDAT.MAP");
  bool there = DosOwnerOf("GAMEDAT.MAP.LCK").found;
  DosLock lock;
  int error = DosTryLockExclusive(lock, ledger);
  if (error == kDosOk) {
    DosUnlock(lock);
    r.lock = there ? "GAMEDAT.MAP.LCK opens" : "GAMEDAT.MAP.LCK was made, as the first visit would make it";
  } else if (error == kDosLockBusy) {
    r.lock = "GAMEDAT.MAP.LCK opens; a node holds the lock now (a visit would wait its turn)";
  } else {
    r.lock = FileProblem("GAMEDAT.MAP.LCK", there ? "cannot be opened" : "cannot be made", error);
    r.problems.push_back(r.lock);
    r.ledger_ok = false;
  }
}

// As root: who owns the folder, and every file in it that is another's
// (a door run as the folder's owner may not be able to write it).
struct ForeignFiles {
  uint32_t folder_uid;
  std::vector<std::string>* warnings;
};
void NoteForeignFile(const Text& name, void* context) {
  ForeignFiles& f = *static_cast<ForeignFiles*>(context);
  DosOwner owner = DosOwnerOf(name);
  if (owner.found && owner.uid != f.folder_uid)
    f.warnings->push_back(Utf8(name) + " belongs to " + DosAccountName(owner.uid).c_str() + ", not to " +
                          DosAccountName(f.folder_uid).c_str() + " who owns the folder (" + OwnerAndMode(name) +
                          ")");
}
void LookAtTheOwners(CheckReport& r) {
  DosOwner folder = DosOwnerOf("");
  if (!folder.found) return;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", folder.mode);
  r.folder_owner = std::string(DosAccountName(folder.uid).c_str()) + " (mode " + mode + ")";
  ForeignFiles foreign{folder.uid, &r.warnings};
  DosForEachName("", NoteForeignFile, &foreign);
  std::sort(r.warnings.begin(), r.warnings.end());
}

// The display files, the instruction pages, the lock file, the ledger and
// the folder, each tried as the visit would use it, as the account the
// check runs as.
void LookAtTheFolder(CheckReport& r) {
  for (const DisplayFile& f : kDisplayFiles) {
    int error = DosNameKindOf(f.name) == kDosNameMissing ? kDosFileNotFound : ReadWhole(f.name);
    r.display.push_back({f.name, error == kDosOk ? "present"
                                 : error == kDosFileNotFound
                                     ? "missing (skipped)"
                                     : std::string("cannot be read (") + DosErrorText(error) + "; skipped)"});
  }
  // The pages: INSL.TXT, then INS1.TXT on as far as they go. One that is
  // there but cannot be read ends the instructions with a run-time error.
  for (int n = 0; n < 100; ++n) {
    std::string name = n == 0 ? "INSL.TXT" : "INS" + std::to_string(n) + ".TXT";
    if (DosNameKindOf(name.c_str()) == kDosNameMissing) {
      if (n == 0) continue;
      break;
    }
    int error = ReadWhole(name.c_str());
    if (error != kDosOk) {
      r.problems.push_back(FileProblem(name.c_str(), "cannot be read", error) +
                           ": the instructions would end the visit with a run-time error");
      continue;
    }
    if (n == 0) r.first_page = true;
    r.pages.push_back(name);
  }
  r.account = DosAccountName(DosRunningUid()).c_str();
  // A temporary file beside the ledger, made and removed, as every write
  // of the ledger makes one and renames it over the ledger.
  r.writable = DosFolderWritable("");
  if (!r.writable) {
    std::string owner = OwnerAndMode("");
    r.problems.push_back("the folder is not writable: no temporary file can be made beside the ledger (" +
                         (owner.empty() ? std::string() : owner + "; ") + "this check runs as " + r.account + ")");
  }
  TryTheLock(r);
  static PlayerLedgerTable table;
  long size = 0;
  int e = LedgerReadTable("GAMEDAT.MAP", table, &size);
  if (e == kDosOk) {
    int free_rows = CountFreeRows(table);
    r.ledger = "GAMEDAT.MAP: " + std::to_string(table.RowCount() - free_rows) + " players, " +
               std::to_string(free_rows) + " free rows";
  } else if (e == kDosFileNotFound) {
    r.ledger = "GAMEDAT.MAP is not there yet: the first visit makes it";
  } else if (e == kLedgerWrongSize) {
    r.ledger = "GAMEDAT.MAP is " + std::to_string(size) + " bytes, not a ledger's size (a whole number of " +
               std::to_string(kLedgerRowBytes) + "-byte rows from " + std::to_string(kLedgerNewBytes) + " to " +
               std::to_string(kLedgerBytesMax) + " bytes): the visit would end with a run-time error";
    r.ledger_ok = false;
    r.problems.push_back(r.ledger);
  } else {
    r.ledger = FileProblem("GAMEDAT.MAP", "cannot be read", e) + ": the visit would end with a run-time error";
    r.ledger_ok = false;
    r.problems.push_back(r.ledger);
  }
  // The door opens the ledger for writing as well as reading.
  if (e != kDosFileNotFound && !DosFileCanOpen("GAMEDAT.MAP", kDosReadWrite)) {
    r.problems.push_back(FileProblem("GAMEDAT.MAP", "cannot be opened for writing", kDosAccessDenied));
    r.ledger_ok = false;
  }
  if (!r.writable) r.ledger_ok = false;
  if (DosRunningUid() == 0) LookAtTheOwners(r);
}

bool VisitWouldStart(const CheckReport& r) {
  return !r.door_ended && r.line_ok && r.ledger_ok && r.problems.empty();
}

void PrintText(const CheckReport& r) {
  std::printf("Configuration %s\n", r.config.c_str());
  const char* roles[5] = {"BBS type", "drop-file folder", "not used", "not used", "locked speed"};
  for (size_t i = 0; i < r.lines.size(); ++i)
    std::printf("  line %zu  %-16s %s\n", i + 1, roles[i], r.lines[i].c_str());
  if (!r.drop_file.empty()) {
    std::string lines;
    if (r.drop_file_found && r.drop_file_lines >= 0)
      lines = r.drop_file_lines < r.drop_file_lines_needed
                  ? ", " + std::to_string(r.drop_file_lines) + " lines of the " +
                        std::to_string(r.drop_file_lines_needed) + " the door needs"
                  : ", with the " + std::to_string(r.drop_file_lines_needed) + " lines the door needs";
    std::printf("Drop file %s (%s%s)\n", r.drop_file.c_str(), r.drop_file_found ? "found" : "not found",
                lines.c_str());
    if (!r.users.empty()) std::printf("  %s\n", r.users.c_str());
  }
  for (const std::string& m : r.messages) std::printf("The door says: %s\n", m.c_str());
  if (r.fields) {
    const DoorSessionRecord& s = DoorSession;
    std::printf("  name              %s\n", Utf8(s.UserName).c_str());
    std::printf("  alias             %s\n", Utf8(s.Alias).c_str());
    std::printf("  location          %s\n", Utf8(s.Location).c_str());
    std::printf("  phone             %s\n", Utf8(s.Phone).c_str());
    std::printf("  security          %d\n", s.SecurityLevel);
    std::printf("  minutes           %d\n", s.TimeLimit);
    std::printf("  port              %d%s\n", s.ComPort, s.ComPort >= 1 && s.ComPort <= 4 ? "" : " (no COM port)");
    std::printf("  speed             %ld%s\n", static_cast<long>(s.BaudRate), s.BaudRate == 0 ? " (local)" : "");
    std::printf("  ANSI              %s\n", s.AnsiOn ? "yes" : "no");
    std::printf("  node              %d\n", s.NodeNumber);
    std::printf("  error-correcting  %s\n", s.ErrorCorrecting ? "yes" : "no");
    std::printf("Caller's line  %s\n", r.line.c_str());
    std::printf("Sysop console  %s\n", r.console.c_str());
    std::printf("Sysop shell  %s\n", r.shell.c_str());
  }
  std::printf("Display files\n");
  for (const auto& d : r.display) std::printf("  %-12s %s\n", d.first.c_str(), d.second.c_str());
  std::printf("Instruction pages  ");
  if (r.pages.empty()) std::printf("none");
  for (size_t i = 0; i < r.pages.size(); ++i) std::printf("%s%s", i ? ", " : "", r.pages[i].c_str());
  std::printf("%s\n", r.first_page ? "" : " (INSL.TXT missing: the instructions cannot open)");
  std::printf("Lock file  %s\n", r.lock.c_str());
  std::printf("Ledger  %s\n", r.ledger.c_str());
  std::printf("Folder  %s, as %s\n",
              r.writable ? "writable (a temporary file beside the ledger was made and removed)"
                         : "NOT writable: the ledger cannot be written",
              r.account.c_str());
  if (!r.folder_owner.empty()) std::printf("Folder owner  %s\n", r.folder_owner.c_str());
  for (const std::string& w : r.warnings) std::printf("Warning: %s\n", w.c_str());
  for (const std::string& p : r.problems) std::printf("Problem: %s\n", p.c_str());
  std::printf("%s\n", VisitWouldStart(r) ? "A visit would start." : "No visit would start.");
}

void PrintJson(const CheckReport& r) {
  std::string j = "{\n  \"config\": " + Quoted(r.config) + ",\n  \"config_lines\": [";
  for (size_t i = 0; i < r.lines.size(); ++i) j += (i ? ", " : "") + Quoted(r.lines[i]);
  j += "],\n  \"bbs_type\": " + Quoted(r.bbs_type) + ",\n  \"drop_file\": " + Quoted(r.drop_file) +
       ",\n  \"drop_file_found\": " + (r.drop_file_found ? "true" : "false") +
       ",\n  \"drop_file_lines\": " + std::to_string(r.drop_file_lines) +
       ",\n  \"drop_file_lines_needed\": " + std::to_string(r.drop_file_lines_needed) + ",\n  \"messages\": [";
  for (size_t i = 0; i < r.messages.size(); ++i) j += (i ? ", " : "") + Quoted(r.messages[i]);
  j += "],\n";
  if (r.fields) {
    const DoorSessionRecord& s = DoorSession;
    j += "  \"fields\": {\"user_name\": " + Quoted(Utf8(s.UserName)) + ", \"alias\": " + Quoted(Utf8(s.Alias)) +
         ", \"location\": " + Quoted(Utf8(s.Location)) + ", \"phone\": " + Quoted(Utf8(s.Phone)) +
         ", \"security_level\": " + std::to_string(s.SecurityLevel) +
         ", \"time_left_minutes\": " + std::to_string(s.TimeLimit) + ", \"com_port\": " + std::to_string(s.ComPort) +
         ", \"speed\": " + std::to_string(s.BaudRate) + ", \"ansi\": " + (s.AnsiOn ? "true" : "false") +
         ", \"node\": " + std::to_string(s.NodeNumber) +
         ", \"error_correcting\": " + (s.ErrorCorrecting ? "true" : "false") + "},\n";
    j += "  \"caller_line\": " + Quoted(r.line) + ",\n  \"caller_line_kind\": " + Quoted(r.line_kind) +
         ",\n  \"caller_line_setting\": " + Quoted(r.line_setting) +
         ",\n  \"caller_line_descriptor\": " + std::to_string(r.line_descriptor) +
         ",\n  \"sysop_console\": " + Quoted(r.console) + ",\n  \"sysop_shell\": " + Quoted(r.shell) + ",\n";
  }
  j += "  \"display_files\": {";
  for (size_t i = 0; i < r.display.size(); ++i)
    j += (i ? ", " : "") + Quoted(r.display[i].first) + ": " + (r.display[i].second == "present" ? "true" : "false");
  j += "},\n  \"instruction_pages\": [";
  for (size_t i = 0; i < r.pages.size(); ++i) j += (i ? ", " : "") + Quoted(r.pages[i]);
  auto list = [](const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + Quoted(items[i]);
    return out + "]";
  };
  j += "],\n  \"lock_file\": " + Quoted(r.lock) + ",\n  \"ledger\": " + Quoted(r.ledger) +
       ",\n  \"folder_writable\": " + (r.writable ? "true" : "false") + ",\n  \"account\": " + Quoted(r.account) +
       ",\n  \"folder_owner\": " + Quoted(r.folder_owner) + ",\n  \"warnings\": " + list(r.warnings) +
       ",\n  \"problems\": " + list(r.problems) +
       ",\n  \"visit_would_start\": " + (VisitWouldStart(r) ? "true" : "false") + "\n}\n";
  std::fputs(j.c_str(), stdout);
}

}  // namespace

int AdminCheck(const char* config, bool json) {
  static CheckReport r;
  r = CheckReport();
  r.config = config;
  ReadConfigLines(r);
  ReadAsTheDoor(r);
  if (r.fields) {
    bool stdio_is_caller_line = DecideLine(r);
    DecideConsole(r, stdio_is_caller_line, r.line_descriptor);
  }
  LookAtTheFolder(r);
  if (json) PrintJson(r);
  else PrintText(r);
  return VisitWouldStart(r) ? kAdminOk : kAdminFailed;
}
