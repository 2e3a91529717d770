// The PC's colour text screen: 80 x 25 cells of (character, attribute) in
// one 4000-byte array laid out as video memory (cell (row, column) at byte
// (row-1)*160 + (column-1)*2), with a text window, cursor, current
// attribute, the BIOS cursor shape and the video mode. The door writes into
// this model only; a renderer mirrors it onto the sysop's terminal when
// there is one (platform/sysop_console.h).
#pragma once

#include <cstdint>

#include "platform/text.h"

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kVideoBytes = kScreenColumns * kScreenRows * 2;

// Video memory. Direct reads and writes are allowed (chat and shell copy
// cells); the renderer notices changes by comparing with what it last sent.
extern uint8_t VideoMemory[kVideoBytes];

// The text window, absolute 1-based columns and rows, inclusive. Setting it
// puts the cursor at its top left, as the BIOS-era runtimes did.
void VideoSetWindow(int left, int top, int right, int bottom);
void VideoGetWindow(int* left, int* top, int* right, int* bottom);

// Cursor position relative to the window (1,1 is its top left).
int VideoWhereX();
int VideoWhereY();
// Moves the cursor within the window; a target outside it is ignored.
void VideoGotoXY(int column, int row);

// The attribute new characters are written in (bits 0-3 foreground, 4-6
// background, 7 blink).
uint8_t VideoTextAttr();
void VideoSetTextAttr(uint8_t attribute);

// One character with the window's plain behaviour: a printable character
// (and any code but the four below) is put at the cursor as its code page
// 437 glyph and the cursor advances, wrapping at the window's right edge and
// scrolling the window up (new row blank in the current attribute) past its
// bottom; 13 carriage return to the window's first column; 10 line feed one
// row down, scrolling at the bottom; 8 backspace one column left unless at
// the first, erasing nothing; 7 a beep.
void VideoPutChar(uint8_t c);
// Each character of the text with VideoPutChar.
void VideoWriteText(const Text& text);
// n characters none of which is one of the four controls above (7, 8, 10,
// 13), each put at the cursor as VideoPutChar puts it.
void VideoPutGlyphs(const uint8_t* chars, int n);
// Fills the window with blanks in the current attribute, cursor to top left.
void VideoClearWindow();
// Fills from the cursor to the window's right edge in the current attribute.
void VideoClearEol();

// The BIOS cursor shape (start scan line in the high byte, end in the low;
// 0x2000 hides the cursor). A fresh screen reports 0x0607.
uint16_t VideoGetCursorShape();
void VideoSetCursorShape(uint16_t shape);
// The BIOS video mode: 3 (colour text) here.
int VideoMode();

// Absolute cursor position on the screen (1-based), for the renderer and
// for code that saves the whole screen.
int VideoCursorColumn();
int VideoCursorRow();

// Sends what changed since the last flush to the sysop's terminal (no-op
// without one). The idle wait calls it; a program end calls it last.
void VideoFlush();
// How many rows of this screen the sysop's terminal shows: all 25 on a
// terminal of 80 x 25 or more (and when there is none, or it cannot tell
// its size); 24 on one of 24 rows, where the status line must make do
// with row 24 alone; 0 on one smaller than 80 x 24, which shows a note
// instead of the screen. Asked of the terminal afresh at each call.
int VideoShownRows();

// Tests: back to a blank screen, full window, attribute 7, cursor 1,1.
void VideoReset();
