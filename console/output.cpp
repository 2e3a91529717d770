// The door console: every text to the local screen through the local ANSI
// interpreter first, then, in a remote visit, byte for byte to the caller.
#include "console/output.h"

#include <cstring>

#include "console/ansi.h"
#include "console/serial.h"
#include "door/session.h"
#include "door/status.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace {

// PC colour order to the ANSI colour digit.
constexpr char kPcToAnsiDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// A remote visit sends to the serial line; a speed of 0 is a local one.
bool Remote() { return DoorSession.BaudRate != 0; }

// Writes a signed number in decimal, no padding, at out; returns the end.
char* PutDecimal(char* out, int value) {
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  if (value < 0) *out++ = '-';
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  while (n) *out++ = digits[--n];
  return out;
}

// Writes the ANSI colour sequence of a PC attribute at out (at most 16
// bytes); returns its length.
int PutColourSequence(char* out, uint8_t attribute) {
  int n = 0;
  out[n++] = '\x1B';
  out[n++] = '[';
  out[n++] = '0';
  if (attribute & 0x80) {
    out[n++] = ';';
    out[n++] = '5';
  }
  if (attribute & 0x08) {
    out[n++] = ';';
    out[n++] = '1';
  }
  const char colours[] = {';', '3', kPcToAnsiDigit[attribute & 7],
                          ';', '4', kPcToAnsiDigit[(attribute >> 4) & 7], 'm'};
  for (char c : colours) out[n++] = c;
  return n;
}

// The attribute's colour sequence through the local interpreter. With no
// sequence open there, the sequence sets exactly this attribute, so it is
// set directly.
void LocalColour(uint8_t attribute) {
  if (LocalAnsi.PendingSequence.empty())
    VideoSetTextAttr(attribute);
  else
    LocalWrite(AnsiColorSequence(attribute));
}

// The text line the caller's terminal is on, as far as it is sent. A
// RIPscrip terminal reads a line as commands only when "!|" stands at its
// very start, and reads any other line, ANSI colour sequences and all, as
// text. So a RIP caller gets the console's colour steps only right before
// text that is shown as text (until then the colour is held back), never on
// a command line, and a command that would start in mid-line gets a line
// end of its own first.
// The local screen and the other modes are not touched by any of this.
struct LineInProgressRecord {
  bool AtLineStart = true;   // nothing sent yet, or a line feed last
  bool CommandLine = false;  // the line began with "!|"
  bool ColourHeld = false;   // a colour step was held back from a RIP caller
};

LineInProgressRecord LineInProgress;

// True when the bytes begin a RIPscrip command.
bool StartsCommand(const uint8_t* bytes, int n) { return n >= 2 && bytes[0] == '!' && bytes[1] == '|'; }

// The caller's line after the bytes went out.
void NoteSent(const uint8_t* bytes, int n) {
  const void* feed = n > 0 ? memrchr(bytes, '\n', static_cast<size_t>(n)) : nullptr;
  int last_feed = feed ? static_cast<int>(static_cast<const uint8_t*>(feed) - bytes) : -1;
  if (last_feed >= 0) {
    int rest = n - last_feed - 1;
    LineInProgress.AtLineStart = rest == 0;
    LineInProgress.CommandLine = StartsCommand(bytes + last_feed + 1, rest);
  } else if (n > 0 && LineInProgress.AtLineStart) {
    LineInProgress.AtLineStart = false;
    LineInProgress.CommandLine = StartsCommand(bytes, n);
  }
}

// Bytes to the caller. Shown text is what the caller's terminal puts on its
// screen in the text colour (not a cursor move, not a colour step);
// shown_in is the local attribute it was written in, which a RIP caller is
// sent first when a colour step was held back.
void CallerSend(const uint8_t* bytes, int n, bool shown_text, uint8_t shown_in) {
  if (n <= 0) return;
  if (DoorSession.RipOn) {
    if (StartsCommand(bytes, n)) {
      if (!LineInProgress.AtLineStart) {
        static const uint8_t kLineEnd[2] = {'\r', '\n'};
        ComQueueBytes(kLineEnd, 2);
        NoteSent(kLineEnd, 2);
      }
    } else if (shown_text && LineInProgress.ColourHeld && !LineInProgress.CommandLine) {
      char sequence[16];
      int length = PutColourSequence(sequence, shown_in);
      ComQueueBytes(reinterpret_cast<const uint8_t*>(sequence), length);
      LineInProgress.ColourHeld = false;
    }
  }
  ComQueueBytes(bytes, n);
  NoteSent(bytes, n);
}

// A colour step to the caller: sent at once, or held back from a RIP caller
// until text is shown.
void CallerColour(const char* sequence, int n) {
  if (DoorSession.RipOn) {
    LineInProgress.ColourHeld = true;
    return;
  }
  CallerSend(reinterpret_cast<const uint8_t*>(sequence), n, false, 0);
}

// The colour of a line end.
constexpr uint8_t kLineEndAttribute = 0x07;

