// Where the sysop's local screen and keyboard are, chosen once at start-up
// from DOOR_CONSOLE: unset means the terminal on standard input/output when
// it is one and no caller line uses standard input/output; "none" means no
// console; a tty path means that terminal. The console is put in raw mode
// while the door runs and given back as it was.
#pragma once

#include <cstdint>
#include <string>

// Opens the sysop console as DOOR_CONSOLE says. stdio_is_caller_line tells
// whether a COM line uses standard input/output; sysop_logon that the
// sysop started the door at this terminal for a local logon. Safe to call
// more than once (later calls do nothing). Returns the notice for the
// sysop when the terminal DOOR_CONSOLE names cannot be the console
// ("DOOR_CONSOLE: PATH reason; no sysop console"), else "".
std::string SysopConsoleOpen(bool stdio_is_caller_line, bool sysop_logon = false);
// The console is the sysop's by the sysop's own word, not by what a drop
// file said: DOOR_CONSOLE named its terminal, or the door was started for
// a local logon (or a test attached it). A console that is the door's own
// standard input/output for no other reason than a drop file's "local"
// may be a caller's terminal in a stdio slot whose board wrote the wrong
// word.
bool SysopConsoleChosenBySysop();
// True when the descriptor (or the file the path names) is one of the
// caller's terminals, judged by what it is and never by its name: the same
// terminal, device or file as a descriptor of an open caller line or of a
// line DOOR_COMn sets to a descriptor or a device, or, when
// stdio_is_caller_line, as standard input, standard output or the
// controlling terminal. /dev/tty, /dev/stdin, /proc/self/fd/N, /dev/pts/N
// and a link to any of them are one terminal, and so are a pty's two sides.
// The caller's terminal must never show the sysop's screen or give the
// sysop's keys.
bool SysopConsoleIsCallerTerminal(int fd, bool stdio_is_caller_line);
bool SysopConsolePathIsCallerTerminal(const char* path, bool stdio_is_caller_line);
// Why the terminal path cannot be the sysop's console ("cannot be opened
// (reason)", "is not a terminal", "is the caller's line"), or "" when it
// can: the test SysopConsoleOpen makes of DOOR_CONSOLE, made without
// taking the terminal, for a caller's line that need not be attached yet
// (line_fd, when it is a descriptor; -1 for none). A serial port is judged
// by its device alone, never opened (its last close could drop the line).
std::string SysopConsoleRefusal(const char* path, bool stdio_is_caller_line, int line_fd = -1);
// Gives the terminal back in its original mode (the last screen stays).
void SysopConsoleClose();
// A sysop console is present.
bool SysopConsolePresent();
// For the sysop shell: hands the terminal back in its original (cooked)
// mode, and takes it back in raw mode with a full repaint afterwards.
void SysopConsoleSuspend();
void SysopConsoleResume();

// Used inside the platform layer.

// The speaker's beep (the console plugs it into the clock's speaker): a
// bell character queued to the sysop's terminal, written without blocking
// (dropped when the terminal does not drain). A flood of bells rings three
// at once and then four a second at most.
void SysopConsoleBell();
// Output for the terminal is waiting because it did not drain.
bool SysopConsoleOutputPending();
// Forgets what the terminal shows, so the next VideoFlush repaints it whole.
void SysopConsoleRepaint();
// A line is about to open on these descriptors: a console that is the same
// terminal as one of them is given up (mode back, nothing more drawn, no
// key read, a message on standard error). The console hands it to the
// UART model as the watch of lines that open (UartSetLineOpeningWatch).
void SysopConsoleGiveUpIfAmong(const int* fds, int count);

// Tests: uses the given descriptors (a pipe or a pty) as the sysop console,
// without touching their terminal mode; -1 leaves a side out. Closes any
// console opened before. SysopConsoleClose detaches them without closing.
void SysopConsoleAttach(int input_fd, int output_fd);
// Tests: no console, and SysopConsoleOpen may run again.
void SysopConsoleReset();
