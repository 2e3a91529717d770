// What a visit is read from and what the reading came to: the records
// that the command line, the configuration file and the drop-file readers
// fill in turn, and the door's end when start-up cannot go on.
#pragma once

#include <cstdint>

#include "platform/text.h"

// The "\xFE " that begins every message of the door's own (code page 437
// character 254, the box, and a blank).
constexpr char kDoorBox[] = "\xFE ";

// What a reading at start-up came to: done, or the door's message for
// what went wrong (start-up ends the door with it).
struct DoorReadResult {
  bool ok = true;
  Text message;
  int exit_code = 0;  // the set-up step's code (door/exitcodes.h) when not ok
};

// What a visit is read from: the configuration file's lines (or what the
// command line gives in their place).
struct DoorSetup {
  Text type;                     // line 1: the BBS type keyword, as read
  Text drop_location;            // line 2: the drop file or its folder, as read
  int32_t locked_baud_rate = 0;  // line 5: 0 when not locked
  int16_t node = 0;              // the node, when known from elsewhere; 0: not
};

// A fatal start-up message: two bells, the message and a line end on the
// local screen only (and on standard error when there is no sysop console),
// then the door ends with the exit code (door/exitcodes.h: the set-up step
// that failed). Only start-up calls it.
[[noreturn]] void DoorFail(const Text& message, int exit_code);
