// Sysop chat (F10). The split layout gives the sysop rows 1-10 and the
// caller rows 12-21 of both screens, each in its own colour, with a divider
// on row 11; the line layout, for terminals without ANSI, runs both
// parties' text together. Both wrap long lines at a word and end with the
// screen as it was before, repainted at both ends from a copy of the local
// screen's cells.
#include "console/chat.h"

#include <cstring>

#include "console/keys.h"
#include "console/output.h"
#include "console/probe.h"
#include "console/serial.h"
#include "door/log.h"
#include "door/session.h"
#include "door/status.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/idle.h"
#include "platform/keyboard.h"

uint8_t ChatScreen[kVideoBytes];
uint8_t ChatLines[kChatLinesBytes];

namespace {

constexpr uint8_t kNul = 0;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kFormFeed = 12;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kBlank = 32;
constexpr uint8_t kDelete = 127;
constexpr uint8_t kDoubleBar = 205;  // code page 437 "═"

constexpr int32_t kSecondsPerDay = 86400;
constexpr int kDividerRow = 11;
constexpr int kTitleColumn = 33;
constexpr int kLastRepaintRow = 23;
constexpr int kLastColumnOfLastRow = 78;  // column 80 of row 23 would scroll

// Colours, all on black.
constexpr int16_t kSysopColour = 15;
constexpr int16_t kCallerColour = 11;
constexpr int16_t kDividerColour = 14;
constexpr int16_t kTitleColour = 10;

// One half of the split layout: its rows, the four rows kept when it is
// full, the row typing resumes in after that, and its colour.
struct ChatHalfLayout {
  int top;
  int bottom;
  int keep_from;
  int resume_row;
  int16_t colour;
};

constexpr ChatHalfLayout kSysopHalf = {1, 10, 7, 5, kSysopColour};
constexpr ChatHalfLayout kCallerHalf = {12, 21, 18, 16, kCallerColour};

// The half a party types in.
const ChatHalfLayout& HalfOf(ChatParty party) {
  return party == kCallerParty ? kCallerHalf : kSysopHalf;
}

// Where a party types next in the split layout (column 1-80).
struct ChatCursor {
  int column = 1;
  int row = 1;
};

// The split layout's state: both cursors, whose colour and cursor are in
// force at both ends, and whether the caller's last byte was a carriage
// return (so that the second half of a CR LF or CR NUL line end is dropped).
struct SplitChatState {
  ChatCursor sysop;
  ChatCursor caller;
  ChatParty in_force = kNoParty;
  bool caller_after_return = false;
};

// What the chat put aside at its start to put back at its end.
struct ChatReturnPoint {
  int column = 1;
  int row = 1;
  int16_t foreground = 7;
  int16_t background = 0;
};

// Byte offset of an absolute cell in video memory.
int CellOffset(int column, int row) { return (row - 1) * kScreenColumns * 2 + (column - 1) * 2; }

// True when the rectangle lies on the screen.
bool RectOnScreen(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= kScreenColumns && bottom <= kScreenRows && left <= right &&
         top <= bottom;
}

// "\b \b" the given number of times: the cursor goes that many columns left
// at both ends, blanking the cells it passes.
void EraseBack(int count) {
  for (int i = 0; i < count; ++i) DoorWrite("\b \b");
}

// The characters of the first cells of a buffer row, as text.
Text CellCharacters(const uint8_t* cells, int count) {
  Text text;
  for (int i = 0; i < count; ++i) text.Push(cells[i * 2]);
  return text;
}

// Seconds since the reference time of day, across midnight.
int32_t SecondsSince(int32_t reference) {
  int32_t now = ClockSecondsOfDay();
  if (now < reference) now += kSecondsPerDay;
  return now - reference;
}

// The party's cursor in the split layout.
ChatCursor& CursorOf(SplitChatState& chat, ChatParty party) {
  return party == kCallerParty ? chat.caller : chat.sysop;
}

// Split layout: the party's cursor moves to the start of its next row; a
// full half first keeps its last four rows at its top.
void SplitNewLine(SplitChatState& chat, ChatParty party) {
  ChatCursor& cursor = CursorOf(chat, party);
  const ChatHalfLayout& half = HalfOf(party);
  ++cursor.row;
  cursor.column = 1;
  if (cursor.row > half.bottom) {
    ChatScrollHalf(party);
    cursor.row = half.resume_row;
  }
  DoorGotoXY(cursor.column, cursor.row);
}

// Split layout: a character typed with the cursor in column 80 moves the
// row's last word, with the character, to the party's next row.
void SplitWrap(SplitChatState& chat, ChatParty party, uint8_t typed) {
  ChatCursor& cursor = CursorOf(chat, party);
  SaveScreenRect(1, cursor.row, kScreenColumns, cursor.row, ChatLines);
  Text carried = ChatWordWrap(CellCharacters(ChatLines, kScreenColumns - 1), typed);
  SplitNewLine(chat, party);
  DoorWrite(carried);
  cursor.column = carried.size() + 1;
}

// The split layout's start: both screens cleared, the divider with its
// title on row 11, the cursor at the sysop's first row in white.
void SplitStart() {
  DoorWrite("\f");
  // A form feed clears a BBS terminal's screen; a VT-style terminal takes it
  // for a line feed and needs the erase sequence as well.
  DoorWrite("\x1B[2J");
  DoorGotoXY(1, kDividerRow);
  DoorSetColor(kDividerColour, 0);
  DoorWrite(Text::Repeat(kDoubleBar, kScreenColumns));
  DoorGotoXY(kTitleColumn, kDividerRow);
  DoorWrite("[");
  DoorSetColor(kTitleColour, 0);
  DoorWrite(" Chat Mode ");
  DoorSetColor(kDividerColour, 0);
  DoorWrite("]");
  DoorGotoXY(1, 1);
  DoorSetColor(kSysopColour, 0);
}

// One key of the split layout for a party; true when it is the sysop's ESC
// that ends the chat.
bool SplitKey(SplitChatState& chat, ChatParty party, uint8_t key) {
  if (key == kFormFeed) return false;
  if (party == kSysopParty && key == kNul) return false;
  if (party == kCallerParty) {
    // A telnet line end is CR LF or CR NUL: the second half is no key. A
    // NUL shows nothing at either end, so it takes no column either.
    bool after_return = chat.caller_after_return;
    chat.caller_after_return = key == kCarriageReturn;
    if (key == kNul) return false;
    if (key == kLineFeed) {
      if (after_return) return false;
      key = kCarriageReturn;
    }
  }
  ChatCursor& cursor = CursorOf(chat, party);
  if (party != chat.in_force) {
    chat.in_force = party;
    DoorSetColor(HalfOf(party).colour, 0);
    DoorGotoXY(cursor.column, cursor.row);
  }
  if (party == kSysopParty && key == kEsc) return true;
  if (key == kCarriageReturn || (key == kBlank && cursor.column == kScreenColumns - 1)) {
    SplitNewLine(chat, party);
    return false;
  }
  // DEL is the backspace of most of today's terminals; shown as a character
  // it would erase locally while the column count went on.
  if (key == kBackspace || key == kDelete) {
    if (cursor.column > 1) {
      DoorWrite("\b \b");
      --cursor.column;
    }
    return false;
  }
  if (cursor.column == kScreenColumns) {
    SplitWrap(chat, party, key);
    return false;
  }
  DoorWrite(Text::Char(key));
  ++cursor.column;
  return false;
}

// The split layout until the sysop's ESC. The sysop's keys come first; a
// caller's byte is taken only in a remote visit.
void SplitChat() {
  SplitChatState chat;
  chat.sysop.row = kSysopHalf.top;
  chat.caller.row = kCallerHalf.top;
  SplitStart();
  bool remote = DoorSession.BaudRate != 0;
  for (;;) {
    ChatParty party;
    if (KeyPressed()) {
      party = kSysopParty;
    } else if (remote && ComCharWaiting()) {
      party = kCallerParty;
    } else {
      IdleWait();
      continue;
    }
    if (SplitKey(chat, party, DoorReadKey())) return;
  }
}

// The line layout's new line for a carriage return: an empty line between.
void LineReturn() {
  DoorWriteLn("");
  DoorWriteLn("");
}

// The line layout until the sysop's ESC: no colours, no cursor moves; the
// carrier and the status line's minute are watched here.
void LineChat() {
  bool remote = DoorSession.BaudRate != 0;
  int32_t reference = ClockSecondsOfDay();
  bool caller_after_return = false;
  DoorWriteLn("");
  DoorWriteLn("Chat mode entered..........");
  DoorWriteLn("");
  for (;;) {
    if (remote && !ComCarrier()) {
      DoorLogSetEnding("carrier lost");
      DosHalt(0);
    }
    if (SecondsSince(reference) > 60) {
      DrawStatusLine(false);
      reference = ClockSecondsOfDay();
    }
    // The door sleeps only when neither party has a key waiting, so that
    // typing echoes at once and pasted text comes through whole.
    bool took_key = false;
    if (KeyPressed()) {
      took_key = true;
      uint8_t key = ReadLocalKey();
      if (key == kEsc) return;
      if (key == kCarriageReturn) {
        LineReturn();
      } else if (key == kBlank || key == kBackspace) {
        DoorWrite(Text::Char(key));
      } else if (key != 0) {
        ChatLineWrap(key);
      }
    }
    if (remote && ComCharWaiting()) {
      took_key = true;
      uint8_t byte = ComReadChar();
      bool after_return = caller_after_return;
      caller_after_return = byte == kCarriageReturn;
      if (byte == kCarriageReturn) {
        LineReturn();
      } else if (after_return && (byte == kLineFeed || byte == kNul)) {
        // the second half of a telnet line end
      } else if (byte == kBlank || byte == kBackspace) {
        DoorWrite(Text::Char(byte));
      } else {
        ChatLineWrap(byte);
      }
    }
    if (!took_key) IdleWait();
  }
}

// Ends the chat: both screens as before the chat, the cursor and colours
// where they were.
void EndChat(const ChatReturnPoint& back, bool line_layout) {
  InChat = false;
  if (line_layout) {
    DoorWriteLn("");
    DoorWriteLn("Chat mode ended..........");
    ClockDelay(1000);
  }
  DoorSetColor(back.foreground, back.background);
  DoorClearScreen();
  RepaintSavedScreen(ChatScreen);
  DoorSetColor(back.foreground, back.background);
  DoorWrite(" \b");
  DoorGotoXY(back.column, back.row);
}

}  // namespace

