// Sysop chat (F10): split-screen or line layout between sysop and caller,
// and the direct copy and repaint of local screen cells that the shell uses
// as well.
#pragma once

#include <cstdint>

#include "platform/text.h"
#include "platform/video.h"

// The two sides of a chat; kNoParty before either has typed.
enum ChatParty : uint8_t { kNoParty, kSysopParty, kCallerParty };

// The whole local screen as it was when the chat began.
extern uint8_t ChatScreen[kVideoBytes];
// Four rows of 80 cells, for scrolling a half and for reading back the row
// being wrapped.
constexpr int kChatLinesBytes = 4 * kScreenColumns * 2;
extern uint8_t ChatLines[kChatLinesBytes];

// Talks with the caller until the sysop presses ESC, then puts both screens
// back as they were. Called for F10 on the sysop's keyboard only.
void SysopChat();

// Copy (right-left+1) cells of each row top..bottom between screen memory
// and buffer (rows one after another, 2 bytes a cell); absolute positions,
// past the window, the cursor and the attribute. A rectangle that does not
// lie on the screen copies nothing.
void SaveScreenRect(int left, int top, int right, int bottom, uint8_t* buffer);
void RestoreScreenRect(int left, int top, int right, int bottom, const uint8_t* buffer);
// Re-sends rows 1-23 of a saved 80 x 25 screen to both ends from the top
// left (row 23 up to column 78, so that nothing scrolls), with colour
// sequences under ANSI.
void RepaintSavedScreen(const uint8_t* saved_screen);

// Split layout: the party's half shows its last four rows at its top, in
// the party's colour; typing goes on in the fifth row of the half.
void ChatScrollHalf(ChatParty party);
// Split layout, a character typed past column 79: erases the last word of
// the line text (columns 1-79) at both ends and gives the text to carry to
// the next row (that word and the character); a blank carries nothing, a
// line without a blank carries the character alone.
Text ChatWordWrap(const Text& line_text, uint8_t typed);
// Line layout: writes the character, first moving the last word of the
// local cursor's row to a new line when the cursor stands in column 80.
void ChatLineWrap(uint8_t typed);
