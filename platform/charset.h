// Code page 437, the PC's character set, beside Unicode: the glyph of every
// character as a code point and in UTF-8, and the way back for what a UTF-8
// terminal types. The sysop's terminal shows the screen model through the
// glyphs; a caller whose terminal speaks UTF-8 gets the door's text through
// them and types keys that come back as code page 437 bytes.
#pragma once

#include <cstdint>

#include "platform/text.h"

// One glyph in UTF-8: its length (1-3) and bytes.
struct Utf8Glyph {
  uint8_t length;
  uint8_t bytes[3];
};

// The Unicode code point of a character as the PC shows it: 0 is blank,
// 1-31 and 127 are the PC's symbol glyphs, not controls.
uint16_t Cp437CodePoint(uint8_t character);
// The same glyph in UTF-8.
const Utf8Glyph& Cp437Utf8(uint8_t character);
// What a conversion to UTF-8 makes of the control characters 0-31 and 127.
enum class ControlsAs : uint8_t {
  kControls,  // kept as they are (a bell rings the sysop's terminal)
  kBlanks,    // blanks (a log line a terminal must not act on)
  kGlyphs,    // the PC's symbol glyphs, as the screen shows them
};
// Writes count code page 437 characters to out in UTF-8, whole glyphs only
// and at most room bytes; returns the bytes written.
int Cp437ToUtf8(const uint8_t* text, int count, char* out, int room, ControlsAs controls);
// A text in UTF-8 as a C string in out (capacity bytes with its end);
// controls as their glyphs. Returns its length.
int Cp437ToUtf8(const Text& text, char* out, int capacity);

// The character 128-255 whose glyph is the code point, or 0 when the upper
// half has none (plain ASCII and the symbol glyphs of the controls are not
// looked up: a typed arrow must not become an ESC).
uint8_t Cp437UpperOf(uint32_t code_point);

// Turns a UTF-8 byte stream into code page 437 keys one byte at a time, so
// that a character split across two reads is still one key. A byte that
// breaks a sequence ends it (the broken part is dropped) and counts on its
// own, so no following key is lost.
struct Utf8KeyDecoder {
  uint32_t code = 0;    // the bits of the sequence so far
  uint8_t missing = 0;  // continuation bytes still to come
  uint8_t length = 0;   // the sequence's whole length
  bool broken = false;  // some byte so far was no part of well-formed UTF-8
};
// Feeds one byte to the decoder: the code point it completes, or -1 when it
// completes none; a byte that breaks a sequence or is no UTF-8 marks the
// decoder broken. The one UTF-8 reader of the door and the tool.
int32_t Utf8Step(Utf8KeyDecoder& decoder, uint8_t byte);
// Feeds one byte: the code page 437 byte it completes (0-255), or -1 when it
// completes none (a sequence goes on, has no code page 437 form, or the
// byte is no UTF-8 at all).
int Utf8KeyFeed(Utf8KeyDecoder& decoder, uint8_t byte);

// A whole text typed in UTF-8 (a name the sysop gives the tool), as code
// page 437.
enum class Utf8TextResult : uint8_t {
  kDone,         // every character has a code page 437 form: out holds it
  kNotUtf8,      // the bytes are no well-formed UTF-8 (out untouched)
  kNoCp437Form,  // missing names the first character code page 437 lacks
};
Utf8TextResult Utf8TextToCp437(const uint8_t* bytes, int count, Text* out, uint32_t* missing);

// The character set of the caller's terminal (DOOR_CHARSET).
enum class CallerCharset : uint8_t {
  kCp437,  // every byte as the door writes it (the default)
  kUtf8,   // code page 437 text out as UTF-8, UTF-8 keys in as code page 437
  kAuto,   // the opening asks an ANSI terminal whether it shows UTF-8
};
// Reads a setting: "cp437", "utf-8" (or "utf8") or "auto", any letter case;
// empty or null is cp437. False for anything else.
bool CallerCharsetFromText(const char* text, CallerCharset* charset);
