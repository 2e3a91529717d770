// The terminal that holds the sysop's local screen and keyboard, once the
// sysop console has chosen it (platform/sysop_console.h says which and
// why): the descriptor the keyboard reads, a descriptor of its own that the
// renderer writes without blocking, the terminal's raw mode, and the ends
// of its input and output. The renderer and the keyboard use these two byte
// paths and nothing else of the console.
#pragma once

#include <cstdint>

// Takes the descriptors as the sysop's terminal (-1 leaves a side out).
// The mode of mode_fd (when not -1) is made raw for key reading: no echo,
// no line editing, no signal keys, no flow control, 8 bits. With owned,
// input_fd was opened for the console and is closed when it is dropped.
void SysopTerminalTake(int input_fd, int output_fd, int mode_fd, bool owned);
// Gives the mode back and forgets every descriptor, closing those opened
// here.
void SysopTerminalDrop();
// A terminal is taken.
bool SysopTerminalTaken();
// The descriptors taken, whatever became of them since (-1 for none).
void SysopTerminalDescriptors(int* input_fd, int* output_fd);

// For a program that needs the terminal in its own mode (the sysop's
// shell): the mode goes back as it was, nothing is read or written; and
// back to raw.
void SysopTerminalSuspend();
void SysopTerminalResume();
bool SysopTerminalSuspended();

// Descriptor the keyboard reads (or -1), for the idle wait's poll.
int SysopTerminalInputFd();
// Descriptor the renderer writes, non-blocking (or -1).
int SysopTerminalOutputFd();
// The terminal's size in character cells, as it reports it now; false
// when it cannot tell (not a terminal, or none taken).
bool SysopTerminalSize(int* columns, int* rows);
// Reads what the keyboard has sent, never waiting: the number of bytes
// (0 when none is waiting), or -1 when there is no keyboard (none, ended).
int SysopTerminalRead(uint8_t* bytes, int count);
// Writes what the terminal takes now, never waiting: the number of bytes
// written (0 when it is full), or -1 when there is no terminal to write to.
int SysopTerminalWrite(const uint8_t* bytes, int count);
// The keyboard saw the end of the input (end of file or a hang-up): from
// now on there are no local keys and nothing to poll for them.
void SysopTerminalInputEnded();
// The terminal stopped taking output (hung up, closed): nothing more is
// written to it.
void SysopTerminalOutputEnded();
