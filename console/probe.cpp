// The terminal probe: asks the caller's terminal for a cursor position
// report; an answer that starts with ESC shows the terminal speaks ANSI.
#include "console/probe.h"

#include "console/keys.h"
#include "console/output.h"
#include "console/serial.h"
#include "door/log.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/idle.h"
#include "platform/uart.h"

namespace {

// The BIOS tick changes counted to one second of waiting.
constexpr int32_t kTicksPerSecond = 18;

// The cursor position request, then four backspace-blank-backspace groups
// that erase what a terminal without ANSI shows of the request.
constexpr const char* kPositionRequest = "\x1B[6n\b \b\b \b\b \b\b \b";

// The character set question: a position request, "é" in UTF-8 and another
// request. A UTF-8 terminal shows the two bytes as one glyph; a code page
// 437 terminal shows two ("├⌐", as does a Latin-1 one), and neither byte is
// a control anywhere.
constexpr uint8_t kCharsetQuestion[] = {27, '[', '6', 'n', 0xC3, 0xA9, 27, '[', '6', 'n'};
// The question is asked only of a terminal whose first answer came within
// this round trip, and its answers count only within kCharsetAnswerMs: a
// slower line stays code page 437 rather than hold the opening up.
constexpr uint32_t kCharsetRoundTripMs = 200;
constexpr uint32_t kCharsetAnswerMs = 300;

// Reads cursor position reports ("ESC [ row ; column R") out of a byte
// stream one byte at a time; bytes around them are passed over.
struct ReportReader {
  enum State : uint8_t { kText, kEscape, kRow, kColumn } state = kText;
  int column = 0;
};

// The column of the report the byte completes, or -1.
int ReportFeed(ReportReader& r, uint8_t byte) {
  if (byte == 27) {
    r.state = ReportReader::kEscape;
    return -1;
  }
  switch (r.state) {
    case ReportReader::kText:
      break;
    case ReportReader::kEscape:
      r.state = byte == '[' ? ReportReader::kRow : ReportReader::kText;
      break;
    case ReportReader::kRow:
      if (byte == ';') {
        r.state = ReportReader::kColumn;
        r.column = 0;
      } else if (byte < '0' || byte > '9') {
        r.state = ReportReader::kText;
      }
      break;
    case ReportReader::kColumn:
      if (byte == 'R' && r.column > 0) {
        r.state = ReportReader::kText;
        return r.column;
      }
      if (byte >= '0' && byte <= '9' && r.column < 1000)
        r.column = r.column * 10 + (byte - '0');
      else
        r.state = ReportReader::kText;
      break;
  }
  return -1;
}

// Why DOOR_CHARSET=auto settled as it did, for the sysop's log.
const char* CharsetWhy = "not asked: the terminal did not answer";

// The character set question while the probe swallows the answers: the
// probe's own report comes first, then the column before and after "é".
struct CharsetQuestion {
  bool open = false;      // asked, not yet settled
  uint32_t deadline = 0;  // ClockMilliseconds after which answers no longer count
  ReportReader reader;
  int reports = 0;
  int columns[3] = {};
};

// Asks when the setting is auto, the terminal is no RIPscrip one and its
// first answer came quickly; the probe's answer has begun with its ESC.
void CharsetQuestionAsk(CharsetQuestion& q, uint32_t round_trip_ms) {
  if (UartCharsetSetting() != CallerCharset::kAuto) return;
  if (DoorSession.RipOn) {
    CharsetWhy = "not asked: a RIPscrip terminal";
    return;
  }
  if (round_trip_ms > kCharsetRoundTripMs) {
    CharsetWhy = "not asked: the terminal's first answer took over 0.2 s";
    return;
  }
  ComWriteBytes(kCharsetQuestion, static_cast<int>(sizeof kCharsetQuestion));
  q.open = true;
  q.deadline = ClockMilliseconds() + kCharsetAnswerMs;
  ReportFeed(q.reader, 27);
}

// Erases the character, back over the glyphs it made (two when the
// terminal did not say), and turns the line to UTF-8 when the cursor moved
// one column. Only the caller's terminal sees the question and its erase;
// the local screen never showed it.
void CharsetQuestionSettle(CharsetQuestion& q) {
  q.open = false;
  bool answered = q.reports == 3 && q.columns[2] > q.columns[1];
  int moved = answered ? q.columns[2] - q.columns[1] : 2;
  uint8_t erase[16];
  int n = 0;
  erase[n++] = 27;
  erase[n++] = '[';
  if (moved >= 10) erase[n++] = static_cast<uint8_t>('0' + moved / 10 % 10);
  erase[n++] = static_cast<uint8_t>('0' + moved % 10);
  for (uint8_t c : {'D', '\x1B', '[', 'K'}) erase[n++] = c;
  ComWriteBytes(erase, n);
  if (answered && moved == 1) UartSetLineUtf8(DoorSession.ComPort, true);
  CharsetWhy = !answered     ? "no answer within 0.3 s"
               : moved == 1 ? "the terminal shows UTF-8"
                            : "the terminal shows code page 437";
}

// One swallowed byte of the answers; settles once the third report is in
// or the answers are too late.
void CharsetQuestionFeed(CharsetQuestion& q, uint8_t byte) {
  if (static_cast<int32_t>(ClockMilliseconds() - q.deadline) > 0) return CharsetQuestionSettle(q);
  int column = ReportFeed(q.reader, byte);
  if (column < 0) return;
  q.columns[q.reports++] = column;
  if (q.reports == 3) CharsetQuestionSettle(q);
}

// The probe, asking the character set question or not.
bool ProbeTerminal(bool ask_charset) {
  if (DoorSession.BaudRate == 0) return true;
  if (ask_charset) CharsetWhy = "not asked: the terminal did not answer";
  while (ComCarrier() && ComCharWaiting()) ComReadChar();
  DoorWrite(kPositionRequest);
  uint32_t requested = ClockMilliseconds();
  int16_t first = ComWaitChar(DoorSession.BaudRate < 2400 ? 6 : 3);
  if (first != 27) return false;
  CharsetQuestion question;
  if (ask_charset) CharsetQuestionAsk(question, ClockMilliseconds() - requested);
  // The rest of the answer is swallowed until a second passes without a
  // byte. A caller who keeps sending bytes would keep it going for ever, so
  // the swallowing is watched like a key wait: the inactivity limit and the
  // caller's time end the visit.
  InputWatch watch = InputWatchStart();
  while (ComCarrier()) {
    InputWatchLimits(watch);
    int16_t byte = ComWaitChar(1);
    if (byte == -1) break;
    if (question.open) CharsetQuestionFeed(question, static_cast<uint8_t>(byte));
  }
  if (question.open) CharsetQuestionSettle(question);
  return true;
}

}  // namespace

