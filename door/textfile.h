// The line and number reader shared by every line-oriented file the door
// reads (the configuration file and the text drop files). A line ends at a
// CR (a line feed straight after it belongs to it) or at a lone line feed,
// as boards on Linux write them; Ctrl-Z ends the file; a line keeps at most
// 255 characters. A malformed number is only noted: the reader checks the
// error flag once the whole file is read.
#pragma once

#include <cstdint>

#include "platform/dos.h"
#include "platform/text.h"

// One open text file with its read position and error flag.
struct TextReader {
  DosFile file;
  int pending = -1;     // a byte read ahead and not yet consumed, or -1
  bool at_end = false;  // end of file or Ctrl-Z seen
  int error = kDosOk;   // first error met since the file was opened
  int line_ends = 0;    // line ends consumed so far
  bool in_line = false; // characters of a line consumed after the last line end
  int previous = -1;    // the byte consumed last
};

// Opens name for reading; returns kDosOk or the error number.
int TextOpen(TextReader& reader, const Text& name);
// Reads the rest of the current line as text (at most 255 characters, the
// rest of the line skipped) and moves past its line end. At the end of the
// file the text is empty.
Text TextReadLine(TextReader& reader);
// Reads and throws away the rest of the current line with its line end.
void TextSkipLine(TextReader& reader);
// Skips blanks and control characters (line ends included), reads the next
// run of characters above 32 (the first 32 of them count) as a number and
// skips the rest of its line.
// The end of the file before any such character gives 0 and no error; a run
// that is not a number gives 0 and sets the error flag. A number beyond 32
// bits is held at the end of their range, never wrapped round: digits past
// the range clamp (4294967296 is 2147483647).
// A decimal fraction after the whole part (the ".00" of "3600.00") is
// dropped. When zero_word is given, a run equal to it reads as 0 without
// an error (a board's word for "no speed, a local caller").
int32_t TextReadNumber(TextReader& reader, const char* zero_word = nullptr);
// True when nothing but the end of the file follows the read position (a
// line there would read as missing).
bool TextAtEnd(TextReader& reader);
// The lines consumed so far, a last line without its line end included:
// once TextAtEnd, the number of lines the file holds.
int TextLinesRead(const TextReader& reader);
// Closes the file; returns the first error met while it was open (a bad
// number, a read failure) or the close's own.
int TextClose(TextReader& reader);

// A text converted to a number as a whole, after blanks in front: sign,
// decimal digits or "$" and hexadecimal digits, nothing else; held within
// 32 bits as TextReadNumber holds it. *ok tells whether it was one; the
// value is 0 when not.
int32_t TextToNumber(const Text& text, bool* ok);
// Like TextToNumber, but a decimal fraction after the whole part (such as
// the ".00" of "3600.00") is accepted and dropped.
int32_t TextToNumberWhole(const Text& text, bool* ok);