// The line end on the local screen: with ANSI in light grey on black, then
// the colour before, which is returned.
uint8_t LocalLineEnd() {
  static const Text kLineEnd("\r\n");
  uint8_t remembered = LocalAttribute();
  if (!DoorSession.AnsiOn) {
    LocalWrite(kLineEnd);
    return remembered;
  }
  LocalColour(kLineEndAttribute);
  LocalWrite(kLineEnd);
  LocalColour(remembered);
  return remembered;
}

}  // namespace

// The local screen's current attribute, kept by the screen model.
uint8_t LocalAttribute() { return VideoTextAttr(); }

// The text locally, then to the caller in a remote visit.
void DoorWrite(const Text& text) {
  uint8_t shown_in = LocalAttribute();
  LocalWrite(text);
  if (Remote()) CallerSend(reinterpret_cast<const uint8_t*>(text.c_str()), text.size(), true, shown_in);
}

// The text, then a line end in light grey on black, then the colour before.
// The caller gets the text, the colour, the line end and the colour back in
// one string output: the same bytes, a fraction of the driver calls. A RIP
// caller gets the text and the line end apart (its text may be a command
// line) and no colour steps: the two would leave its colour as it was.
void DoorWriteLn(const Text& text) {
  if (Remote() && DoorSession.RipOn) {
    DoorWrite(text);
    LocalLineEnd();
    static const uint8_t kLineEnd[2] = {'\r', '\n'};
    CallerSend(kLineEnd, 2, false, 0);
    return;
  }
  uint8_t shown_in = LocalAttribute();
  LocalWrite(text);
  uint8_t remembered = LocalLineEnd();
  if (!Remote()) return;
  char bytes[Text::kMax + 40];
  int n = text.size();
  std::memcpy(bytes, text.c_str(), static_cast<size_t>(n));
  if (DoorSession.AnsiOn) n += PutColourSequence(bytes + n, kLineEndAttribute);
  bytes[n++] = '\r';
  bytes[n++] = '\n';
  if (DoorSession.AnsiOn) n += PutColourSequence(bytes + n, remembered);
  CallerSend(reinterpret_cast<const uint8_t*>(bytes), n, true, shown_in);
}

// Sets the colour at both ends; nothing without ANSI.
void DoorSetColor(int16_t foreground, int16_t background) {
  if (!DoorSession.AnsiOn) return;
  uint8_t attribute = static_cast<uint8_t>(background * 16 + foreground);
  LocalColour(attribute);
  if (Remote()) {
    char sequence[16];
    int n = PutColourSequence(sequence, attribute);
    CallerColour(sequence, n);
  }
}

// Foreground colour 0-15 of the local attribute.
int16_t DoorForeColor() { return LocalAttribute() & 15; }

// Background 0-15 of the local attribute (8-15: blink on 0-7).
int16_t DoorBackColor() { return LocalAttribute() >> 4; }

// Clears both screens, then brings the status line up to date.
void DoorClearScreen() {
  DoorWrite(DoorSession.AnsiOn ? "\x1B[2J" : "\f");
  DrawStatusLine(false);
}

// Moves the cursor at both ends (row first in the sequence); nothing
// without ANSI.
void DoorGotoXY(int16_t column, int16_t row) {
  if (!DoorSession.AnsiOn) return;
  char buffer[32] = "\x1B[";
  char* end = PutDecimal(buffer + 2, row);
  *end++ = ';';
  end = PutDecimal(end, column);
  *end++ = 'H';
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(buffer);
  int n = static_cast<int>(end - buffer);
  LocalWriteBytes(bytes, n);
  if (Remote()) CallerSend(bytes, n, false, 0);
}

// A key waits at the sysop's keyboard or, remotely, in the receive ring.
bool DoorKeyPressed() {
  if (KeyPressed()) return true;
  return Remote() && ComCharWaiting();
}

// The ANSI colour sequence for a PC attribute: reset, blink, bright, then
// both colour codes, always.
Text AnsiColorSequence(uint8_t attribute) {
  char buffer[16];
  int n = PutColourSequence(buffer, attribute);
  return Text(buffer, static_cast<size_t>(n));
}

// The local colour alone, set through the interpreter.
void LocalSetColor(int16_t foreground, int16_t background) {
  LocalColour(static_cast<uint8_t>(background * 16 + foreground));
}

// The held colour alone on its line, after a line end of its own when the
// caller's line holds something: a command line stays clean, and what the
// caller's terminal reads next starts on a fresh line.
void DoorSendHeldColour() {
  if (!Remote() || !DoorSession.RipOn || !LineInProgress.ColourHeld) return;
  static const uint8_t kLineEnd[2] = {'\r', '\n'};
  if (!LineInProgress.AtLineStart) CallerSend(kLineEnd, 2, false, 0);
  char sequence[16];
  int n = PutColourSequence(sequence, LocalAttribute());
  ComQueueBytes(reinterpret_cast<const uint8_t*>(sequence), n);
  NoteSent(reinterpret_cast<const uint8_t*>(sequence), n);
  LineInProgress.ColourHeld = false;
  CallerSend(kLineEnd, 2, false, 0);
}

// Tests: the caller's line back to a fresh one.
void DoorOutputReset() { LineInProgress = LineInProgressRecord(); }
