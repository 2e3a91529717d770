// The door's log for the sysop: one line per event of a visit (its start,
// each failure message, its end), each with the date, the time and the
// node, in UTF-8 text a sysop reads with less or tail -f. The door on every
// node of a board appends to the same file at once: each line goes out in
// one append, so no line is ever torn or mixed with another.
//
// Where: CASINO.LOG in the door's folder (the current directory, beside
// GAMEDAT.MAP), or the file DOOR_LOG names; DOOR_LOG=off keeps no log. A
// file that passes kDoorLogRotateBytes is renamed CASINO.LOG.1 (one old
// generation) by the writer that notices. A log that cannot be written is
// skipped without a word: it never disturbs the visit.
#pragma once

#include <cstdint>

#include "platform/text.h"

constexpr char kDoorLogDefaultName[] = "CASINO.LOG";
constexpr int64_t kDoorLogRotateBytes = 1024 * 1024;
// The longest line written, line end included; longer text is cut.
constexpr int kDoorLogLineMax = 1024;

// Takes DOOR_LOG and starts watching the door's ending: from now on every
// failure message is logged, and the end of the program writes the end
// line. Call once, first thing at start-up.
void DoorLogBegin();
// One event line; the text is code page 437, as the door's own messages.
// Each line goes out as "DATE TIME node N pid P EVENT".
void DoorLogEvent(const Text& text);
// An event line made of parts, joined by "; " in the order they are added:
// the start line, to which each part of start-up adds what it knows.
struct DoorLogParts {
  Text line;
  explicit DoorLogParts(const Text& event) : line(event) {}
  // One part: "; " and its words.
  DoorLogParts& Add(const Text& part);
  // One part naming a value given from outside (a name): the words, then
  // the value in double quotes, so that blanks around it show.
  DoorLogParts& AddQuoted(const char* words, const Text& value);
};
// A failure message of the door's ("error: " and the message without its
// leading box).
void DoorLogFailure(const Text& message);
// How the visit is ending ("time", "inactivity", "carrier lost",
// "sysop F9", ...), told by the part that ends it; the first one told holds.
void DoorLogSetEnding(const char* how);
// How the visit ends when the program simply finishes (no ending told):
// "left" unless told otherwise ("casino full").
void DoorLogSetNormalEnding(const char* how);
// What the visit did, kept up to date by the program above the door kit:
// the rounds it played and what they booked on the caller's balance (the
// visit's own rounds only: not what other nodes or the sysop's tool
// changed in the same row meanwhile).
void DoorLogSetVisitTotals(int32_t rounds, int32_t balance_change);
// A line of the sysop's tool in the door's log (the log DOOR_LOG names,
// chosen as the door chooses it, else CASINO.LOG in the current folder):
// the date and time, who in place of the node ("league"), the process id
// and the text,
// UTF-8 as it is with control characters made blanks, cut to a line.
void DoorLogToolLine(const char* who, const char* text);
// The log file's name as the door uses it; empty when the log is off.
Text DoorLogFileName();
// Tests: forgets the state (no log, no ending, no totals).
void DoorLogReset();
