// The door console: every text to the local screen through the local ANSI
// interpreter first, then, in a remote visit, byte for byte to the caller.
#include "console/output.h"

#include <cstdio>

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

// A signed number in decimal, no padding.
Text Decimal(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", value);
  return Text(buffer);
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
void DoorWriteLn(const Text& text) {
  DoorWrite(text);
  uint8_t remembered = LocalAttribute();
  DoorSetColor(7, 0);
  LocalWrite("\r\n");
  if (Remote()) ComWriteText("\r\n");
  DoorSetColor(remembered & 15, remembered >> 4);
}

// Sets the colour at both ends; nothing without ANSI.
void DoorSetColor(int16_t foreground, int16_t background) {
  if (!DoorSession.AnsiOn) return;
  uint8_t attribute = static_cast<uint8_t>(background * 16 + foreground);
  LocalSetColor(foreground, background);
  if (Remote()) ComWriteText(AnsiColorSequence(attribute));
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
  Text sequence = "\x1B[";
  sequence += Decimal(row);
  sequence += ";";
  sequence += Decimal(column);
  sequence += "H";
  DoorWrite(sequence);
}

// A key waits at the sysop's keyboard or, remotely, in the receive ring.
bool DoorKeyPressed() {
  if (KeyPressed()) return true;
  return Remote() && ComCharWaiting();
}

// The ANSI colour sequence for a PC attribute: reset, blink, bright, then
// both colour codes, always.
Text AnsiColorSequence(uint8_t attribute) {
  Text sequence = "\x1B[0";
  if (attribute & 0x80) sequence += ";5";
  if (attribute & 0x08) sequence += ";1";
  char colours[] = ";3x;4xm";
  colours[2] = kPcToAnsiDigit[attribute & 7];
  colours[5] = kPcToAnsiDigit[(attribute >> 4) & 7];
  sequence += colours;
  return sequence;
}

// The local colour alone, set through the interpreter.
void LocalSetColor(int16_t foreground, int16_t background) {
  LocalWrite(AnsiColorSequence(static_cast<uint8_t>(background * 16 + foreground)));
}
