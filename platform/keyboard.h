// The PC keyboard of the sysop: a key-waiting test and a key read that gives
// extended keys as 0 followed by the PC scan code (F1-F10 59-68, HOME 71,
// up 72, PgUp 73, left 75, right 77, END 79, down 80, PgDn 81, Ins 82,
// Del 83, ALT+letter the letter's scan code, ALT+D 32). On a sysop terminal
// the terminal's escape sequences are decoded; a lone ESC is 27 once no
// further byte follows within a short time. Without a sysop console there
// are never keys. The caller's line is never the keyboard.
#pragma once

#include <cstdint>

#include "platform/text.h"

// PC scan codes of the extended keys (the second byte after the 0).
constexpr uint8_t kScanShiftTab = 15;
constexpr uint8_t kScanAltD = 32;
constexpr uint8_t kScanF1 = 59;  // F1-F10 are 59-68
constexpr uint8_t kScanF6 = kScanF1 + 5;
constexpr uint8_t kScanF7 = kScanF1 + 6;
constexpr uint8_t kScanF9 = kScanF1 + 8;
constexpr uint8_t kScanF10 = kScanF1 + 9;
constexpr uint8_t kScanHome = 71;
constexpr uint8_t kScanUp = 72;
constexpr uint8_t kScanPgUp = 73;
constexpr uint8_t kScanLeft = 75;
constexpr uint8_t kScanRight = 77;
constexpr uint8_t kScanEnd = 79;
constexpr uint8_t kScanDown = 80;
constexpr uint8_t kScanPgDn = 81;
constexpr uint8_t kScanIns = 82;
constexpr uint8_t kScanDel = 83;
constexpr uint8_t kScanF11 = 133;
constexpr uint8_t kScanF12 = 134;

// A key (or the second half of an extended key) is waiting.
bool KeyPressed();
// Takes one key, waiting (with the idle wait) until there is one.
uint8_t KeyRead();
// Line input with echo on the local screen and backspace editing; at most
// max characters (255 at most), further ones ignored; Enter ends it and
// echoes a line end. Extended keys and control keys other than backspace
// are ignored. Returns false when the keyboard is gone (no sysop console,
// or its end of file) before Enter.
bool KeyReadLine(Text& line, int max);

// Tests: keys as the PC delivers them, appended to the keyboard buffer.
void KeyboardInject(const uint8_t* keys, int count);
void KeyboardInjectText(const char* text);
void KeyboardInjectExtended(uint8_t scan_code);
// Forgets every key waiting (also when the console is given up).
void KeyboardClear();

// Used inside the platform layer and by tests.

// How long an incomplete sequence (a lone ESC above all) waits for the
// rest of its bytes before it is taken as it stands.
constexpr uint32_t kKeyEscapeWaitMs = 50;
// Decodes terminal bytes into PC keys: returns how many bytes of in make
// the first key (0 when they are the start of a sequence that may go on and
// final is false) and puts that key's bytes (none, one, or 0 and a scan
// code) in out. With final set, an incomplete sequence is taken as it
// stands (a lone ESC is 27).
int KeyDecodeTerminal(const uint8_t* in, int n, bool final, uint8_t* out, int* out_count);
// Reads what the sysop's terminal sent into the keyboard buffer (the idle
// wait calls it when the keyboard's descriptor is readable).
void KeyboardPollInput();
// Milliseconds until a pending incomplete sequence is due to be taken as
// it stands, or -1 when none is pending.
int KeyboardWakeMs();