// The chat, from F10 to the sysop's ESC.
void SysopChat() {
  InChat = true;
  ChatReturnPoint back;
  back.column = VideoWhereX();
  back.row = VideoWhereY();
  back.foreground = DoorForeColor();
  back.background = DoorBackColor();
  SaveScreenRect(1, 1, kScreenColumns, kScreenRows, ChatScreen);
  bool ansi_was_on = DoorSession.AnsiOn;
  if (ansi_was_on || ProbeAnsiTerminal()) {
    // A terminal that answered the probe speaks ANSI even when the caller
    // chose plain text: the split layout, and its restore, run with ANSI on.
    DoorSession.AnsiOn = true;
    SplitChat();
    EndChat(back, false);
    DoorSession.AnsiOn = ansi_was_on;
  } else {
    LineChat();
    EndChat(back, true);
  }
}

// Screen cells to the buffer, row by row.
void SaveScreenRect(int left, int top, int right, int bottom, uint8_t* buffer) {
  if (!RectOnScreen(left, top, right, bottom)) return;
  int width = (right - left + 1) * 2;
  for (int row = top; row <= bottom; ++row, buffer += width)
    std::memcpy(buffer, &VideoMemory[CellOffset(left, row)], static_cast<size_t>(width));
}

// Buffer cells back to the screen, row by row.
void RestoreScreenRect(int left, int top, int right, int bottom, const uint8_t* buffer) {
  if (!RectOnScreen(left, top, right, bottom)) return;
  int width = (right - left + 1) * 2;
  for (int row = top; row <= bottom; ++row, buffer += width)
    std::memcpy(&VideoMemory[CellOffset(left, row)], buffer, static_cast<size_t>(width));
}