// Waits up to the seconds for one received byte; -1 when none came.
int16_t ComWaitChar(int16_t seconds) {
  int32_t budget = static_cast<int32_t>(seconds) * kTicksPerSecond;
  uint16_t noted = ClockTicks();
  for (;;) {
    if (!ComCarrier()) {
      DoorLogSetEnding("carrier lost");
      DosHalt(0);
    }
    if (ComCharWaiting()) return ComReadChar();
    uint16_t now = ClockTicks();
    if (now != noted) {
      noted = now;
      if (--budget <= 0) return -1;
    }
    // Sleep no longer than one tick, so the budget is counted tick by tick.
    IdleWait(55);
  }
}

// True when the terminal answers the cursor position request (a local visit
// always counts as answered); the whole answer is swallowed.
bool ProbeAnsiTerminal() { return ProbeTerminal(false); }

// The same, asking the character set question when DOOR_CHARSET is auto.
bool ProbeAnsiTerminalAndCharset() { return ProbeTerminal(true); }

// The character set of the caller's line as the opening left it.
Text ProbeCharsetChoice() {
  if (DoorSession.BaudRate == 0) return "characters: no caller's line";
  Text chosen = UartLineUtf8(DoorSession.ComPort) ? "utf-8" : "cp437";
  switch (UartCharsetSetting()) {
    case CallerCharset::kAuto:
      return Text("characters ") + chosen + " (DOOR_CHARSET auto: " + CharsetWhy + ")";
    case CallerCharset::kUtf8:
      return Text("characters ") + chosen + " (DOOR_CHARSET utf-8)";
    default:
      return Text("characters ") + chosen;
  }
}
