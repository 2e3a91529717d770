// Paged display of a prepared file, line by line through the door console.
#include "console/showfile.h"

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

// A display file being read, with one byte of look-ahead.
struct DisplayFileReader {
  DosFile file;
  int next = -1;  // the byte after the last one taken; -1 at the end
};

// Takes the next byte into the look-ahead; Ctrl-Z counts as the end. A read
// error ends the program with the run-time error report.
void ReaderAdvance(DisplayFileReader& reader) {
  int error = kDosOk;
  int byte = DosGetByte(reader.file, &error);
  if (error != kDosOk) {
    DosClose(reader.file);
    DosRunError(error);
  }
  reader.next = byte == kEndOfFile ? -1 : byte;
}

// One line: up to a carriage return (a line feed right after it is
// skipped), the end of the file or Ctrl-Z; 255 characters are kept, the
// rest of a longer line is skipped.
Text ReadDisplayLine(DisplayFileReader& reader) {
  Text line;
  while (reader.next >= 0) {
    int c = reader.next;
    ReaderAdvance(reader);
    if (c == kCarriageReturn) {
      if (reader.next == kLineFeed) ReaderAdvance(reader);
      break;
    }
    line.Push(static_cast<uint8_t>(c));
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
  ReaderAdvance(reader);
  int16_t lines = 0;
  bool nonstop = false;
  for (;;) {
    DoorWriteLn(ReadDisplayLine(reader));
    ++lines;
    if (pause && lines >= kLinesPerPage && !nonstop) {
      lines = 0;
      if (!PauseAfterPage(nonstop)) break;
    }
    if (reader.next < 0) break;
  }
  DosClose(reader.file);
}
