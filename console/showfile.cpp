// Paged display of a prepared file, line by line through the door console.
#include "console/showfile.h"

#include <cstring>

#include "console/keys.h"
#include "console/output.h"
#include "platform/dos.h"

namespace {

constexpr int kLinesPerPage = 24;
constexpr int kCarriageReturn = 13;
constexpr int kLineFeed = 10;
constexpr int kEndOfFile = 26;  // Ctrl-Z: nothing after it is read
constexpr char kPausePrompt[] = "<S>top, <N>onstop, <ENTER> to continue";
constexpr int kPausePromptLength = sizeof kPausePrompt - 1;

// A display file being read in blocks (of a size that takes most screens
// in one or two reads: each read is a call into the host). A read error is
// kept until the reader needs a byte past those it got, as byte-by-byte
// reading meets it.
struct DisplayFileReader {
  DosFile file;
  uint8_t block[32768];
  int at = 0;         // next byte of block to take
  int filled = 0;     // bytes in block
  bool ended = false;  // end of file or Ctrl-Z reached: nothing more to read
  int error = kDosOk;  // the read error met after the bytes in block
};

// Makes at least one byte available after at; false at the end of the file
// (or at Ctrl-Z). A read error ends the program with the run-time error
// report.
bool ReaderFill(DisplayFileReader& reader) {
  if (reader.at < reader.filled) return true;
  if (reader.ended) return false;
  if (reader.error != kDosOk) {
    DosClose(reader.file);
    DosRunError(reader.error);
  }
  int got = 0;
  reader.error = DosRead(reader.file, reader.block, sizeof reader.block, &got);
  reader.at = 0;
  reader.filled = got;
  // Ctrl-Z is the end: nothing after it is read.
  if (const void* eof = std::memchr(reader.block, kEndOfFile, static_cast<size_t>(got))) {
    reader.filled = static_cast<int>(static_cast<const uint8_t*>(eof) - reader.block);
    reader.ended = true;
    reader.error = kDosOk;
  } else if (got == 0 && reader.error == kDosOk) {
    reader.ended = true;
  }
  return ReaderFill(reader);
}

// One line: up to a carriage return (a line feed right after it is
// skipped), the end of the file or Ctrl-Z; 255 characters are kept, the
// rest of a longer line is skipped. Sets more when a byte follows the line.
Text ReadDisplayLine(DisplayFileReader& reader, bool& more) {
  Text line;
  more = false;
  while (ReaderFill(reader)) {
    const uint8_t* from = reader.block + reader.at;
    int available = reader.filled - reader.at;
    const void* cr = std::memchr(from, kCarriageReturn, static_cast<size_t>(available));
    int length = cr ? static_cast<int>(static_cast<const uint8_t*>(cr) - from) : available;
    line.Append(reinterpret_cast<const char*>(from), static_cast<size_t>(length));
    reader.at += length;
    if (!cr) continue;
    ++reader.at;  // the carriage return
    if (ReaderFill(reader) && reader.block[reader.at] == kLineFeed) ++reader.at;
    more = ReaderFill(reader);
    return line;
  }
  return line;
}

// The pause prompt after a page. Returns false when the caller chose to
// stop; sets nonstop when the caller chose to go on without pauses.
bool PauseAfterPage(bool& nonstop) {
  int16_t foreground = DoorForeColor();
  int16_t background = DoorBackColor();
  DoorSetColor(15, 0);
  DoorWrite(kPausePrompt);
  DoorSetColor(foreground, background);
  for (;;) {
    uint8_t key = DoorReadKey();
    if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 'a' + 'A');
    if (key == 'S') return false;
    if (key == 'N') {
      nonstop = true;
      break;
    }
    if (key == kCarriageReturn) break;
  }
  for (int i = 0; i < kPausePromptLength; ++i) DoorWrite("\b \b");
  return true;
}

}  // namespace

// Sends the file line by line; a file that cannot be opened is skipped.
void DoorShowFile(const Text& file_name, bool pause) {
  DisplayFileReader reader;
  if (DosOpen(reader.file, file_name, kDosRead) != kDosOk) return;
  int16_t lines = 0;
  bool nonstop = false;
  for (;;) {
    bool more = false;
    DoorWriteLn(ReadDisplayLine(reader, more));
    ++lines;
    if (pause && lines >= kLinesPerPage && !nonstop) {
      lines = 0;
      if (!PauseAfterPage(nonstop)) break;
    }
    if (!more) break;
  }
  DosClose(reader.file);
}
