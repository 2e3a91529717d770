// Which line a visit's caller is on, decided once the drop file is read:
// the one place that answers it, for start-up (which then opens that line
// alone) and for a sysop's check of a node's set-up. Deciding has no side
// effects: nothing is opened, bound or connected, descriptors are only
// looked at.
//
// The rules, in order:
//   1. A local visit (speed 0, a port below COM1, or DOOR32.SYS comm type 0
//      with speed 0 and no socket handed over) uses no line. A port beyond
//      COM4 is a local visit too where the drop file cannot mean a
//      descriptor by it (PCBOARD.SYS's port digit).
//   2. The port's DOOR_COMn, when set, says where the line is.
//   3. DOOR32.SYS without DOOR_COM1: comm type 0 (Linux boards write it
//      for a remote caller on standard input/output) and any handle below
//      3 give standard input/output; comm type 1 or 2 with a handle of 3 or
//      more gives that descriptor: a socket (telnet once the caller speaks
//      it, for comm type 2) or a terminal. A handle that is not open, or
//      neither, is an error.
//   4. Another drop file's port number n of 3 or more that is a socket open
//      in the door: that socket, telnet once the caller speaks it (the
//      board means the descriptor, as Maximus-NG's "COM7:" does for its
//      caller's socket on descriptor 7). It goes on COMn, or on COM1 for n
//      beyond 4. Speed 0 does not make it a local visit.
//   5. COM1-COM4: standard input/output.
//   6. A port beyond COM4 (no serial port the door has): the descriptor of
//      that number, as for DOOR32.SYS's handle: a terminal there is the
//      line (raw); one that is not open, or neither, is an error.
#pragma once

#include <cstdint>

#include "platform/text.h"

// Where the caller's line is.
enum CallerLineKind : uint8_t {
  kCallerLineNone,        // a local visit: no line
  kCallerLineSetting,     // the port's DOOR_COMn setting
  kCallerLineStdio,       // standard input and output
  kCallerLineDescriptor,  // a descriptor the drop file names
  kCallerLineError,       // the drop file names a line that is not there
};

// The decision and its reasons, in words a sysop reads.
struct CallerLineChoice {
  CallerLineKind kind = kCallerLineNone;
  int16_t com = 0;          // the COM port the line goes on (1-4), 0 for none
  int32_t descriptor = -1;  // kCallerLineDescriptor: the descriptor's number
  bool telnet = false;      // telnet is spoken on it once the caller does
  // The line in DOOR_COMn's words ("stdio", "fd:7", "telnet-auto-fd:7", or
  // the setting itself); empty for none.
  Text setting;
  // Standard input/output may carry a caller, so the terminal there must
  // not become the sysop's: the line is there, or a DOOR_COMn says so.
  bool stdio_is_caller_line = false;
  Text why;  // one line: why this line (or the error, for kCallerLineError)
};

// Decides the line from the caller record (as the drop file left it) and
// DOOR_COM1..DOOR_COM4. No side effects.
CallerLineChoice DoorChooseCallerLine();
// Before the drop file is read: standard input/output may carry a caller
// unless a DOOR_COMn puts the callers on a line of their own (a sysop
// trying the door at a terminal, a board that hands a socket over) and
// none of them names stdio.
bool DoorStdioMayCarryCallerBeforeDropFile();
// The choice as one line for a sysop: "COM1: descriptor 7, a socket
// (telnet once the caller speaks it): DOOR32.SYS comm type 2, handle 7".
Text DoorDescribeCallerLine(const CallerLineChoice& choice);
