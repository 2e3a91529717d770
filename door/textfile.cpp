// The line and number reader of the door's text files.
#include "door/textfile.h"

#include <cstdint>

namespace {

constexpr int kCtrlZ = 26;
constexpr int kCr = 13;
constexpr int kLf = 10;
// Only this many characters of a number's run count.
constexpr int kNumberWidth = 32;

// The next byte without consuming it, or -1 at the end of the file (a
// Ctrl-Z is the end too, and stays the end).
int Peek(TextReader& reader) {
  if (reader.pending >= 0) return reader.pending;
  if (reader.at_end) return -1;
  int error = kDosOk;
  int c = DosGetByte(reader.file, &error);
  if (error != kDosOk && reader.error == kDosOk) reader.error = error;
  if (c < 0 || c == kCtrlZ) {
    reader.at_end = true;
    return -1;
  }
  reader.pending = c;
  return c;
}

// Consumes the byte Peek showed, counting the lines it ends: a CR, a line
// feed after a CR belonging to it, or a lone line feed.
void Take(TextReader& reader) {
  int c = reader.pending;
  reader.pending = -1;
  if (c == kCr || (c == kLf && reader.previous != kCr)) {
    ++reader.line_ends;
    reader.in_line = false;
  } else if (c != kLf) {
    reader.in_line = true;
  }
  reader.previous = c;
}

// Moves past a line end standing at the read position: CR with the line
// feed straight after it, or a lone line feed.
void TakeLineEnd(TextReader& reader) {
  int c = Peek(reader);
  if (c == kCr) {
    Take(reader);
    if (Peek(reader) == kLf) Take(reader);
  } else if (c == kLf) {
    Take(reader);
  }
}

// The value of a hexadecimal digit, or -1.
int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Converts text from position pos to its end: sign, then decimal digits or
// "$" and hex digits; with allow_fraction a "." and decimal digits may
// follow decimal digits. A number beyond the 32 bits is held at their end
// (a board's 4294967295 for "no limit" is the most there is, never -1).
int32_t ParseNumber(const Text& text, int pos, bool allow_fraction, bool* ok) {
  *ok = false;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // The magnitude, held just past the largest one that fits.
  constexpr uint64_t kBeyond = uint64_t{INT32_MAX} + 2;
  uint64_t value = 0;
  int digits = 0;
  auto add = [&](unsigned base, int digit) {
    value = value * base + static_cast<unsigned>(digit);
    if (value > kBeyond) value = kBeyond;
  };
  if (pos < text.size() && text[pos] == '$') {
    for (++pos; pos < text.size(); ++pos, ++digits) {
      int d = HexDigit(text[pos]);
      if (d < 0) return 0;
      add(16, d);
    }
  } else {
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++digits) add(10, text[pos] - '0');
    if (allow_fraction && digits > 0 && pos < text.size() && text[pos] == '.') {
      for (++pos; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
      }
    }
    if (pos != text.size()) return 0;
  }
  if (digits == 0) return 0;
  *ok = true;
  if (negative) return value > uint64_t{INT32_MAX} ? INT32_MIN : -static_cast<int32_t>(value);
  return value > uint64_t{INT32_MAX} ? INT32_MAX : static_cast<int32_t>(value);
}

// Position of the first character that is not a blank.
int SkipLeadingBlanks(const Text& text) {
  int pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  return pos;
}

}  // namespace

// A fresh reader on the named file.
int TextOpen(TextReader& reader, const Text& name) {
  reader.pending = -1;
  reader.at_end = false;
  reader.error = kDosOk;
  reader.line_ends = 0;
  reader.in_line = false;
  reader.previous = -1;
  return DosOpen(reader.file, name, kDosRead);
}

// Up to the line end, at most 255 characters kept.
Text TextReadLine(TextReader& reader) {
  Text line;
  for (int c = Peek(reader); c >= 0 && c != kCr && c != kLf; c = Peek(reader)) {
    Take(reader);
    if (line.size() < Text::kMax) line.Push(static_cast<uint8_t>(c));
  }
  TakeLineEnd(reader);
  return line;
}

// Past the next line end.
void TextSkipLine(TextReader& reader) {
  for (int c = Peek(reader); c >= 0 && c != kCr && c != kLf; c = Peek(reader)) Take(reader);
  TakeLineEnd(reader);
}

// The next run of non-blank characters as a number; its line is skipped.
int32_t TextReadNumber(TextReader& reader, const char* zero_word) {
  int c = Peek(reader);
  while (c >= 0 && c <= ' ') {
    Take(reader);
    c = Peek(reader);
  }
  if (c < 0) return 0;
  Text run;
  while (c > ' ') {
    if (run.size() < kNumberWidth) run.Push(static_cast<uint8_t>(c));
    Take(reader);
    c = Peek(reader);
  }
  TextSkipLine(reader);
  if (zero_word && run == zero_word) return 0;
  bool ok = false;
  int32_t value = ParseNumber(run, 0, true, &ok);
  if (!ok && reader.error == kDosOk) reader.error = kDosInvalidNumericFormat;
  return value;
}

// The end of the file, or a Ctrl-Z, is next.
bool TextAtEnd(TextReader& reader) { return Peek(reader) < 0; }

int TextLinesRead(const TextReader& reader) { return reader.line_ends + (reader.in_line ? 1 : 0); }

// Closes, giving the first error met while reading.
int TextClose(TextReader& reader) {
  int close_error = DosClose(reader.file);
  reader.pending = -1;
  reader.at_end = true;
  return reader.error != kDosOk ? reader.error : close_error;
}

// Whole text as a number, blanks in front allowed.
int32_t TextToNumber(const Text& text, bool* ok) {
  return ParseNumber(text, SkipLeadingBlanks(text), false, ok);
}

// The same, a decimal fraction dropped.
int32_t TextToNumberWhole(const Text& text, bool* ok) {
  return ParseNumber(text, SkipLeadingBlanks(text), true, ok);
}
