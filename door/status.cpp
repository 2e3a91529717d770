// The session clock and the sysop's status line on rows 24 and 25 of the
// local screen. The status line is written straight into the screen's
// cells, so the door's window (rows 1-23), its cursor and its colour are
// untouched and the status rows can never scroll.
#include "door/status.h"

#include <cstdio>

#include "door/session.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/video.h"

namespace {

constexpr uint8_t kStatusAttribute = 0x70;  // black on light grey
constexpr uint16_t kCursorOff = 0x2000;
constexpr int32_t kSecondsPerDay = 86400;
// The minutes left as the status line shows them: "Time Left :" ends at
// column 76, so four columns remain on the row. A board's "unlimited" time
// (32767 minutes and more) shows as the largest number that fits.
constexpr int kShownMinutesMax = 9999;
constexpr int kShownMinutesMin = -999;

// Writes text into the cells of an absolute row from a column on, in the
// status attribute; what falls outside columns 1-80 is not written.
void StatusText(int row, int column, const Text& text) {
  for (int i = 0; i < text.size(); ++i) {
    int col = column + i;
    if (col < 1) continue;
    if (col > kScreenColumns) break;
    int offset = (row - 1) * kScreenColumns * 2 + (col - 1) * 2;
    VideoMemory[offset] = text[i];
    VideoMemory[offset + 1] = kStatusAttribute;
  }
}

// A number in decimal, right-aligned in width columns (wider when needed).
Text Number(int value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%*d", width, value);
  return Text(buffer);
}

// The first time either cursor operation runs, the cursor's shape is kept.
void SaveCursorShapeOnce() {
  if (DoorSession.SavedCursorShape == 0xFFFF) DoorSession.SavedCursorShape = VideoGetCursorShape();
}

// The help form: the sysop's keys.
void DrawHelp() {
  StatusText(24, 2, "[F6] Take 5 Minutes");
  StatusText(24, 30, "[ALT]+[D] Drop To DOS");
  StatusText(24, 65, "[F9] Quit Door");
  StatusText(25, 2, "[F7] Give 5 Minutes");
  StatusText(25, 30, "[F10] Chat Mode");
}

// The minutes left as shown: at most the four columns after "Time Left :".
int ShownMinutesLeft() {
  int left = MinutesLeft();
  if (left > kShownMinutesMax) left = kShownMinutesMax;
  if (left < kShownMinutesMin) left = kShownMinutesMin;
  return left;
}

// "(LOCAL)", or the caller's speed in parentheses.
Text SpeedText() {
  if (DoorSession.BaudRate == 0) return "(LOCAL)";
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "(%ld)", static_cast<long>(DoorSession.BaudRate));
  return buffer;
}

// The status line in one row, row 24, for a terminal of 24 rows: what the
// sysop needs most of each form.
constexpr int kOneRow = 24;
constexpr int kOneRowNameMax = 28;
void DrawOneRowHelp() {
  StatusText(kOneRow, 2, "[F6] -5 Min");
  StatusText(kOneRow, 15, "[F7] +5 Min");
  StatusText(kOneRow, 28, "[F9] Quit Door");
  StatusText(kOneRow, 44, "[F10] Chat Mode");
  StatusText(kOneRow, 60, "[ALT]+[D] Drop To DOS");
}
void DrawOneRowCallerData() {
  StatusText(kOneRow, 2, DoorSession.UserName.Left(kOneRowNameMax) + " ");
  StatusText(kOneRow, 32, Text("Time Left :") + Number(ShownMinutesLeft(), 3));
  StatusText(kOneRow, 48, SpeedText());
  StatusText(kOneRow, 65, "[HOME] For Help");
}

// The normal form: the caller's data and the clock.
void DrawCallerData() {
  const DoorSessionRecord& s = DoorSession;
  StatusText(24, 2, s.UserName + " ");
  StatusText(24, 40 - s.ProgramName.size() / 2, s.ProgramName);
  StatusText(24, 66, Text("Time On  : ") + Number(MinutesOn(), 3));
  StatusText(25, 2, Text("Security Level: ") + Number(s.SecurityLevel, 0));
  StatusText(25, 33, "[HOME] For Help");
  Text speed = SpeedText();
  StatusText(25, 55 - speed.size() / 2, speed);
  StatusText(25, 66, Text("Time Left :") + Number(ShownMinutesLeft(), 3));
}

