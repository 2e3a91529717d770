// The local ANSI interpreter. Its grammar is data: for each state, rows of
// byte ranges saying what a byte does there and which state follows, and a
// table of final characters saying what each sequence does. One loop walks
// the bytes through those tables and hands each step to its listener, the
// local screen, which performs it on the screen model only; the caller's
// terminal gets the same bytes from the door console unchanged. A sequence whose bytes arrive
// in one write is read where it stands; one cut between writes is kept in
// LocalAnsi.PendingSequence until its final character arrives.
#include "console/ansi.h"

#include <array>
#include <span>

#include "platform/video.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

LocalAnsiState LocalAnsi;

namespace {

constexpr uint8_t kEsc = 27;

// ---------------------------------------------------------------------------
// The grammar.

// What a byte does in the state it meets.
enum class AnsiAction : uint8_t {
  kShow,             // written with the window's plain character behaviour
  kIgnore,           // nothing (NUL)
  kRubOut,           // backspace or DEL: one column left, that cell blanked
  kTab,              // blanks up to the next tab stop
  kClearWindow,      // form feed
  kOpen,             // ESC: a sequence begins
  kShowEscape,       // a second ESC: the first is shown, the second begins
  kShowEscapeAndIt,  // the ESC and this byte are shown as plain characters
  kCollect,          // kept as part of the sequence
  kDigit,            // kept, and a digit of the parameter being read
  kSeparator,        // kept, and the end of the parameter being read (";")
  kPerformShort,     // final character right after ESC "["
  kPerform,          // final character after the parameters
};

// One row of a state: the bytes first..last do action and lead to next.
struct AnsiTransition {
  uint8_t first, last;
  AnsiAction action;
  AnsiState next;
};

// Short names for the tables.
using A = AnsiAction;
using S = AnsiState;

// No sequence open.
constexpr AnsiTransition kPlainRows[] = {
    {0x00, 0x00, A::kIgnore, S::kPlain},
    {0x01, 0x07, A::kShow, S::kPlain},  // the bell beeps, the rest are glyphs
    {0x08, 0x08, A::kRubOut, S::kPlain},
    {0x09, 0x09, A::kTab, S::kPlain},
    {0x0A, 0x0B, A::kShow, S::kPlain},  // line feed moves down
    {0x0C, 0x0C, A::kClearWindow, S::kPlain},
    {0x0D, 0x1A, A::kShow, S::kPlain},  // carriage return to column 1
    {0x1B, 0x1B, A::kOpen, S::kEscape},
    {0x1C, 0x7E, A::kShow, S::kPlain},
    {0x7F, 0x7F, A::kRubOut, S::kPlain},
    {0x80, 0xFF, A::kShow, S::kPlain},
};

// ESC alone: only "[" goes on; anything else shows the ESC as its glyph.
constexpr AnsiTransition kEscapeRows[] = {
    {0x00, 0x1A, A::kShowEscapeAndIt, S::kPlain},
    {0x1B, 0x1B, A::kShowEscape, S::kEscape},
    {0x1C, 0x5A, A::kShowEscapeAndIt, S::kPlain},
    {'[', '[', A::kCollect, S::kBracket},
    {0x5C, 0xFF, A::kShowEscapeAndIt, S::kPlain},
};

// ESC "[": a digit begins the parameters; anything else is a final.
constexpr AnsiTransition kBracketRows[] = {
    {0x00, 0x2F, A::kPerformShort, S::kPlain},
    {'0', '9', A::kDigit, S::kParameters},
    {0x3A, 0xFF, A::kPerformShort, S::kPlain},
};

// Parameters: digits and ";" go on; anything else is a final.
constexpr AnsiTransition kParameterRows[] = {
    {0x00, 0x2F, A::kPerform, S::kPlain},
    {'0', '9', A::kDigit, S::kParameters},
    {':', ':', A::kPerform, S::kPlain},
    {';', ';', A::kSeparator, S::kParameters},
    {0x3C, 0xFF, A::kPerform, S::kPlain},
};

// The rows of each state, in AnsiState's order.
constexpr int kStates = 4;
constexpr std::span<const AnsiTransition> kStateRows[kStates] = {kPlainRows, kEscapeRows, kBracketRows,
                                                                 kParameterRows};

// A byte's row in a state, found in one step: the rows spread over every
// byte value when the program is built.
struct AnsiStep {
  AnsiAction action;
  AnsiState next;
};

// Whether a byte goes on reading parameters in a state it leaves as it is.
enum class AnsiSweep : uint8_t { kStop, kDigit, kSeparator };

struct AnsiStepIndex {
  AnsiStep step[kStates][256] = {};
  AnsiSweep sweep[kStates][256] = {};  // from the same rows: a run of these is read in one go
  bool every_byte_once = true;         // the rows of each state cover 0-255 in order, without a gap
};

constexpr AnsiStepIndex IndexSteps() {
  AnsiStepIndex index;
  for (int state = 0; state < kStates; ++state) {
    int expected = 0;
    for (const AnsiTransition& row : kStateRows[state]) {
      if (row.first != expected || row.last < row.first) index.every_byte_once = false;
      bool stays = static_cast<int>(row.next) == state;
      AnsiSweep sweep = AnsiSweep::kStop;
      if (stays && row.action == A::kDigit) sweep = AnsiSweep::kDigit;
      if (stays && row.action == A::kSeparator) sweep = AnsiSweep::kSeparator;
      for (int b = row.first; b <= row.last; ++b) {
        index.step[state][b] = {row.action, row.next};
        index.sweep[state][b] = sweep;
      }
      expected = row.last + 1;
    }
    if (expected != 256) index.every_byte_once = false;
  }
  return index;
}

constexpr AnsiStepIndex kSteps = IndexSteps();
static_assert(kSteps.every_byte_once, "each state's rows must cover every byte once, in order");

// ---------------------------------------------------------------------------
// The sequences: what each final character does, with no parameter (ESC "["
// and the final) and with parameters. Finals not listed do nothing.

enum class AnsiCommand : uint8_t {
  kNone,
  kCursorUp,  // by the number, 1 without one; so are the other three
  kCursorDown,
  kCursorRight,
  kCursorLeft,
  kCursorTo,    // row;column, row alone (column 1), home without either
  kClearIfTwo,  // the window, for the number 2 only
  kClearToLineEnd,
  kSaveCursor,
  kRestoreCursor,
  kColours,  // each number changes the attribute in turn
};

struct AnsiFinal {
  uint8_t final;
  AnsiCommand alone;            // ESC "[" final
  AnsiCommand with_parameters;  // ESC "[" parameters final
};

using C = AnsiCommand;  // a short name for the table

// Sorted by final character.
constexpr AnsiFinal kFinals[] = {
    {'A', C::kCursorUp, C::kCursorUp},
    {'B', C::kCursorDown, C::kCursorDown},
    {'C', C::kCursorRight, C::kCursorRight},
    {'D', C::kCursorLeft, C::kCursorLeft},
    {'F', C::kCursorTo, C::kCursorTo},
    {'H', C::kCursorTo, C::kCursorTo},
    {'J', C::kNone, C::kClearIfTwo},
    {'K', C::kClearToLineEnd, C::kNone},
    {'f', C::kNone, C::kNone},  // a cursor move elsewhere; swallowed here
    {'m', C::kNone, C::kColours},
    {'n', C::kNone, C::kNone},  // the terminal probe's request: the caller's terminal answers it
    {'s', C::kSaveCursor, C::kNone},
    {'u', C::kRestoreCursor, C::kNone},
};

struct AnsiFinalIndex {
  AnsiCommand alone[256] = {};
  AnsiCommand with_parameters[256] = {};
  bool sorted = true;
};

constexpr AnsiFinalIndex IndexFinals() {
  AnsiFinalIndex index;
  int previous = -1;
  for (const AnsiFinal& f : kFinals) {
    if (f.final <= previous) index.sorted = false;
    previous = f.final;
    index.alone[f.final] = f.alone;
    index.with_parameters[f.final] = f.with_parameters;
  }
  return index;
}

constexpr AnsiFinalIndex kFinalCommands = IndexFinals();
static_assert(kFinalCommands.sorted, "the final characters are listed once each, in order");

// ---------------------------------------------------------------------------
// The screen: what each step of the grammar does to the local screen model.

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

// What each colour number of an "m" below 48 does to the attribute: the
// bits it keeps, then those it sets. 0 resets to light grey on black, 1
// sets bright, 5 blink, 30-37 the foreground and 40-47 the background (in
// ANSI's colour order); other numbers change nothing.
struct ColourNumberEffect {
  uint8_t keep = 0xFF;
  uint8_t set = 0;
};

constexpr int kColourNumbers = 48;

constexpr std::array<ColourNumberEffect, kColourNumbers> ColourNumberEffects() {
  constexpr uint8_t kAnsiToPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::array<ColourNumberEffect, kColourNumbers> effects{};
  effects[0] = {0x00, 0x07};
  effects[1] = {0xFF, 0x08};
  effects[5] = {0xFF, 0x80};
  for (int colour = 0; colour < 8; ++colour) {
    effects[30 + colour] = {0xF8, kAnsiToPcColour[colour]};
    effects[40 + colour] = {0x8F, static_cast<uint8_t>(kAnsiToPcColour[colour] << 4)};
  }
  return effects;
}

constexpr std::array<ColourNumberEffect, kColourNumbers> kColourNumberEffects = ColourNumberEffects();

// One colour number applied to an attribute.
inline uint8_t WithColourNumber(uint8_t attribute, uint16_t number) {
  if (number >= kColourNumbers) return attribute;
  const ColourNumberEffect& effect = kColourNumberEffects[number];
  return static_cast<uint8_t>((attribute & effect.keep) | effect.set);
}

using P = AnsiParameters;

// A parameter's number; one without digits counts as 0.
inline uint16_t NumberOf(uint32_t parameter) { return static_cast<uint16_t>(parameter); }

// The distance of a cursor step: the first number, or 1 without parameters.
int StepCount(const uint32_t* number, int count) { return count ? NumberOf(number[0]) : 1; }

// The listener the loop hands each step to: the local screen model.
struct LocalScreen {
  // A character with the window's plain behaviour.
  static void Show(uint8_t c) { VideoPutChar(c); }
  // n characters none of which the window acts on, at once.
  static void ShowRun(const uint8_t* chars, int n) { VideoPutGlyphs(chars, n); }
  // Backspace or DEL: one column left, blanked, unless in the first column.
  static void RubOut() {
    if (VideoWhereX() == 1) return;
    VideoPutChar(8);
    VideoPutChar(' ');
    VideoPutChar(8);
  }
  // Blanks, at least one, until the column is 1 more than a multiple of 8.
  static void Tab() {
    do {
      VideoPutChar(' ');
    } while ((VideoWhereX() - 1) % 8 != 0);
  }
  static void ClearWindow() { VideoClearWindow(); }
  // A sequence's command with the numbers of its parameters (none for ESC
  // "[" and the final alone).
  static void Perform(AnsiCommand command, const uint32_t* number, int count) {
    switch (command) {
      case C::kNone:
        break;  // swallowed
      case C::kCursorUp:
        MoveCursorTo(VideoWhereX(), VideoWhereY() - StepCount(number, count));
        break;
      case C::kCursorDown:
        MoveCursorTo(VideoWhereX(), VideoWhereY() + StepCount(number, count));
        break;
      case C::kCursorRight:
        MoveCursorTo(VideoWhereX() + StepCount(number, count), VideoWhereY());
        break;
      case C::kCursorLeft:
        MoveCursorTo(VideoWhereX() - StepCount(number, count), VideoWhereY());
        break;
      case C::kCursorTo:
        // Row and column; a row alone is column 1 of it; a ";" with no
        // column after it moves nothing.
        if (count == 0)
          MoveCursorTo(1, 1);
        else if (count == 1)
          MoveCursorTo(1, NumberOf(number[0]));
        else if (number[1] != P::kNoDigits)
          MoveCursorTo(NumberOf(number[1]), NumberOf(number[0]));
        break;
      case C::kClearIfTwo:
        if (count && NumberOf(number[0]) == 2) VideoClearWindow();
        break;
      case C::kClearToLineEnd:
        VideoClearEol();
        break;
      case C::kSaveCursor:
        LocalAnsi.SavedCursorRow = VideoWhereY();
        LocalAnsi.SavedCursorColumn = VideoWhereX();
        break;
      case C::kRestoreCursor:
        MoveCursorTo(LocalAnsi.SavedCursorColumn, LocalAnsi.SavedCursorRow);
        break;
      case C::kColours: {
        // Each number acts on the attribute the one before it left.
        uint8_t attribute = VideoTextAttr();
        for (int k = 0; k < count; ++k) attribute = WithColourNumber(attribute, NumberOf(number[k]));
        VideoSetTextAttr(attribute);
        break;
      }
    }
  }
};

// ---------------------------------------------------------------------------
// The loop.

// A byte the screen shows as its glyph in one step with others: not one of
// the controls the grammar or the screen acts on (all below 32, and DEL).
constexpr bool IsGlyph(uint8_t c) { return c >= 32 && c != 127; }

// Glyphs are shown outside a sequence and leave the grammar there, so a run
// of them may go to the screen at once.
constexpr bool GlyphsAreShownPlain() {
  const AnsiStep* plain = kSteps.step[static_cast<int>(S::kPlain)];
  for (int b = 0; b < 256; ++b)
    if (IsGlyph(static_cast<uint8_t>(b)) && (plain[b].action != A::kShow || plain[b].next != S::kPlain))
      return false;
  return true;
}
static_assert(GlyphsAreShownPlain(), "a run of glyphs must be shown text");

// How many of the n bytes, from the first, are glyphs; sixteen at a time
// where the processor compares that many at once.
int GlyphRunLength(const uint8_t* bytes, int n) {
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
  while (i < n && IsGlyph(bytes[i])) ++i;
  return i;
}

// The numbers of the open sequence's parameters while the loop reads them.
struct ParameterReading {
  uint32_t* number;  // LocalAnsi.Parameters.Number
  int count;
  uint32_t current;
  int kept_end;  // for a sequence read in place: bytes from here on are past the kept text
};

// A digit of the parameter being read.
[[gnu::always_inline]] inline void AddDigit(ParameterReading& p, uint8_t c) {
  p.current = (NumberOf(p.current) * 10u + (c - '0')) & 0xFFFF;
}

// The end of the parameter being read: its number is kept, the next begins.
[[gnu::always_inline]] inline void EndParameter(ParameterReading& p) {
  if (p.count < P::kMost) p.number[p.count++] = p.current;
  p.current = P::kNoDigits;
}

// One character of a sequence's parameters: a digit of the number being
// read, or the ";" that ends it.
[[gnu::always_inline]] inline void ReadParameter(ParameterReading& p, AnsiAction action, uint8_t c) {
  if (action == A::kDigit)
    AddDigit(p, c);
  else
    EndParameter(p);
}

// A sequence opened by the ESC at bytes[at], read in place; returns at.
inline int Begin(ParameterReading& p, int at) {
  p.count = 0;
  p.current = P::kNoDigits;
  p.kept_end = at + Text::kMax;
  return at;
}

// Reads, in one sweep, the parameter characters that follow bytes[i] within
// the n bytes, of a sequence read in place, in state; returns where the last
// of them stands. Past the kept text they are dropped.
[[gnu::always_inline]] inline int SweepParameters(ParameterReading& p, const uint8_t* bytes, int i, int n,
                                                  AnsiState state) {
  const AnsiSweep* sweep = kSteps.sweep[static_cast<int>(state)];
  const uint8_t* at = bytes + i + 1;
  const uint8_t* end = bytes + n;
  const uint8_t* kept_end = p.kept_end < n ? bytes + p.kept_end : end;
  for (; at < kept_end; ++at) {
    AnsiSweep kind = sweep[*at];
    if (kind == AnsiSweep::kDigit)
      AddDigit(p, *at);
    else if (kind == AnsiSweep::kSeparator)
      EndParameter(p);
    else
      return static_cast<int>(at - bytes) - 1;
  }
  while (at < end && sweep[*at] != AnsiSweep::kStop) ++at;
  return static_cast<int>(at - bytes) - 1;
}

// True when the byte takes the step in the state.
constexpr bool Takes(AnsiState state, uint8_t c, AnsiAction action, AnsiState next) {
  AnsiStep step = kSteps.step[static_cast<int>(state)][c];
  return step.action == action && step.next == next;
}

// The n bytes through the grammar from the interpreter's state, each step
// handed to the local screen. A sequence's parameters are read into numbers as
// they arrive. A sequence opened within these bytes is kept in
// PendingSequence (cut to the longest text) only when the bytes end inside
// it; one opened by an earlier write collects there, which then holds it.
//
// The steps screens are made of are tested first, one after the other (they
// come in a pattern the processor foresees, which one jump through a table
// of cases defeats), and a sequence that stands whole in the bytes as they
// mostly do, ESC "[", parameters and a final, is read in one go.
void Interpret(const uint8_t* bytes, int n) {
  LocalAnsiState& ansi = LocalAnsi;
  Text& pending = ansi.PendingSequence;
  ParameterReading p{ansi.Parameters.Number, ansi.Parameters.Count, ansi.Parameters.Current, 0};
  AnsiState state = ansi.State;
  int opened = -1;  // where the open sequence's ESC stands in bytes; -1: in pending, or none
  for (int i = 0; i < n; ++i) {
    uint8_t c = bytes[i];
    AnsiStep step = kSteps.step[static_cast<int>(state)][c];
    state = step.next;
    if (step.action == A::kShow) {
      if (IsGlyph(c)) {
        int run = GlyphRunLength(bytes + i, n - i);
        LocalScreen::ShowRun(bytes + i, run);
        i += run - 1;
      } else {
        LocalScreen::Show(c);
      }
    } else if (step.action == A::kOpen) {
      opened = Begin(p, i);
      // The usual sequence, ESC "[", parameters and a final, standing whole
      // in these bytes: each byte is looked up in the state it is known to
      // meet rather than in the one the lookup before it gave.
      if (i + 2 < n && Takes(S::kEscape, bytes[i + 1], A::kCollect, S::kBracket) &&
          Takes(S::kBracket, bytes[i + 2], A::kDigit, S::kParameters)) {
        AddDigit(p, bytes[i + 2]);
        i = SweepParameters(p, bytes, i + 2, n, S::kParameters);
        state = S::kParameters;
        const AnsiStep* in_parameters = kSteps.step[static_cast<int>(S::kParameters)];
        if (i + 1 < n && in_parameters[bytes[i + 1]].action == A::kPerform) {
          uint8_t final = bytes[++i];
          state = in_parameters[final].next;
          EndParameter(p);
          LocalScreen::Perform(kFinalCommands.with_parameters[final], p.number, p.count);
          opened = -1;
        }
      }
    } else if (step.action == A::kPerform || step.action == A::kPerformShort) {
      AnsiCommand command;
      if (step.action == A::kPerform) {
        EndParameter(p);
        command = kFinalCommands.with_parameters[c];
      } else {
        p.count = 0;
        command = kFinalCommands.alone[c];
      }
      LocalScreen::Perform(command, p.number, p.count);
      pending.Assign(nullptr, 0);
      opened = -1;
    } else if (step.action == A::kDigit || step.action == A::kSeparator) {
      if (opened >= 0) {
        if (i < p.kept_end) ReadParameter(p, step.action, c);
        i = SweepParameters(p, bytes, i, n, state);
      } else if (pending.size() < Text::kMax) {
        pending.Push(c);
        ReadParameter(p, step.action, c);
      }
    } else if (step.action == A::kCollect) {
      if (opened < 0) pending.Push(c);
    } else {
      switch (step.action) {
        case A::kIgnore:
          break;
        case A::kRubOut:
          LocalScreen::RubOut();
          break;
        case A::kTab:
          LocalScreen::Tab();
          break;
        case A::kClearWindow:
          LocalScreen::ClearWindow();
          break;
        case A::kShowEscape:  // the first ESC shown; the second opens
          LocalScreen::Show(kEsc);
          opened = Begin(p, i);
          break;
        case A::kShowEscapeAndIt:
          LocalScreen::Show(kEsc);
          LocalScreen::Show(c);
          pending.Assign(nullptr, 0);
          opened = -1;
          break;
        default:
          break;  // taken above
      }
    }
  }
  if (opened >= 0)
    pending.Assign(reinterpret_cast<const char*>(bytes + opened), static_cast<size_t>(n - opened));
  ansi.State = state;
  ansi.Parameters.Count = p.count;
  ansi.Parameters.Current = p.current;
}

}  // namespace

// One step of the interpreter.
void LocalPutChar(uint8_t c) { Interpret(&c, 1); }

// Every character of the text through the interpreter, in order.
void LocalWrite(const Text& text) { Interpret(reinterpret_cast<const uint8_t*>(text.c_str()), text.size()); }

// The bytes in order, as one by one.
void LocalWriteBytes(const uint8_t* bytes, int n) { Interpret(bytes, n); }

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
