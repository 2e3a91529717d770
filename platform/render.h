// The renderer's hooks for the sysop console: what the console calls when it
// opens, gives the terminal away and closes. The renderer itself is
// VideoFlush (platform/video.h).
#pragma once

#include <cstdint>

// A fresh console: nothing queued, the whole screen to be painted on the
// next VideoFlush.
void RenderStart();
// Writes out the screen and what is queued, resets the colours, shows the
// cursor and parks it at the start of the row below the door's cursor (or
// at the door's cursor when that is in the first column), waiting at most
// wait_ms for a terminal that does not drain; whatever is left is dropped.
void RenderLeave(int wait_ms);
// Bytes written to the sysop's terminal so far (tests and benchmarks).
uint64_t RenderBytesWritten();

// Used by the sysop console.

// Queues a bell for the terminal (dropped when the queue is full).
void RenderQueueBell();
// Bytes are queued that the terminal has not taken yet.
bool RenderOutputPending();
// Tests: what the renderer believes the terminal shows (4000 bytes laid out
// as video memory), and whether it knows it (false before the first paint).
const uint8_t* RenderShownCells();
bool RenderShownValid();
// The Unicode code point the renderer shows for a code page 437 character.
uint16_t RenderGlyphCodePoint(uint8_t character);
