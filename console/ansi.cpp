// The local ANSI interpreter. It keeps the escape sequence received so far
// in LocalAnsi.PendingSequence and performs a sequence once its final
// character arrives, on the local screen model only; the caller's terminal
// gets the same bytes from the door console unchanged.
#include "console/ansi.h"

#include "platform/video.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

LocalAnsiState LocalAnsi;

namespace {

constexpr uint8_t kEsc = 27;

// ANSI colour order (30-37, 40-47) to the PC's colour order.
constexpr uint8_t kAnsiToPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Height and width of the current text window.
int WindowRows() {
  int left, top, right, bottom;
  VideoGetWindow(&left, &top, &right, &bottom);
  return bottom - top + 1;
}

int WindowColumns() {
  int left, top, right, bottom;
  VideoGetWindow(&left, &top, &right, &bottom);
  return right - left + 1;
}

// Moves the cursor to a window position taken modulo 256; a target outside
// the window leaves the cursor where it is.
void MoveCursorTo(int column, int row) {
  column &= 0xFF;
  row &= 0xFF;
  if (column < 1 || column > WindowColumns()) return;
  if (row < 1 || row > WindowRows()) return;
  VideoGotoXY(column, row);
}

// One colour number of an "m" sequence applied to an attribute; numbers
// that are no colour leave it as it is. (Inlined: it runs for every number
// of every colour sequence a screen holds.)
[[gnu::always_inline]] inline uint8_t WithColourNumber(uint8_t attribute, uint16_t number) {
  unsigned foreground = number - 30u, background = number - 40u;
  if (foreground < 8) return static_cast<uint8_t>((attribute & 0xF8) | kAnsiToPcColour[foreground]);
  if (background < 8) return static_cast<uint8_t>((attribute & 0x8F) | (kAnsiToPcColour[background] << 4));
  if (number == 0) return 7;
  if (number == 1) return static_cast<uint8_t>(attribute | 0x08);
  if (number == 5) return static_cast<uint8_t>(attribute | 0x80);
  return attribute;
}

// The parameters of a complete sequence (the text after ESC "[" before the
// final character), read from the front without copying them.
struct ParameterReader {
  const uint8_t* at;
  const uint8_t* end;
};

// Leading decimal digits as a 16-bit unsigned number (wrapping), passed.
uint16_t ReadNumber(ParameterReader& r) {
  uint16_t value = 0;
  for (; r.at < r.end && IsDigitChar(*r.at); ++r.at)
    value = static_cast<uint16_t>(value * 10 + (*r.at - '0'));
  return value;
}

// Passes a leading ";"; true when there was one.
bool ReadSemicolon(ParameterReader& r) {
  if (r.at == r.end || *r.at != ';') return false;
  ++r.at;
  return true;
}

// Performs a complete sequence with parameters and its final character.
void PerformSequence(ParameterReader parameters, uint8_t final) {
  switch (final) {
    case 'H':
    case 'F': {
      uint16_t row = ReadNumber(parameters);
      if (ReadSemicolon(parameters)) {
        if (parameters.at < parameters.end && IsDigitChar(*parameters.at)) {
          uint16_t column = ReadNumber(parameters);
          MoveCursorTo(column, row);
        }
      } else {
        MoveCursorTo(1, row);
      }
      break;
    }
    case 'A':
      MoveCursorTo(VideoWhereX(), VideoWhereY() - ReadNumber(parameters));
      break;
    case 'B':
      MoveCursorTo(VideoWhereX(), VideoWhereY() + ReadNumber(parameters));
      break;
    case 'C':
      MoveCursorTo(VideoWhereX() + ReadNumber(parameters), VideoWhereY());
      break;
    case 'D':
      MoveCursorTo(VideoWhereX() - ReadNumber(parameters), VideoWhereY());
      break;
    case 'J':
      if (ReadNumber(parameters) == 2) VideoClearWindow();
      break;
    case 'm': {
      // Each number acts on the attribute the one before it left.
      uint8_t attribute = VideoTextAttr();
      for (;;) {
        attribute = WithColourNumber(attribute, ReadNumber(parameters));
        if (!ReadSemicolon(parameters)) break;
      }
      VideoSetTextAttr(attribute);
      break;
    }
    default:
      break;  // unsupported sequences are swallowed
  }
}

// ESC "[" with no parameter yet: the one-character sequences.
void PerformShortSequence(uint8_t c) {
  switch (c) {
    case 's':
      LocalAnsi.SavedCursorRow = VideoWhereY();
      LocalAnsi.SavedCursorColumn = VideoWhereX();
      break;
    case 'u':
      MoveCursorTo(LocalAnsi.SavedCursorColumn, LocalAnsi.SavedCursorRow);
      break;
    case 'K':
      VideoClearEol();
      break;
    case 'H':
    case 'F':
      MoveCursorTo(1, 1);
      break;
    case 'A':
      MoveCursorTo(VideoWhereX(), VideoWhereY() - 1);
      break;
    case 'B':
      MoveCursorTo(VideoWhereX(), VideoWhereY() + 1);
      break;
    case 'C':
      MoveCursorTo(VideoWhereX() + 1, VideoWhereY());
      break;
    case 'D':
      MoveCursorTo(VideoWhereX() - 1, VideoWhereY());
      break;
    default:
      break;  // dropped
  }
}

// A character outside any sequence.
void PutPlain(uint8_t c) {
  switch (c) {
    case kEsc:
      LocalAnsi.PendingSequence.Assign("\x1B", 1);
      break;
    case 0:
      break;
    case 8:
    case 127:
      if (VideoWhereX() > 1) {
        VideoPutChar(8);
        VideoPutChar(' ');
        VideoPutChar(8);
      }
      break;
    case 9:
      do {
        VideoPutChar(' ');
      } while ((VideoWhereX() - 1) % 8 != 0);
      break;
    case 12:
      VideoClearWindow();
      break;
    default:
      VideoPutChar(c);
      break;
  }
}

// A character outside a sequence that is only shown: not ESC, not one of
// the controls the interpreter or the screen acts on (all below 32, and 127).
inline bool IsShownPlain(uint8_t c) { return c >= 32 && c != 127; }

// How many of the n bytes, from the first, are shown characters; sixteen
// at a time where the processor compares that many at once.
int ShownRunLength(const uint8_t* bytes, int n) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i highest_control = _mm_set1_epi8(31);
  const __m128i del = _mm_set1_epi8(127);
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    // Below 32 exactly where the unsigned minimum with 31 is the byte itself.
    __m128i control = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, highest_control), v),
                                   _mm_cmpeq_epi8(v, del));
    int found = _mm_movemask_epi8(control);
    if (found) return i + __builtin_ctz(static_cast<unsigned>(found));
  }
