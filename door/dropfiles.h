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

// What to read: the type, where its drop file is, the node when known.
struct DropFileRequest {
  const BbsType* type = nullptr;
  Text location;  // the drop file's folder (its final separator may be missing)
};

// What reading gave. The fields went into the record as far as the reader
// got (a file that fails halfway has set the fields before the failure).
struct DropFileResult {
  bool ok = false;
  Text message;       // when not ok: the door's message ("■ ERROR: ...")
  Text path;          // the drop file read, or looked for
  bool found = false; // the drop file was there and opened
  // A line-oriented file: the lines it holds (at least; the door reads no
  // further than it needs) and the lines a visit needs. A file of fewer
  // lines than needed is cut short: it fails with the reading message.
  int lines = -1;
  int lines_needed = 0;
};

// Reads the request's drop file into the record (only the fields the type
// gives are written; the record's DropPath becomes the folder, ending in a
// separator).
DropFileResult ReadDropFile(const DropFileRequest& request, DoorSessionRecord& record);

// True when the name is not empty and the file can be opened and closed
// again; leaves nothing open.
bool DropFileExists(const Text& name);
// Removes blanks (code 32 only) from the start and the end of the text.
void TrimBlanks(Text& text);
