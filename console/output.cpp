// The door console: every text to the local screen through the local ANSI
// interpreter first, then, in a remote visit, byte for byte to the caller.
#include "console/output.h"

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

}  // namespace

// The local screen's current attribute, kept by the screen model.
uint8_t LocalAttribute() { return VideoTextAttr(); }

// The text locally, then to the caller in a remote visit.
void DoorWrite(const Text& text) {
  LocalWrite(text);
  if (Remote()) ComWriteText(text);
}

// The text, then a line end in light grey on black, then the colour before.
// The caller gets the colour, the line end and the colour back in one
// string output: the same bytes, a third of the driver calls.
void DoorWriteLn(const Text& text) {
  DoorWrite(text);
  static const Text kLineEnd("\r\n");
  if (!DoorSession.AnsiOn) {
    LocalWrite(kLineEnd);
    if (Remote()) ComWriteText(kLineEnd);
    return;
  }
  constexpr uint8_t kLineEndAttribute = 0x07;
  uint8_t remembered = LocalAttribute();
  LocalColour(kLineEndAttribute);
  LocalWrite(kLineEnd);
  LocalColour(remembered);
  if (Remote()) {
    char bytes[40];
    int n = PutColourSequence(bytes, kLineEndAttribute);
    bytes[n++] = '\r';
    bytes[n++] = '\n';
    n += PutColourSequence(bytes + n, remembered);
    ComWriteBytes(reinterpret_cast<const uint8_t*>(bytes), n);
  }
}

// Sets the colour at both ends; nothing without ANSI.
void DoorSetColor(int16_t foreground, int16_t background) {
  if (!DoorSession.AnsiOn) return;
  uint8_t attribute = static_cast<uint8_t>(background * 16 + foreground);
  LocalColour(attribute);
  if (Remote()) {
    char sequence[16];
    int n = PutColourSequence(sequence, attribute);
    ComWriteBytes(reinterpret_cast<const uint8_t*>(sequence), n);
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
  if (Remote()) ComWriteBytes(bytes, n);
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