#endif
  while (i < n && IsShownPlain(bytes[i])) ++i;
  return i;
}

}  // namespace

// One step of the interpreter.
void LocalPutChar(uint8_t c) {
  Text& pending = LocalAnsi.PendingSequence;
  if (pending.empty()) {
    PutPlain(c);
    return;
  }
  if (pending.size() == 1) {  // ESC alone
    if (c == '[') {
      pending.Push('[');
    } else if (c == kEsc) {
      VideoPutChar(kEsc);
    } else {
      VideoPutChar(kEsc);
      VideoPutChar(c);
      pending.Assign(nullptr, 0);
    }
    return;
  }
  if (pending.size() == 2) {  // ESC "[" without parameters
    if (IsDigitChar(c)) {
      pending.Push(c);
    } else {
      pending.Assign(nullptr, 0);
      PerformShortSequence(c);
    }
    return;
  }
  if (IsDigitChar(c) || c == ';') {
    pending.Push(c);  // beyond 255 characters the text cuts
    return;
  }
  const uint8_t* start = reinterpret_cast<const uint8_t*>(pending.c_str());
  ParameterReader parameters{start + 2, start + pending.size()};
  PerformSequence(parameters, c);
  pending.Assign(nullptr, 0);
}

// Every character of the text through the interpreter, in order.
void LocalWrite(const Text& text) {
  LocalWriteBytes(reinterpret_cast<const uint8_t*>(text.c_str()), text.size());
}

namespace {

// Performs the complete sequence ESC "[" ... final that starts at bytes
// (bytes[0] is ESC) and returns its length, or returns 0 when it is not
// whole within the n bytes or is longer than the interpreter keeps (it
// then goes one character at a time, cut as the kept sequence cuts). The
// colours of an "m", the sequence screens are made of, are worked out while
// its end is looked for; any other goes to PerformSequence.
int PerformWholeSequence(const uint8_t* bytes, int n) {
  if (n < 3 || bytes[1] != '[') return 0;
  if (!IsDigitChar(bytes[2])) {  // ESC "[" and a one-character final
    PerformShortSequence(bytes[2]);
    return 3;
  }
  uint8_t attribute = VideoTextAttr();
  uint16_t number = 0;
  int i = 2;
  for (; i < n; ++i) {
    uint8_t c = bytes[i];
    if (IsDigitChar(c)) {
      number = static_cast<uint16_t>(number * 10 + (c - '0'));
    } else if (c == ';') {
      attribute = WithColourNumber(attribute, number);
      number = 0;
    } else {
      break;
    }
  }
  if (i >= n || i > Text::kMax) return 0;
  if (bytes[i] == 'm')
    VideoSetTextAttr(WithColourNumber(attribute, number));
  else
    PerformSequence(ParameterReader{bytes + 2, bytes + i}, bytes[i]);
  return i + 1;
}

}  // namespace

// The bytes in order; runs of shown characters outside a sequence go to the
// screen in one step, and a sequence that arrives whole is performed from
// the bytes themselves, as one by one.
void LocalWriteBytes(const uint8_t* bytes, int n) {
  int i = 0;
  while (i < n) {
    if (!LocalAnsi.PendingSequence.empty()) {
      LocalPutChar(bytes[i++]);
      continue;
    }
    if (IsShownPlain(bytes[i])) {
      int run = ShownRunLength(bytes + i, n - i);
      VideoPutGlyphs(bytes + i, run);
      i += run;
      continue;
    }
    int whole = bytes[i] == kEsc ? PerformWholeSequence(bytes + i, n - i) : 0;
    if (whole) {
      i += whole;
    } else {
      LocalPutChar(bytes[i++]);
    }
  }
}

// Leading decimal digits as a 16-bit unsigned number (wrapping), removed.
uint16_t TakeNumber(Text& text) {
  uint16_t value = 0;
  int digits = 0;
  while (digits < text.size() && IsDigitChar(text[digits])) {
    value = static_cast<uint16_t>(value * 10 + (text[digits] - '0'));
    ++digits;
  }
  if (digits) text.Assign(text.c_str() + digits, static_cast<size_t>(text.size() - digits));
  return value;
}

// True for "0" to "9".
bool IsDigitChar(uint8_t c) { return c >= '0' && c <= '9'; }

// No sequence open, saved cursor at the window's top left.
void LocalAnsiReset() { LocalAnsi = LocalAnsiState(); }
