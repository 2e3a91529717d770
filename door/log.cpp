// The door's log: lines built here, appended by the DOS layer in one write.
#include "door/log.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/text.h"
#include "door/session.h"
#include "platform/charset.h"
#include "platform/clock.h"
#include "platform/dos.h"

namespace {

struct DoorLogState {
  bool begun = false;
  Text name;  // empty: no log
  char ending[48] = {};
  char normal_ending[48] = "left";
  bool failed = false;
  bool totals = false;
  int32_t rounds = 0;
  int32_t balance_change = 0;
};
DoorLogState Log;

// Appends the code page 437 text to out as UTF-8, control characters as
// blanks, the line kept below the limit.
void AppendUtf8(char* out, int* n, int limit, const uint8_t* text, int count) {
  *n += Cp437ToUtf8(text, count, out + *n, limit - *n, ControlsAs::kBlanks);
}

// The door's message without its leading box, bells and blanks, and
// without the "ERROR: " that the local screen's messages start with (the
// log's event already says it is one).
Text WithoutBox(const Text& text) {
  int from = 0;
  while (from < text.size() && (text[from] == 0xFE || text[from] == ' ' || text[from] == '\a')) ++from;
  Text rest = text.Mid(from, text.size() - from);
  if (rest.Left(7) == "ERROR: ") rest = rest.Mid(7, rest.size() - 7);
  return rest;
}

// A line that the DOS layer reported: a failure (run-time error, ledger)
// or a notice (a setting refused).
void LogReportedLine(const char* line, bool failure) {
  if (!failure) {
    DoorLogEvent(Text("notice: ") + line);
    return;
  }
  if (!Log.ending[0]) {
    Log.failed = true;
  }
  DoorLogFailure(Text(line));
}

// The door's own files, which the log must never be appended to: the
// name patterns ('*' any run of characters, '?' one), in the door's
// folder and in any letter case, and what each is. The ledger's family
// covers its lock, its backups and its temporary files.
struct KeptFile {
  const char* pattern;
  const char* what;
};
constexpr KeptFile kKeptFiles[] = {
    {"GAMEDAT.MAP", "the player ledger"},
    {"GAMEDAT.MAP.LCK", "the player ledger's lock"},
    {"GAMEDAT.MAP.*", "a file of the player ledger"},
    {"CASINO10.*", "a score bulletin"},
    {"CASINOLG.*", "a file of the league"},
    {"LEAGUE.CFG", "the league's settings"},
    {"DRUVO1.ANS", "a screen"}, {"DRUVO1.RIP", "a screen"},
    {"DRUVO2.ANS", "a screen"}, {"DRUVO2.RIP", "a screen"},
    {"QX02.ANS", "a screen"},   {"QX02.RIP", "a screen"},
    {"MINS.ANS", "a screen"},   {"MINS.RIP", "a screen"},
    {"INS?.TXT", "an instruction page"},
    {"INS??.TXT", "an instruction page"},
};
// Those that exist under one name, looked up by identity (a hard link or a
// symbolic link to one of them is that file under another name).
constexpr const char* kKeptNames[] = {
    "GAMEDAT.MAP", "GAMEDAT.MAP.LCK", "GAMEDAT.MAP.BAK", "GAMEDAT.MAP.BAK.1", "GAMEDAT.MAP.BAK.2",
    "GAMEDAT.MAP.BAK.3", "GAMEDAT.MAP.BAK.4", "CASINO10.ANS", "CASINO10.ASC", "CASINO10.JSON", "CASINO10.HTML",
    "CASINOLG.ANS", "CASINOLG.ASC", "CASINOLG.JSON", "CASINOLG.HTML", "CASINOLG.DAT", "LEAGUE.CFG",
    "DRUVO1.ANS",  "DRUVO1.RIP",      "DRUVO2.ANS",      "DRUVO2.RIP",   "QX02.ANS",     "QX02.RIP",
    "MINS.ANS",    "MINS.RIP",        "INSL.TXT",        "INS1.TXT",     "INS2.TXT",     "INS3.TXT",
    "INS4.TXT",    "INS5.TXT",        "INS6.TXT",        "INS7.TXT",     "INS8.TXT",     "INS9.TXT",
};

// The name matches the pattern, letters in any case.
bool NameMatches(const char* name, const char* pattern) {
  for (; *pattern; ++pattern, ++name) {
    if (*pattern == '*') {
      for (const char* rest = name;; ++rest) {
        if (NameMatches(rest, pattern + 1)) return true;
        if (!*rest) return false;
      }
    }
    if (!*name) return false;
    char a = *name, b = *pattern;
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b != '?' && a != b) return false;
  }
  return *name == 0;
}

