// The readers of the BBS drop files. One reader serves every type: it finds
// the drop file, reads it into a caller record and gives back either the
// fields or the door's message for what went wrong; it never ends the
// program (start-up does that with the message). Line-oriented files follow
// the rules of door/textfile.h; each type's layout is a table in
// dropfiles.cpp.
#pragma once

#include <cstdint>

#include "door/session.h"
#include "platform/text.h"

struct DropFileFormat;  // a type's layout, in dropfiles.cpp

// One BBS type of the configuration's line 1 and the drop file it reads.
struct BbsType {
  const char* keyword;  // "GAP", "PCB", ...: line 1, compared after upper-casing
  const char* file;     // the drop file, as the messages name it: "DOOR.SYS"
  const DropFileFormat* format;
};

// Every BBS type, in the order their keywords are tried.
extern const BbsType kBbsTypes[];
extern const int kBbsTypeCount;
// The type whose keyword equals the text exactly (the caller upper-cases
// it), or null.
const BbsType* BbsTypeOfKeyword(const Text& keyword);
// The type whose drop file a path names by its last name, in any letter
// case (".../door32.sys" is DOOR32, DORINFO4.DEF is RBBS), or null.
const BbsType* BbsTypeOfFileName(const Text& path);

// Where a type's drop file is. The location a sysop gives (configuration
// line 2, or a command-line option) names either the drop file itself or
// its folder:
//   - a location that ends in a separator, is empty (the root folder) or is
//     a folder is the folder: the type's file is looked for in it; for
//     DORINFO1.DEF with the node known, node n's DORINFOn.DEF first (the
//     node's digit, or a letter from A for node 10 on: DORINFOC.DEF is
//     node 12's);
//   - anything else that is there (a file) is the drop file itself, and so
//     is a name that is not there but is the type's file name (the door
//     then says that file is not found, not a file inside a folder of that
//     name).
struct DropFileLocation {
  Text folder;  // as given, ending in a separator; empty for a bare name
  Text name;    // the file's name: as given, or as the messages spell it
  bool given_as_file = false;
};
DropFileLocation LocateDropFile(const BbsType& type, const Text& location, int16_t node);

// What to read: the type, where its drop file is, the node when known.
struct DropFileRequest {
  const BbsType* type = nullptr;
  Text location;     // the drop file, or its folder (see LocateDropFile)
  int16_t node = 0;  // the node when the door knows it otherwise; 0: not known
};

// What reading gave. The fields went into the record as far as the reader
// got (a file that fails halfway has set the fields before the failure).
struct DropFileResult {
  bool ok = false;
  Text message;       // when not ok: the door's message ("■ ERROR: ...")
  Text path;          // the drop file read, or looked for (folder as given)
  bool found = false; // the drop file was there and opened
  // A line-oriented file: the lines it holds (at least; the door reads no
  // further than it needs) and the lines a visit needs. A file of fewer
  // lines than needed is cut short: it fails with the reading message.
  int lines = -1;
  int lines_needed = 0;
  // PCBOARD.SYS: the board's USERS file was beside it and gave the
  // caller's location, phone and security level (without it they stay
  // empty and 0).
  bool users = false;
};

// Reads the request's drop file into the record (only the fields the type
// gives are written; the record's DropPath becomes the drop file's folder).
// A known node is the node of a format that names none (DORINFO1.DEF,
// CHAIN.TXT); a DORINFOn.DEF read otherwise is node n's.
DropFileResult ReadDropFile(const DropFileRequest& request, DoorSessionRecord& record);

// True when the name is not empty and the file can be opened and closed
// again; leaves nothing open.
bool DropFileExists(const Text& name);
// Removes blanks (code 32 only) from the start and the end of the text.
void TrimBlanks(Text& text);
