// The sysop's PC keyboard on a terminal in raw mode. Bytes from the terminal
// are decoded into the keys a PC keyboard buffer holds: plain characters as
// themselves (UTF-8 characters as their code page 437 codes), and the
// extended keys (function keys, the cursor block, ALT+letter) as 0 followed
// by the PC scan code. A sequence cut short waits a moment for its rest; an
// ESC that nothing follows is the ESC key.
#include "platform/keyboard.h"

#include <poll.h>

#include <cstring>

#include "platform/charset.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/sysop_terminal.h"
#include "platform/video.h"

namespace {

// Keys the buffer holds (an extended key takes two places); more are
// dropped, as a full PC keyboard buffer drops them.
constexpr int kKeyBufferBytes = 256;
// Terminal bytes held while a sequence is incomplete.
constexpr int kPendingBytes = 32;
// A control sequence longer than this is noise and is dropped.
constexpr int kLongestSequence = 20;

constexpr uint8_t kScanCtrlAt = 3;  // Ctrl+@ (a NUL typed) is extended key 3

// Scan codes of the letter keys a to z (ALT+letter gives them).
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Scan codes of the "ESC [ n ~" keys by n (0: none).
constexpr uint8_t kTildeScan[25] = {
    0,         kScanHome, kScanIns,     kScanDel,     kScanEnd,     kScanPgUp, kScanPgDn,
    kScanHome, kScanEnd,  0,            0,            kScanF1,      kScanF1 + 1, kScanF1 + 2,
    kScanF1 + 3, kScanF1 + 4, 0,        kScanF1 + 5,  kScanF1 + 6,  kScanF1 + 7, kScanF1 + 8,
    kScanF1 + 9, 0,       kScanF11,     kScanF12};

}  // namespace

// The keyboard buffer of decoded keys and the terminal bytes not yet decoded.
struct KeyboardRecord {
  uint8_t keys[kKeyBufferBytes];
  int head = 0;   // next key to hand out
  int count = 0;  // keys waiting
  uint8_t pending[kPendingBytes];
  int pending_count = 0;
  uint32_t pending_since = 0;  // when the last of them arrived (ms)
};

static KeyboardRecord Keyboard;

// Appends keys to the buffer; all or none, so an extended key is never cut.
static void KeyboardPush(const uint8_t* keys, int count) {
  if (Keyboard.count + count > kKeyBufferBytes) return;
  for (int i = 0; i < count; ++i)
    Keyboard.keys[(Keyboard.head + Keyboard.count++) % kKeyBufferBytes] = keys[i];
}