// What one of the door's own files the log's name is, or nullptr when it
// is none: by identity where the file exists, by its name in the door's
// folder otherwise (a ledger made later would be the log).
const char* KeptFileOf(const Text& log_name) {
  for (const char* kept : kKeptNames) {
    if (DosSameFile(log_name, kept)) {
      for (const KeptFile& k : kKeptFiles)
        if (NameMatches(kept, k.pattern)) return k.what;
    }
  }
  Text base;
  if (!DosInCurrentFolder(log_name, &base)) return nullptr;
  for (const KeptFile& k : kKeptFiles)
    if (NameMatches(base.c_str(), k.pattern)) return k.what;
  return nullptr;
}

// The end line, as the termination chain runs.
void LogEnd() {
  DosRemoveExitHandler(LogEnd);
  const char* how = Log.ending;
  char by_signal[32];
  if (!*how) {
    int sig = DosEndingSignal();
    if (sig != 0) {
      std::snprintf(by_signal, sizeof by_signal, "signal %s",
                    sig == SIGTERM ? "TERM" : sig == SIGINT ? "INT" : "other");
      how = by_signal;
    } else {
      how = Log.failed ? "failed" : Log.normal_ending;
    }
  }
  char line[160];
  if (Log.totals)
    std::snprintf(line, sizeof line, "end: %s; rounds %ld; balance %+ld", how, static_cast<long>(Log.rounds),
                  static_cast<long>(Log.balance_change));
  else
    std::snprintf(line, sizeof line, "end: %s", how);
  DoorLogEvent(Text(line));
  DosSetReportHook(nullptr);
}

}  // namespace

void DoorLogBegin() {
  if (Log.begun) return;
  Log.begun = true;
  Text setting = DosGetEnv("DOOR_LOG");
  const char* kept = nullptr;
  if (setting.empty())
    Log.name = kDoorLogDefaultName;
  else if (UpperCaseText(setting) == "OFF")
    Log.name = Text();
  else if ((kept = KeptFileOf(setting)) != nullptr)
    Log.name = kDoorLogDefaultName;
  else
    Log.name = setting;
  DosSetReportHook(LogReportedLine);
  DosAddExitHandler(LogEnd);
  // Appended to, one of those files would be spoilt (a ledger with log
  // lines in it stops every later visit): the default log instead.
  if (kept) {
    Text line = Text("DOOR_LOG: ") + setting + " is " + kept + ", not a log; the log goes to " +
                kDoorLogDefaultName;
    DosReportNotice(line.c_str());
  }
}

void DoorLogEvent(const Text& text) {
  if (Log.name.empty()) return;
  char line[kDoorLogLineMax];
  char stamp[24];
  ClockHostStamp(stamp, sizeof stamp);
  int n = std::snprintf(line, sizeof line, "%s node %d pid %d ", stamp, static_cast<int>(DoorSession.NodeNumber),
                        DosProcessId());
  if (n < 0 || n >= static_cast<int>(sizeof line)) return;
  AppendUtf8(line, &n, kDoorLogLineMax - 1, reinterpret_cast<const uint8_t*>(text.c_str()), text.size());
  line[n++] = '\n';
  DosAppendRecord(Log.name, line, n, kDoorLogRotateBytes);  // a log that fails is skipped
}

DoorLogParts& DoorLogParts::Add(const Text& part) {
  line += "; ";
  line += part;
  return *this;
}

DoorLogParts& DoorLogParts::AddQuoted(const char* words, const Text& value) {
  return Add(Text(words) + " \"" + value + "\"");
}

void DoorLogToolLine(const char* who, const char* text) {
  Text setting = DosGetEnv("DOOR_LOG");
  Text name = kDoorLogDefaultName;
  if (UpperCaseText(setting) == "OFF") return;
  if (!setting.empty() && !KeptFileOf(setting)) name = setting;
  char line[kDoorLogLineMax];
  char stamp[24];
  ClockHostStamp(stamp, sizeof stamp);
  int n = std::snprintf(line, sizeof line, "%s %s pid %d ", stamp, who, DosProcessId());
  if (n < 0 || n >= static_cast<int>(sizeof line)) return;
  for (const char* p = text; *p && n < kDoorLogLineMax - 1; ++p) {
    uint8_t c = static_cast<uint8_t>(*p);
    line[n++] = c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
  }
  line[n++] = '\n';
  DosAppendRecord(name, line, n, kDoorLogRotateBytes);
}

void DoorLogFailure(const Text& message) { DoorLogEvent(Text("error: ") + WithoutBox(message)); }

void DoorLogSetEnding(const char* how) {
  if (Log.ending[0]) return;
  std::snprintf(Log.ending, sizeof Log.ending, "%s", how);
}

void DoorLogSetNormalEnding(const char* how) {
  std::snprintf(Log.normal_ending, sizeof Log.normal_ending, "%s", how);
}

void DoorLogSetVisitTotals(int32_t rounds, int32_t balance_change) {
  Log.totals = true;
  Log.rounds = rounds;
  Log.balance_change = balance_change;
}

Text DoorLogFileName() { return Log.name; }

void DoorLogReset() {
  if (Log.begun) {
    DosRemoveExitHandler(LogEnd);
    DosSetReportHook(nullptr);
  }
  Log = DoorLogState();
}