// Rows 1-23 of the saved screen to both ends, from the top left, relying on
// the wrap at column 80. The cursor is sent home first: a clear leaves it
// there on a BBS terminal but not on a VT-style one (nothing is sent
// without ANSI, where the form feed of the clear has to do). A colour
// sequence goes out, under ANSI, whenever a cell's attribute differs from
// the last one sent; attribute 0 counts as sent at the start. Characters
// between colour changes go out together; the bytes are the same as one
// write a cell.
void RepaintSavedScreen(const uint8_t* saved_screen) {
  DoorGotoXY(1, 1);
  uint8_t last_sent = 0;
  Text run;
  for (int row = 1; row <= kLastRepaintRow; ++row) {
    int last_column = row == kLastRepaintRow ? kLastColumnOfLastRow : kScreenColumns;
    for (int column = 1; column <= last_column; ++column) {
      const uint8_t* cell = &saved_screen[CellOffset(column, row)];
      if (DoorSession.AnsiOn && cell[1] != last_sent) {
        if (!run.empty()) DoorWrite(run);
        run = Text();
        last_sent = cell[1];
        DoorWrite(AnsiColorSequence(last_sent));
      }
      run.Push(cell[0]);
      if (run.size() == Text::kMax) {
        DoorWrite(run);
        run = Text();
      }
    }
  }
  if (!run.empty()) DoorWrite(run);
}

