// The instructions reader: the casino's help, kept as plain text pages
// beside the program (INSL.TXT first, then INS1.TXT, INS2.TXT ...), read 20
// lines at a time over a prepared backdrop.
#include "games/games.h"

#include "casino/opening.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/showfile.h"
#include "door/session.h"
#include "door/textfile.h"
#include "games/round.h"
#include "platform/dos.h"
#include "table/dice.h"
#include "table/rip.h"

InstructionPageRecord InstructionPage;

namespace {

constexpr int kWindowRows = 20;
constexpr int kLastOffset = kPageLines - kWindowRows;  // 80: lines 81-100 shown

// Where the reader stands: which page and how far down it.
struct ReaderState {
  int16_t page = 0;  // 0 for INSL.TXT, n for INSn.TXT
  Text shown;        // the file name of the page shown
  int offset = 0;    // page lines above the window: 0, 20, 40, 60 or 80
};

// The page's lines offset+1 to offset+20 in the window rows 1 to 20.
void DrawWindow(int offset) {
  DoorSetColor(7, 0);
  if (RipOn) DoorWriteLn("!|e");
  if (!RipOn && !DoorSession.AnsiOn) return;  // plain terminals see nothing
  for (int16_t i = 1; i <= kWindowRows; ++i) {
    const Text& line = InstructionPage.Lines[i + offset];
    if (RipOn) {
      DoorSetColor(15, 0);
      DoorWriteLn("!|g" + MegaNum(1, 2) + MegaNum(i, 2));
      DoorWriteLn(line);
    } else {
      DoorSetColor(15, 0);
      DoorGotoXY(1, i);
      DoorWriteLn("\x1B[K");
      DoorGotoXY(1, i);
      DoorWriteLn(line);
    }
  }
}

// Moves to the page of the given number and file name, at its top.
void GoToPage(ReaderState& state, int16_t page, const Text& name) {
  state.page = page;
  state.shown = name;
  state.offset = 0;
  LoadInstructionPage(state.shown);
}

}  // namespace

// True when the file opens; any failure is consumed and gives false.
bool PageFileExists(const Text& name) { return DosFileCanOpen(name, kDosRead); }

// Reads 100 lines of at most 80 characters (a longer line's rest is
// skipped; lines past the end of the file stay empty). A file that cannot
// be opened or read ends the program with the run-time I/O error.
void LoadInstructionPage(const Text& name) {
  TextReader reader;
  int error = TextOpen(reader, name);
  if (error != kDosOk) DosRunError(error);
  for (int i = 1; i <= kPageLines; ++i) InstructionPage.Lines[i] = TextReadLine(reader).Left(kPageLineLength);
  error = TextClose(reader);
  if (error != kDosOk) DosRunError(error);
}

// "INS", then "L" for the first page or the page number, then ".TXT".
Text InstructionPageName(int16_t number) {
  Text name = "INS";
  name += number == 0 ? Text("L") : IntToText(number);
  name += ".TXT";
  return name;
}

// The reader: the backdrop once, then the window redrawn after every key
// but "Q". Space or "." scrolls down 20 lines, "N" and "P" change pages.
void ReadInstructions() {
  if (RipOn)
    DoorWriteLn("!|*");
  else
    DoorClearScreen();
  ReaderState state;
  state.shown = InstructionPageName(0);
  DoorShowFile(RipOn ? "MINS.RIP" : "MINS.ANS", false);
  LoadInstructionPage(state.shown);
  for (;;) {
    DrawWindow(state.offset);
    uint8_t key = WaitForKeyIn(" .QNP");
    if (key == 'Q') break;
    if (key == ' ' || key == '.') {
      if (state.offset < kLastOffset) state.offset += kWindowRows;
    } else if (key == 'N') {
      Text candidate = InstructionPageName(static_cast<int16_t>(state.page + 1));
      if (PageFileExists(candidate)) GoToPage(state, static_cast<int16_t>(state.page + 1), candidate);
    } else if (key == 'P') {
      if (state.page > 1) {
        Text candidate = InstructionPageName(static_cast<int16_t>(state.page - 1));
        if (PageFileExists(candidate)) GoToPage(state, static_cast<int16_t>(state.page - 1), candidate);
      } else {
        GoToPage(state, 0, InstructionPageName(0));
      }
    }
  }
}
