// The caller record: everything the door knows about the caller and the
// visit. The configuration and drop-file readers fill it at start-up, the
// casino gives it its title and terminal flag, and every other part of the
// door reads it. One instance for the whole process.
#pragma once

#include <cstdint>

#include "platform/text.h"

struct DoorSessionRecord {
  Text UserName;             // the caller's full name
  Text FirstName;            // UserName up to its first blank
  Text ProgramName;          // the door's title, centred on the status line
  Text Location;             // where the caller calls from
  Text Phone;                // the caller's phone number
  bool AnsiOn = true;        // the caller's terminal takes ANSI sequences
  bool RipOn = false;        // the caller's terminal takes RIPscrip commands
  int16_t SecurityLevel = 0;
  int32_t BaudRate = 0;      // bit/s; 0 is a local visit (no serial I/O)
  int16_t TimeLimit = 60;    // minutes, counted from the door's start
  int32_t LockedBaudRate = 0;  // port speed instead of BaudRate; 0 not locked
  Text DropPath;             // directory of the drop file, ends in "\"
  Text Alias;                // the caller's handle (UserName when none)
  bool ErrorCorrecting = false;
  int16_t NodeNumber = 1;
  int16_t NonstandardIrq = 0;  // 0: the port's standard interrupt line
  int16_t ComPort = 0;         // 1-4; anything else opens no port
  // DOOR32.SYS: how the board connected the caller (0 local, 1 serial, 2
  // telnet; -1 when the drop file does not say) and the descriptor it names
  // for the connection (-1 none). The other line-oriented drop files leave
  // CommType -1 and give a port number of 3 or more here too: the
  // descriptor the board may mean by it.
  int16_t CommType = -1;
  int32_t CommHandle = -1;
  uint16_t StartHour = 0;
  uint16_t StartMinute = 0;
  uint16_t StartSecond = 0;
  bool StatusHelp = false;           // status line shows the sysop keys
  Text StatusNote;                   // a note for the sysop on the last status row
  int8_t StatusRowsDrawn = 0;        // the status line's rows when last drawn (0: not yet)
  uint16_t SavedCursorShape = 0xFFFF;  // 0xFFFF: not saved yet
  uint16_t VideoSegment = 0xB800;      // 0xB000 on a monochrome display
};

extern DoorSessionRecord DoorSession;

// DOOR32.SYS's comm types (its line 1, kept in CommType).
constexpr int16_t kCommLocal = 0;
constexpr int16_t kCommSerial = 1;
constexpr int16_t kCommTelnet = 2;
// The first descriptor a drop file can hand over: 0-2 are standard input,
// output and error, and a handle or port number below 3 means the caller
// is on standard input/output.
constexpr int32_t kFirstHandedDescriptor = 3;
// The speed a remote caller is served at when the drop file gives none that
// reads as one (a DOOR32.SYS line 3 of 0, a PCBOARD.SYS speed that is no
// number, a socket handed over with speed 0).
constexpr int32_t kRemoteFallbackSpeed = 38400;

// Tests: the record back to its initial values.
void DoorSessionReset();