// The last four rows of the party's half move to its top, in its colour.
void ChatScrollHalf(ChatParty party) {
  const ChatHalfLayout& half = HalfOf(party);
  SaveScreenRect(1, half.keep_from, kScreenColumns, half.keep_from + 3, ChatLines);
  DoorGotoXY(1, half.top);
  for (int i = 0; i < half.bottom - half.top + 1; ++i) DoorWriteLn("\x1B[K");
  DoorGotoXY(1, half.top);
  DoorSetColor(half.colour, 0);
  for (int i = 0; i < 4 * kScreenColumns; ++i) DoorWrite(Text::Char(ChatLines[i * 2]));
}

// The word after the line's last blank, erased at both ends and carried on
// with the character just typed.
Text ChatWordWrap(const Text& line_text, uint8_t typed) {
  if (typed == kBlank) return Text();
  int last_blank = 0;  // 1-based position in the line; 0 when none
  for (int i = line_text.size(); i >= 1; --i) {
    if (line_text[i - 1] == kBlank) {
      last_blank = i;
      break;
    }
  }
  if (last_blank == 0) {
    DoorWriteLn("");
    return Text::Char(typed);
  }
  // The cursor stands just past the line: going back to the blank erases
  // the blank and the word.
  EraseBack(line_text.size() + 1 - last_blank);
  Text carried = line_text.Mid(last_blank);
  carried.Push(typed);
  return carried;
}

// Writes the character; in column 80 the row's last word (after a blank in
// columns 2-79) first goes to a new line, read back from the local screen.
void ChatLineWrap(uint8_t typed) {
  if (VideoWhereX() != kScreenColumns) {
    DoorWrite(Text::Char(typed));
    return;
  }
  SaveScreenRect(1, VideoCursorRow(), kScreenColumns, VideoCursorRow(), ChatLines);
  int blank = 0;
  for (int column = kScreenColumns - 1; column >= 2; --column) {
    if (ChatLines[(column - 1) * 2] == kBlank) {
      blank = column;
      break;
    }
  }
  if (blank == 0) {
    DoorWrite(Text::Char(typed));
    return;
  }
  int word_length = kScreenColumns - 1 - blank;
  EraseBack(word_length);
  // With the blank in column 79 there is no word to move; a blank written
  // in column 80 would wrap the local screen alone and put the two screens
  // a row apart.
  DoorWriteLn(word_length > 0 ? " " : "");
  DoorWrite(CellCharacters(&ChatLines[blank * 2], word_length));
  DoorWrite(Text::Char(typed));
}