// Scan code of ALT with this character (letters and digits), or 0.
static uint8_t KeyAltScan(uint8_t c) {
  if (c >= 'a' && c <= 'z') return kLetterScan[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetterScan[c - 'A'];
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(120 + (c - '1'));
  if (c == '0') return 129;
  return 0;
}

// The code page 437 character for a Unicode code point, or 0 when it has
// none.
static uint8_t KeyCp437Of(uint32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<uint8_t>(cp);
  for (int c = 1; c < 256; ++c)
    if ((c < 0x20 || c >= 0x7F) && Cp437CodePoint(static_cast<uint8_t>(c)) == cp)
      return static_cast<uint8_t>(c);
  return 0;
}

// Sets the decoded key to an extended key.
static void KeyExtended(uint8_t* out, int* out_count, uint8_t scan) {
  out[0] = 0;
  out[1] = scan;
  *out_count = 2;
}

// The first number of a control sequence's parameters (0 when none).
static int KeyFirstParameter(const uint8_t* p, int n) {
  int value = 0;
  for (int i = 0; i < n && p[i] >= '0' && p[i] <= '9'; ++i) value = value * 10 + (p[i] - '0');
  return value;
}

// "ESC [ ...": cursor keys, HOME/END, the "n ~" keys, F1-F5 of the Linux
// console ("ESC [ [ A" .. "E") and the modified forms of F1-F4; anything
// else complete is dropped.
static int KeyDecodeCsi(const uint8_t* in, int n, bool final, uint8_t* out, int* out_count) {
  if (n >= 3 && in[2] == '[') {
    if (n < 4) return final ? (out[0] = 27, *out_count = 1, 1) : 0;
    if (in[3] >= 'A' && in[3] <= 'E') KeyExtended(out, out_count, static_cast<uint8_t>(kScanF1 + (in[3] - 'A')));
    return 4;
  }
  int i = 2;
  while (i < n && in[i] >= 0x30 && in[i] <= 0x3F) ++i;
  while (i < n && in[i] >= 0x20 && in[i] <= 0x2F) ++i;
  if (i >= n) {
    if (i >= kLongestSequence) return i;
    if (!final) return 0;
    out[0] = 27;
    *out_count = 1;
    return 1;
  }
  uint8_t f = in[i];
  if (f < 0x40 || f > 0x7E) return i;  // broken off by another byte: drop what came
  int parameter = KeyFirstParameter(in + 2, i - 2);
  switch (f) {
    case 'A': KeyExtended(out, out_count, kScanUp); break;
    case 'B': KeyExtended(out, out_count, kScanDown); break;
    case 'C': KeyExtended(out, out_count, kScanRight); break;
    case 'D': KeyExtended(out, out_count, kScanLeft); break;
    case 'H': KeyExtended(out, out_count, kScanHome); break;
    case 'F': KeyExtended(out, out_count, kScanEnd); break;
    case 'Z': KeyExtended(out, out_count, kScanShiftTab); break;
    case 'P': case 'Q': case 'R': case 'S':
      KeyExtended(out, out_count, static_cast<uint8_t>(kScanF1 + (f - 'P')));
      break;
    case '~':
      if (parameter > 0 && parameter < 25 && kTildeScan[parameter] != 0)
        KeyExtended(out, out_count, kTildeScan[parameter]);
      break;
    default:
      break;
  }
  return i + 1;
}

// "ESC O x": the cursor keys, HOME/END and F1-F4 in the terminal's
// application modes. "ESC O" that nothing follows is ALT+O.
static int KeyDecodeSs3(const uint8_t* in, int n, bool final, uint8_t* out, int* out_count) {
  int i = 2;
  while (i < n && ((in[i] >= '0' && in[i] <= '9') || in[i] == ';')) ++i;
  if (i >= n) {
    if (!final) return 0;
    if (i == 2) {
      KeyExtended(out, out_count, KeyAltScan('O'));
      return 2;
    }
    return i;
  }
  switch (in[i]) {
    case 'A': KeyExtended(out, out_count, kScanUp); break;
    case 'B': KeyExtended(out, out_count, kScanDown); break;
    case 'C': KeyExtended(out, out_count, kScanRight); break;
    case 'D': KeyExtended(out, out_count, kScanLeft); break;
    case 'H': KeyExtended(out, out_count, kScanHome); break;
    case 'F': KeyExtended(out, out_count, kScanEnd); break;
    case 'P': case 'Q': case 'R': case 'S':
      KeyExtended(out, out_count, static_cast<uint8_t>(kScanF1 + (in[i] - 'P')));
      break;
    default:
      break;
  }
  return i + 1;
}

// A byte with the eighth bit set that is not UTF-8: the terminal's meta
// key, ALT with the character of the low seven bits.
static int KeyDecodeMeta(uint8_t b, uint8_t* out, int* out_count) {
  uint8_t scan = KeyAltScan(static_cast<uint8_t>(b & 0x7F));
  if (scan) KeyExtended(out, out_count, scan);
  return 1;
}

// A UTF-8 character as its code page 437 code (dropped when it has none);
// a byte that does not start valid UTF-8 is a meta key.
static int KeyDecodeUtf8(const uint8_t* in, int n, bool final, uint8_t* out, int* out_count) {
  uint8_t b = in[0];
  int need = 0;
  uint32_t cp = 0;
  if (b >= 0xC2 && b <= 0xDF) need = 1, cp = b & 0x1F;
  else if (b >= 0xE0 && b <= 0xEF) need = 2, cp = b & 0x0F;
  else if (b >= 0xF0 && b <= 0xF4) need = 3, cp = b & 0x07;
  else return KeyDecodeMeta(b, out, out_count);
  for (int i = 1; i <= need; ++i) {
    if (i >= n) return final ? KeyDecodeMeta(b, out, out_count) : 0;
    if ((in[i] & 0xC0) != 0x80) return KeyDecodeMeta(b, out, out_count);
    cp = (cp << 6) | (in[i] & 0x3F);
  }
  bool shortest = (need == 1) || (need == 2 && cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) ||
                  (need == 3 && cp >= 0x10000 && cp <= 0x10FFFF);
  if (!shortest) return KeyDecodeMeta(b, out, out_count);
  uint8_t c = KeyCp437Of(cp);
  if (c) {
    out[0] = c;
    *out_count = 1;
  }
  return need + 1;
}

// Decodes the first key of the terminal bytes.
int KeyDecodeTerminal(const uint8_t* in, int n, bool final, uint8_t* out, int* out_count) {
  *out_count = 0;
  if (n <= 0) return 0;
  uint8_t b = in[0];
  if (b == 27) {
    if (n == 1) {
      if (!final) return 0;
      out[0] = 27;
      *out_count = 1;
      return 1;
    }
    if (in[1] == '[') return KeyDecodeCsi(in, n, final, out, out_count);
    if (in[1] == 'O') return KeyDecodeSs3(in, n, final, out, out_count);
    uint8_t scan = KeyAltScan(in[1]);
    if (scan) {
      KeyExtended(out, out_count, scan);
      return 2;
    }
    out[0] = 27;
    *out_count = 1;
    return 1;
  }
  if (b >= 0x80) return KeyDecodeUtf8(in, n, final, out, out_count);
  if (b == 0) {
    KeyExtended(out, out_count, kScanCtrlAt);
  } else {
    out[0] = b == 127 ? 8 : b;  // the terminal's backspace is DEL
    *out_count = 1;
  }
  return 1;
}

// Decodes the pending terminal bytes into keys; with final set, a sequence
// cut short is taken as it stands.
static void KeyboardDecodePending(bool final) {
  int at = 0;
  while (at < Keyboard.pending_count) {
    uint8_t out[2];
    int out_count = 0;
    int used = KeyDecodeTerminal(Keyboard.pending + at, Keyboard.pending_count - at, final, out, &out_count);
    if (used == 0) break;
    KeyboardPush(out, out_count);
    at += used;
  }
  Keyboard.pending_count -= at;
  if (at > 0 && Keyboard.pending_count > 0)
    std::memmove(Keyboard.pending, Keyboard.pending + at, static_cast<size_t>(Keyboard.pending_count));
}

// Takes the terminal's bytes into the keyboard buffer as keys.
void KeyboardPollInput() {
  for (;;) {
    if (Keyboard.pending_count == kPendingBytes) KeyboardDecodePending(true);
    int n = SysopTerminalRead(Keyboard.pending + Keyboard.pending_count, kPendingBytes - Keyboard.pending_count);
    if (n <= 0) {
      // No keyboard any more: what is pending can wait for nothing.
      if (n < 0 && Keyboard.pending_count > 0) KeyboardDecodePending(true);
      break;
    }
    Keyboard.pending_count += n;
    Keyboard.pending_since = ClockMilliseconds();
    KeyboardDecodePending(false);
  }
  if (Keyboard.pending_count > 0 && ClockMilliseconds() - Keyboard.pending_since >= kKeyEscapeWaitMs)
    KeyboardDecodePending(true);
}

// Time left before a cut sequence is taken as it stands.
int KeyboardWakeMs() {
  if (Keyboard.pending_count == 0) return -1;
  uint32_t passed = ClockMilliseconds() - Keyboard.pending_since;
  return passed >= kKeyEscapeWaitMs ? 0 : static_cast<int>(kKeyEscapeWaitMs - passed);
}

// The keyboard's part of the idle wait: the console's input is polled, and
// a sequence cut short ends the sleep when its grace time is over.
static int KeyboardWatch(pollfd* fds, int room, uint32_t* wait_ms) {
  // A cut sequence whose grace time is over is settled now, so that it
  // does not cut every later wait short.
  if (KeyboardWakeMs() == 0) KeyboardPollInput();
  int wake = KeyboardWakeMs();
  if (wake >= 0 && static_cast<uint32_t>(wake) < *wait_ms) *wait_ms = static_cast<uint32_t>(wake);
  int fd = SysopTerminalInputFd();
  if (fd < 0 || room < 1) return 0;
  fds[0] = pollfd{fd, POLLIN, 0};
  return 1;
}

// Takes what the sysop typed while the door slept.
static void KeyboardServe(const pollfd* fds, int count) {
  if (count > 0 && fds[0].revents) KeyboardPollInput();
}

// The keyboard is wired to the idle wait at power-on: keys typed while the
// door waits for anything are read into the buffer, as the PC's keyboard
// interrupt would.
static const bool KeyboardPowerOn = (IdleAddSource(IdleSource{KeyboardWatch, KeyboardServe}), true);

// Time to give the idle wait while waiting for a key.
static uint32_t KeyboardIdleMs() {
  int wake = KeyboardWakeMs();
  return wake >= 0 && wake < 100 ? static_cast<uint32_t>(wake) : 100;
}

// A key is waiting (the terminal is read first).
bool KeyPressed() {
  KeyboardPollInput();
  return Keyboard.count > 0;
}

// Takes the next key, waiting in the idle wait for one.
uint8_t KeyRead() {
  while (!KeyPressed()) IdleWait(KeyboardIdleMs());
  uint8_t key = Keyboard.keys[Keyboard.head];
  Keyboard.head = (Keyboard.head + 1) % kKeyBufferBytes;
  --Keyboard.count;
  return key;
}

// The keyboard can deliver no more keys: none is buffered, none pending,
// and no terminal to read.
static bool KeyboardGone() {
  return Keyboard.count == 0 && Keyboard.pending_count == 0 && SysopTerminalInputFd() < 0;
}

// Reads a line typed on the local keyboard, echoed on the screen.
bool KeyReadLine(Text& line, int max) {
  // A line ends with CR (a raw terminal's Enter) or LF (Enter typed ahead
  // while the terminal was still in its ordinary mode); the LF of a CR LF
  // pair belongs to the line before.
  static bool after_cr = false;
  if (max > Text::kMax) max = Text::kMax;
  if (max < 0) max = 0;
  line = Text();
  for (;;) {
    while (!KeyPressed()) {
      if (KeyboardGone()) return false;
      IdleWait(KeyboardIdleMs());
    }
    uint8_t key = KeyRead();
    bool follows_cr = after_cr;
    after_cr = false;
    if (key == 0) {
      KeyRead();  // extended keys have no place in a typed line
      continue;
    }
    if (key == 10 && follows_cr && line.empty()) continue;
    if (key == 13 || key == 10) {
      after_cr = key == 13;
      VideoPutChar(13);
      VideoPutChar(10);
      return true;
    }
    if (key == 8) {
      if (line.size() > 0) {
        line = line.Left(line.size() - 1);
        VideoPutChar(8);
        VideoPutChar(' ');
        VideoPutChar(8);
      }
      continue;
    }
    if (key < 32) continue;  // ESC, tab and other controls are not typed text
    if (line.size() >= max) continue;
    line.Push(key);
    VideoPutChar(key);
  }
}

// Tests: keys appended to the buffer.
void KeyboardInject(const uint8_t* keys, int count) {
  for (int i = 0; i < count; ++i) KeyboardPush(keys + i, 1);
}

// Tests: each character of the text as a key.
void KeyboardInjectText(const char* text) {
  KeyboardInject(reinterpret_cast<const uint8_t*>(text), static_cast<int>(std::strlen(text)));
}

// Tests: one extended key.
void KeyboardInjectExtended(uint8_t scan_code) {
  uint8_t keys[2] = {0, scan_code};
  KeyboardPush(keys, 2);
}

// Tests: no keys and nothing pending.
void KeyboardClear() {
  Keyboard = KeyboardRecord();
  (void)KeyboardPowerOn;
}
