// The instructions reader: the casino's help, kept as plain text pages
// beside the program (INSL.TXT first, then INS1.TXT, INS2.TXT ...), read 20
// lines at a time over a prepared backdrop.
#include "games/games.h"

#include <cstring>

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
  if (DoorSession.RipOn) DoorWriteLn("!|e");
  if (!DoorSession.RipOn && !DoorSession.AnsiOn) return;  // plain terminals see nothing
  for (int16_t i = 1; i <= kWindowRows; ++i) {
    const Text& line = InstructionPage.Lines[i + offset];
    if (DoorSession.RipOn) {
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

// The pages read in one visit of the reader, so that moving back and forth
// between pages reads no file again: each page's lines as loaded, and the
// number of a page found missing. A sysop's change to a page shows at the
// caller's next visit of the reader.
constexpr int kCachedPages = 8;

// Every field is set by PageCacheClear, which each visit of the reader
// calls before it looks at the cache, so the cache needs no start-up work
// (the program starts with it in untouched zero memory).
struct CachedPage {
  int16_t number;  // the page number held; -1 for a free slot
  uint8_t length[kPageLines + 1];
  char chars[kPageLines + 1][kPageLineLength];
};

struct PageCacheRecord {
  CachedPage pages[kCachedPages];
  int next;         // the slot taken when every slot holds a page
  int16_t missing;  // a page number whose file did not open
};

PageCacheRecord PageCache;

// Forgets every page: a new visit of the reader reads its pages again.
void PageCacheClear() {
  for (CachedPage& page : PageCache.pages) page.number = -1;
  PageCache.next = 0;
  PageCache.missing = -1;
}

// The slot holding the page, or null.
const CachedPage* PageCacheFind(int16_t number) {
  for (const CachedPage& page : PageCache.pages)
    if (page.number == number) return &page;
  return nullptr;
}

// Keeps the page just loaded into InstructionPage, in a free slot or in
// place of the oldest.
void PageCacheStore(int16_t number) {
  CachedPage* slot = nullptr;
  for (CachedPage& page : PageCache.pages)
    if (page.number < 0) {
      slot = &page;
      break;
    }
  if (!slot) {
    slot = &PageCache.pages[PageCache.next];
    PageCache.next = (PageCache.next + 1) % kCachedPages;
  }
  slot->number = number;
  for (int i = 1; i <= kPageLines; ++i) {
    const Text& line = InstructionPage.Lines[i];
    slot->length[i] = static_cast<uint8_t>(line.size());
    std::memcpy(slot->chars[i], line.c_str(), static_cast<size_t>(line.size()));
  }
}

// Whether page number's file can be opened: a page held is there, the page
// found missing is not; anything else is asked of the file system.
bool PageAvailable(int16_t number, const Text& name) {
  if (PageCacheFind(number)) return true;
  if (number == PageCache.missing) return false;
  if (PageFileExists(name)) return true;
  PageCache.missing = number;
  return false;
}

// Fills InstructionPage with page number: from the cache when it holds the
// page, otherwise from its file, which the cache then keeps.
void ShowPage(int16_t number, const Text& name) {
  if (const CachedPage* page = PageCacheFind(number)) {
    for (int i = 1; i <= kPageLines; ++i) InstructionPage.Lines[i].Assign(page->chars[i], page->length[i]);
    return;
  }
  LoadInstructionPage(name);
  PageCacheStore(number);
}

// Moves to the page of the given number and file name, at its top.
void GoToPage(ReaderState& state, int16_t page, const Text& name) {
  state.page = page;
  state.shown = name;
  state.offset = 0;
  ShowPage(page, state.shown);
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
// but "Q". Space or "." scrolls down 20 lines, "N" and "P" change pages;
// each page's file is read once in a visit of the reader.
void ReadInstructions() {
  if (DoorSession.RipOn)
    DoorWriteLn("!|*");
  else
    DoorClearScreen();
  ReaderState state;
  state.shown = InstructionPageName(0);
  DoorShowFile(DoorSession.RipOn ? "MINS.RIP" : "MINS.ANS", false);
  PageCacheClear();
  ShowPage(0, state.shown);
  for (;;) {
    DrawWindow(state.offset);
    uint8_t key = WaitForKeyIn(" .QNP");
    if (key == 'Q') break;
    if (key == ' ' || key == '.') {
      if (state.offset < kLastOffset) state.offset += kWindowRows;
    } else if (key == 'N') {
      Text candidate = InstructionPageName(static_cast<int16_t>(state.page + 1));
      if (PageAvailable(static_cast<int16_t>(state.page + 1), candidate))
        GoToPage(state, static_cast<int16_t>(state.page + 1), candidate);
    } else if (key == 'P') {
      if (state.page > 1) {
        Text candidate = InstructionPageName(static_cast<int16_t>(state.page - 1));
        if (PageAvailable(static_cast<int16_t>(state.page - 1), candidate))
          GoToPage(state, static_cast<int16_t>(state.page - 1), candidate);
      } else {
        GoToPage(state, 0, InstructionPageName(0));
      }
    }
  }
}