// The status line's rows on the sysop's terminal now: 1 on 24 rows, else 2.
int8_t StatusRowsNow() { return VideoShownRows() == kScreenRows - 1 ? 1 : 2; }

}  // namespace

// Whole minutes since the door started, across one midnight.
int16_t MinutesOn() {
  TimeOfDay now = ClockTimeOfDay();
  int32_t start = DoorSession.StartHour * 3600 + DoorSession.StartMinute * 60 + DoorSession.StartSecond;
  int32_t current = now.hour * 3600 + now.minute * 60 + now.second;
  if (current < start) current += kSecondsPerDay;
  return static_cast<int16_t>((current - start) / 60);
}

// Minutes the caller may still stay; 0 or negative when the time is up.
int16_t MinutesLeft() { return static_cast<int16_t>(DoorSession.TimeLimit - MinutesOn()); }

// Redraws the status rows, optionally blanking them first; a change of
// the sysop's terminal between one row and two blanks them too.
void DrawStatusLine(bool clear_first) {
  HideCursor();
  int8_t rows = StatusRowsNow();
  if (DoorSession.StatusRowsDrawn != 0 && rows != DoorSession.StatusRowsDrawn) clear_first = true;
  DoorSession.StatusRowsDrawn = rows;
  Text blanks = Text::Repeat(' ', kScreenColumns);
  if (clear_first) {
    StatusText(24, 1, blanks);
    StatusText(25, 1, blanks);
  }
  if (rows == 1) {
    if (DoorSession.StatusHelp)
      DrawOneRowHelp();
    else
      DrawOneRowCallerData();
  } else if (DoorSession.StatusHelp) {
    DrawHelp();
  } else {
    DrawCallerData();
  }
  if (!DoorSession.StatusNote.empty()) {
    int last = rows == 1 ? kOneRow : kScreenRows;
    StatusText(last, 1, blanks);
    StatusText(last, 2, DoorSession.StatusNote);
  }
  ShowCursor();
}

bool StatusLineOutOfDate() {
  return DoorSession.StatusRowsDrawn != 0 && StatusRowsNow() != DoorSession.StatusRowsDrawn;
}

// The note replaces the last row until it is cleared.
void ShowStatusNote(const Text& note) {
  DoorSession.StatusNote = note;
  DrawStatusLine(true);
}

// The row comes back as it was.
void ClearStatusNote() {
  if (DoorSession.StatusNote.empty()) return;
  DoorSession.StatusNote = Text();
  DrawStatusLine(true);
}

// Switches the local hardware cursor off.
void HideCursor() {
  SaveCursorShapeOnce();
  VideoSetCursorShape(kCursorOff);
}

// Gives the local hardware cursor back its shape.
void ShowCursor() {
  SaveCursorShapeOnce();
  VideoSetCursorShape(DoorSession.SavedCursorShape);
}

// Boards write "unlimited" as 32767, 65535 or 99999 minutes and some write
// nonsense below 0; kept in 16 bits, the first two would wrap to an expired
// visit.
int16_t TimeLimitFromMinutes(int64_t minutes) {
  if (minutes > kTimeLimitMax) return kTimeLimitMax;
  if (minutes < 0) return 0;
  return static_cast<int16_t>(minutes);
}

// A time limit changed by minutes, held at the ends of its 16 bits instead
// of wrapping round to the other end.
int16_t SaturatedLimit(int32_t minutes) {
  if (minutes > kTimeLimitMax) return kTimeLimitMax;
  if (minutes < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(minutes);
}

// F6: five minutes less, no lower limit but the field's.
void TakeFiveMinutes() {
  DoorSession.TimeLimit = SaturatedLimit(DoorSession.TimeLimit - 5);
  DrawStatusLine(false);
}

// F7: five minutes more, no upper limit but the field's: at its largest
// time the caller keeps it.
void GiveFiveMinutes() {
  DoorSession.TimeLimit = SaturatedLimit(DoorSession.TimeLimit + 5);
  DrawStatusLine(false);
}

// HOME: between the caller's data and the key list.
void ToggleStatusHelp() {
  DoorSession.StatusHelp = !DoorSession.StatusHelp;
  DrawStatusLine(true);
}
