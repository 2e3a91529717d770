// The door's log: lines built here, appended by the DOS layer in one write.
#include "door/log.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "door/config.h"
#include "door/session.h"
#include "platform/charset.h"
#include "platform/clock.h"
#include "platform/dos.h"

namespace {

struct DoorLogState {
  bool begun = false;
  Text name;  // empty: no log
  char ending[48] = {};
  bool failed = false;
  bool totals = false;
  int32_t rounds = 0;
  int32_t balance_change = 0;
};
DoorLogState Log;

// Appends the code page 437 text to out as UTF-8, control characters as
// blanks, the line kept below the limit.
void AppendUtf8(char* out, int* n, int limit, const uint8_t* text, int count) {
  for (int i = 0; i < count; ++i) {
    uint8_t c = text[i];
    if (c < 0x20 || c == 0x7F) c = ' ';
    if (c < 0x80) {
      if (*n + 1 > limit) return;
      out[(*n)++] = static_cast<char>(c);
      continue;
    }
    const Utf8Glyph& glyph = Cp437Utf8(c);
    if (*n + glyph.length > limit) return;
    for (int k = 0; k < glyph.length; ++k) out[(*n)++] = static_cast<char>(glyph.bytes[k]);
  }
}

// The door's message without its leading box and blanks.
Text WithoutBox(const Text& text) {
  int from = 0;
  while (from < text.size() && (text[from] == 0xFE || text[from] == ' ' || text[from] == '\a')) ++from;
  return text.Mid(from, text.size() - from);
}

// A failure message that the DOS layer reported (run-time error, ledger).
void LogReportedLine(const char* line) {
  if (!Log.ending[0]) {
    Log.failed = true;
  }
  DoorLogFailure(Text(line));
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
      how = Log.failed ? "failed" : "left";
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
  if (setting.empty())
    Log.name = kDoorLogDefaultName;
  else if (UpperCaseText(setting) == "OFF")
    Log.name = Text();
  else
    Log.name = setting;
  DosSetReportHook(LogReportedLine);
  DosAddExitHandler(LogEnd);
}

void DoorLogEvent(const Text& text) {
  if (Log.name.empty()) return;
  char line[kDoorLogLineMax];
  char stamp[24];
  ClockHostStamp(stamp, sizeof stamp);
  int n = std::snprintf(line, sizeof line, "%s node %d ", stamp, static_cast<int>(DoorSession.NodeNumber));
  if (n < 0 || n >= static_cast<int>(sizeof line)) return;
  AppendUtf8(line, &n, kDoorLogLineMax - 1, reinterpret_cast<const uint8_t*>(text.c_str()), text.size());
  line[n++] = '\n';
  DosAppendRecord(Log.name, line, n, kDoorLogRotateBytes);  // a log that fails is skipped
}

void DoorLogFailure(const Text& message) { DoorLogEvent(Text("error: ") + WithoutBox(message)); }

void DoorLogSetEnding(const char* how) {
  if (Log.ending[0]) return;
  std::snprintf(Log.ending, sizeof Log.ending, "%s", how);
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
