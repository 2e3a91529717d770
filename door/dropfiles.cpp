// The readers of the BBS drop files.
//
// The line-oriented files (DOOR.SYS, DORINFO1.DEF, CALLINFO.BBS,
// SFDOORS.DAT, CHAIN.TXT, TRIBBS.SYS, DOOR32.SYS) are each described by a
// table of {line, field, kind}: the line (from 1), the caller record's
// field it goes to, and how the line is read and turned into the field.
// One reader walks a table in order, throws away the lines between its
// rows and reads the rest; lines past the last row are never read, and
// the fields of missing lines at the end keep their first values. A number that is
// not one is noticed only once the file is read to its end, and then fails
// the file. PCBOARD.SYS is a binary record, completed from the caller's
// record in the board's USERS file when that is beside it.
#include "door/dropfiles.h"

#include "door/config.h"
#include "door/status.h"
#include "door/textfile.h"
#include "platform/dos.h"

// The caller record's fields a drop file can give.
enum DropField : uint8_t {
  kFieldUserName,
  kFieldAlias,
  kFieldLocation,
  kFieldPhone,
  kFieldSecurityLevel,
  kFieldBaudRate,
  kFieldTimeLimit,
  kFieldAnsiOn,
  kFieldErrorCorrecting,
  kFieldNodeNumber,
  kFieldComPort,
  kFieldCommType,
  kFieldCommHandle,
  kFieldFirstName,  // DORINFO1.DEF: kept until the last name joins it
  kFieldLastName,   // DORINFO1.DEF: UserName = first name, a blank, last name
};

// How a line is read, and what it makes of its field.
enum LineKind : uint8_t {
  kText,         // the line as text
  kNumber,       // a number, held within the field's width
  kMinutes,      // a number of minutes: the time limit
  kSeconds,      // a number of seconds: the time limit in whole minutes
  kComText,      // a "COMn" text: the port n (0 when there is no digit)
  kSpeedIfPort,  // a number, read only when the port read before is not 0;
                 // otherwise the line is passed over and the speed is 0
  kNumberOrWord, // a number, or the word (any other spelling is an error): 0
  kSpeedCode,    // a code for the speed, the whole line as a number
  kIs,           // true when the line is the word, false otherwise
  kSetIfIs,      // true when the line is the word, otherwise left as it was
  kSetUnless,    // true unless the line is the word
  kEmulation,    // a terminal: anything but 0 or ASCII takes ANSI
};

// One line of a drop file: where it is, what it gives, how it is read.
struct LineField {
  uint8_t line;
  DropField field;
  LineKind kind;
  const char* word = nullptr;  // the word of kIs, kSetIfIs, kSetUnless, kNumberOrWord
};

// How a type's file is laid out, and the wording of its messages.
struct DropFileFormat {
  const LineField* lines;      // null: PCBOARD.SYS, a binary record
  int line_count;
  int lines_needed;            // a file of fewer lines is cut short
  bool alias_is_name;          // the format has no alias: Alias = UserName
  const char* reading_failure; // the reading message up to the folder
  const char* reading_suffix;  // what follows the file's name in it
};

namespace {

// Each line format needs its lines up to the last one a visit cannot do
// without (the name, the port and speed, the minutes, the graphics); a file
// that ends before it is cut short and fails, where it would otherwise
// serve no time at all or take a remote caller for a local one. Lines after
// it (alias, error correction, node) keep their fields' first values when
// they are missing.

// DOOR.SYS: port, speed, node, name, location, phone, security, minutes,
// graphics, alias and error correction; 20 lines needed (boards write 31 or
// 52).
constexpr LineField kDoorSys[] = {
    {1, kFieldComPort, kComText},                  // COM2: (COM0: a local caller)
    {2, kFieldBaudRate, kSpeedIfPort},             // speed in bit/s
    {4, kFieldNodeNumber, kNumber},                // node
    {10, kFieldUserName, kText},                   // the caller's name
    {11, kFieldLocation, kText},                   // city
    {12, kFieldPhone, kText},                      // home phone
    {15, kFieldSecurityLevel, kNumber},            // security level
    {19, kFieldTimeLimit, kMinutes},               // minutes left
    {20, kFieldAnsiOn, kIs, "GR"},                 // GR: graphics (ANSI)
    {36, kFieldAlias, kText},                      // alias
    {38, kFieldErrorCorrecting, kSetIfIs, "Y"},    // Y: an error-correcting link
};

// DORINFO1.DEF: port, speed, first and last name, location, graphics,
// security and minutes; all 12 lines needed.
constexpr LineField kDorinfo[] = {
    {4, kFieldComPort, kComText},          // COM1
    {5, kFieldBaudRate, kNumber},          // 2400 BAUD,N,8,1: the number only
    {7, kFieldFirstName, kText},           // first name
    {8, kFieldLastName, kText},            // last name
    {9, kFieldLocation, kText},            // city
    {10, kFieldAnsiOn, kIs, "1"},          // 1: ANSI
    {11, kFieldSecurityLevel, kNumber},    // security level
    {12, kFieldTimeLimit, kMinutes},       // minutes left
};

// CALLINFO.BBS: name, speed code, location, security, minutes, graphics,
// phone, port, connection type and node; 29 lines needed (through the
// port; boards write 36).
constexpr LineField kCallinfo[] = {
    {1, kFieldUserName, kText},                             // the caller's name
    {2, kFieldBaudRate, kSpeedCode},                        // speed code (below)
    {3, kFieldLocation, kText},                             // city
    {4, kFieldSecurityLevel, kNumber},                      // security level
    {5, kFieldTimeLimit, kMinutes},                         // minutes left
    {6, kFieldAnsiOn, kIs, "COLOR"},                        // COLOR or MONO
    {17, kFieldPhone, kText},                               // phone
    {29, kFieldComPort, kComText},                          // COM1
    {33, kFieldErrorCorrecting, kSetUnless, "Normal Connection"},
    {35, kFieldNodeNumber, kNumber},                        // node
};

// CALLINFO.BBS line 2: the speed a code stands for, or -1 to leave the
// speed as it is. A line that is no number is code 0; boards of today
// write 6 for their telnet callers.
constexpr int32_t kCallinfoSpeeds[] = {2400, 300, 1200, 9600, 19200, 0, 38400};

// SFDOORS.DAT: name, speed, port, minutes, graphics, security, error
// correction and node; 10 lines needed (through the graphics; boards write
// 32 or more).
constexpr LineField kSfdoors[] = {
    {2, kFieldUserName, kText},                    // the caller's name
    {5, kFieldBaudRate, kNumber},                  // speed, 0 for a local caller
    {6, kFieldComPort, kNumber},                   // port number
    {7, kFieldTimeLimit, kMinutes},                // minutes left
    {10, kFieldAnsiOn, kIs, "TRUE"},               // TRUE: ANSI
    {11, kFieldSecurityLevel, kNumber},            // security level
    {21, kFieldErrorCorrecting, kSetIfIs, "TRUE"}, // TRUE: error-correcting
    {24, kFieldNodeNumber, kNumber},               // node
};

// CHAIN.TXT: alias, name, security, graphics, seconds left, speed and port;
// all 21 lines needed (boards write 32 or more).
constexpr LineField kChainTxt[] = {
    {2, kFieldAlias, kText},                     // alias
    {3, kFieldUserName, kText},                  // real name
    {11, kFieldSecurityLevel, kNumber},          // security level
    {14, kFieldAnsiOn, kIs, "1"},                // 1: ANSI
    {16, kFieldTimeLimit, kSeconds},             // seconds left (3600 or 3600.00)
    {20, kFieldBaudRate, kNumberOrWord, "KB"},   // speed; KB: at the board's keyboard
    {21, kFieldComPort, kNumber},                // port number
};

// TRIBBS.SYS: name, security, graphics, minutes, node, port, speed, error
// correction and alias; 13 lines needed (through the speed; boards write
// 20).
constexpr LineField kTribbsSys[] = {
    {2, kFieldUserName, kText},                  // the caller's name
    {4, kFieldSecurityLevel, kNumber},           // security level
    {6, kFieldAnsiOn, kIs, "Y"},                 // Y: ANSI
    {7, kFieldTimeLimit, kMinutes},              // minutes left
    {11, kFieldNodeNumber, kNumber},             // node
    {12, kFieldComPort, kNumber},                // port number
    {13, kFieldBaudRate, kNumber},               // speed
    {16, kFieldErrorCorrecting, kSetIfIs, "Y"},  // Y: error-correcting
    {19, kFieldAlias, kText},                    // alias
};

// DOOR32.SYS, all eleven lines needed:
//   1  comm type: 0 local, 1 serial, 2 telnet (on Linux 0 is also written
//      for a remote caller on standard input/output)
//   2  comm or socket handle: a descriptor number, 0 or -1 for none
//   3  speed in bit/s
//   4  the board's name and version (not used)
//   5  the caller's record number (not used)
//   6  real name             7  alias
//   8  security level        9  minutes left
//   10 emulation: a digit (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 the most the
//      terminal has) or, from some boards, the word
//   11 node
// The visit's line is COM1's (DOOR_COM1, when set, says where it is);
// door/callerline.h decides it from lines 1 to 3 otherwise.
constexpr LineField kDoor32Sys[] = {
    {1, kFieldCommType, kNumber},       {2, kFieldCommHandle, kNumber},   {3, kFieldBaudRate, kNumber},
    {6, kFieldUserName, kText},         {7, kFieldAlias, kText},          {8, kFieldSecurityLevel, kNumber},
    {9, kFieldTimeLimit, kMinutes},     {10, kFieldAnsiOn, kEmulation},   {11, kFieldNodeNumber, kNumber},
};

template <size_t N>
constexpr DropFileFormat LineFormat(const LineField (&lines)[N], int lines_needed, bool alias_is_name,
                                    const char* reading_failure, const char* reading_suffix) {
  return {lines, static_cast<int>(N), lines_needed, alias_is_name, reading_failure, reading_suffix};
}

constexpr char kCouldNotRead[] = "ERROR: Could not read from file: ";
constexpr char kErrorReading[] = "ERROR reading from file: ";

constexpr DropFileFormat kDoorSysFormat = LineFormat(kDoorSys, 20, false, kCouldNotRead, "");
constexpr DropFileFormat kDorinfoFormat = LineFormat(kDorinfo, 12, true, kErrorReading, "");
constexpr DropFileFormat kCallinfoFormat = LineFormat(kCallinfo, 29, true, kErrorReading, "!");
constexpr DropFileFormat kSfdoorsFormat = LineFormat(kSfdoors, 10, true, kErrorReading, "!");
constexpr DropFileFormat kChainFormat = LineFormat(kChainTxt, 21, false, kErrorReading, "!");
constexpr DropFileFormat kTribbsFormat = LineFormat(kTribbsSys, 13, false, kErrorReading, "!");
constexpr DropFileFormat kDoor32Format = LineFormat(kDoor32Sys, 11, false, kErrorReading, "!");
constexpr DropFileFormat kPcboardFormat = {nullptr, 0, 0, true, kErrorReading, "!"};

}  // namespace

const BbsType kBbsTypes[] = {
    {"GAP", "DOOR.SYS", &kDoorSysFormat},       {"PCB", "PCBOARD.SYS", &kPcboardFormat},
    {"SF", "SFDOORS.DAT", &kSfdoorsFormat},     {"RBBS", "DORINFO1.DEF", &kDorinfoFormat},
    {"WC", "CALLINFO.BBS", &kCallinfoFormat},   {"TRIBBS", "TRIBBS.SYS", &kTribbsFormat},
    {"WWIV", "CHAIN.TXT", &kChainFormat},       {"DOOR32", "DOOR32.SYS", &kDoor32Format},
};
const int kBbsTypeCount = static_cast<int>(sizeof kBbsTypes / sizeof kBbsTypes[0]);

namespace {

// What one reading works with: the folder as the messages show it, the
// record it fills, and the outcome.
struct Reading {
  const BbsType& type;
  DropFileLocation where;
  DoorSessionRecord& record;
  DropFileResult result;
};

// The folder as the messages show it: as the sysop wrote it (with its
// final separator). Folder names on Linux are told apart by their letter
// case, so a folder shown in capitals would name another one.
Text ShownFolder(const Reading& r) { return r.where.folder; }

// The door's message for a file that is not there, that does not open, or
// that could not be read in full (or held a field that is no number).
DropFileResult& Fail(Reading& r, const Text& message) {
  r.result.ok = false;
  r.result.message = message;
  return r.result;
}
DropFileResult& FailNotFound(Reading& r, const Text& shown) {
  return Fail(r, Text(kDoorBox) + "ERROR: " + ShownFolder(r) + shown + " not found!");
}
DropFileResult& FailOpening(Reading& r, const Text& shown) {
  return Fail(r, Text(kDoorBox) + "ERROR opening file:  " + ShownFolder(r) + shown + "!");
}
DropFileResult& FailReading(Reading& r, const Text& shown) {
  const DropFileFormat& f = *r.type.format;
  return Fail(r, Text(kDoorBox) + f.reading_failure + ShownFolder(r) + shown + f.reading_suffix);
}

// The port of a "COMn" text: the number its digits from the fourth
// character on make (COM1:, COM10, COM7: for a board's descriptor 7), held
// at 32767; no digit there, or no fourth character at all, is 0 (a local
// caller).
int16_t PortFromComText(const Text& line) {
  int32_t port = 0;
  for (int i = 3; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    port = port * 10 + (line[i] - '0');
    if (port > INT16_MAX) port = INT16_MAX;
  }
  return static_cast<int16_t>(port);
}

// A 16-bit field holds what was read within its range: a number beyond it
// is held at its end, never wrapped round (a node of 65537 is no node 1).
int16_t Clamp16(int32_t value) {
  if (value > INT16_MAX) return INT16_MAX;
  if (value < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(value);
}

// The emulation of DOOR32.SYS line 10: only plain ASCII is no ANSI; the
// terminal probe decides in the end.
bool EmulationTakesAnsi(const Text& emulation) {
  return !(emulation == "0" || UpperCaseText(emulation) == "ASCII");
}

// A number into a numeric field of the record.
void StoreNumber(DoorSessionRecord& s, DropField field, int32_t value) {
  switch (field) {
    case kFieldBaudRate: s.BaudRate = value; break;
    case kFieldCommHandle: s.CommHandle = value; break;
    case kFieldSecurityLevel: s.SecurityLevel = Clamp16(value); break;
    case kFieldNodeNumber: s.NodeNumber = Clamp16(value); break;
    case kFieldComPort: s.ComPort = Clamp16(value); break;
    case kFieldCommType: s.CommType = Clamp16(value); break;
    case kFieldTimeLimit: s.TimeLimit = TimeLimitFromMinutes(value); break;
    default: break;
  }
}

// A text into a text field; DORINFO's first name waits in first_name for
// its last name.
void StoreText(DoorSessionRecord& s, DropField field, const Text& text, Text& first_name) {
  switch (field) {
    case kFieldUserName: s.UserName = text; break;
    case kFieldLastName: s.UserName = first_name + " " + text; break;
    case kFieldAlias: s.Alias = text; break;
    case kFieldLocation: s.Location = text; break;
    case kFieldPhone: s.Phone = text; break;
    case kFieldFirstName: first_name = text; break;
    default: break;
  }
}

// A flag into a boolean field.
void StoreFlag(DoorSessionRecord& s, DropField field, bool value) {
  if (field == kFieldAnsiOn) s.AnsiOn = value;
  if (field == kFieldErrorCorrecting) s.ErrorCorrecting = value;
}

// Reads one line (or, for a number, the next run of characters) as the
// row says and stores it.
void ReadRow(TextReader& reader, const LineField& row, DoorSessionRecord& s, Text& first_name) {
  switch (row.kind) {
    case kText:
      StoreText(s, row.field, TextReadLine(reader), first_name);
      return;
    case kNumber:
    case kMinutes:
      StoreNumber(s, row.field, TextReadNumber(reader));
      return;
    case kSeconds:
      // Read in full before the division, so that more than nine hours
      // survive.
      s.TimeLimit = TimeLimitFromMinutes(TextReadNumber(reader) / 60);
      return;
    case kComText:
      s.ComPort = PortFromComText(TextReadLine(reader));
      return;
    case kSpeedIfPort:
      if (s.ComPort != 0) {
        s.BaudRate = TextReadNumber(reader);
      } else {
        TextSkipLine(reader);
        s.BaudRate = 0;
      }
      return;
    case kNumberOrWord:
      StoreNumber(s, row.field, TextReadNumber(reader, row.word));
      return;
    case kSpeedCode: {
      bool ok = false;
      int32_t code = TextToNumber(TextReadLine(reader), &ok);
      if (code >= 0 && code < static_cast<int32_t>(sizeof kCallinfoSpeeds / sizeof kCallinfoSpeeds[0]))
        s.BaudRate = kCallinfoSpeeds[code];
      return;
    }
    case kIs:
      StoreFlag(s, row.field, TextReadLine(reader) == row.word);
      return;
    case kSetIfIs:
      if (TextReadLine(reader) == row.word) StoreFlag(s, row.field, true);
      return;
    case kSetUnless:
      if (!(TextReadLine(reader) == row.word)) StoreFlag(s, row.field, true);
      return;
    case kEmulation:
      StoreFlag(s, row.field, EmulationTakesAnsi(TextReadLine(reader)));
      return;
  }
}


// A line-oriented file, row by row.
DropFileResult& ReadLines(Reading& r) {
  const DropFileFormat& f = *r.type.format;
  TextReader reader;
  // One name: the open is the test for the file, as the test is an open.
  if (TextOpen(reader, r.result.path) != kDosOk) return FailNotFound(r, r.where.name);
  r.result.found = true;
  DoorSessionRecord& s = r.record;
  Text first_name;
  int line = 1;  // the line the read position is on
  for (int i = 0; i < f.line_count; ++i) {
    const LineField& row = f.lines[i];
    for (; line < row.line; ++line) TextSkipLine(reader);
    // A line past the end of the file is missing: its field, and those of
    // every line after it, keep their first values (node 1, no error
    // correction, no alias).
    if (TextAtEnd(reader)) break;
    ReadRow(reader, row, s, first_name);
    ++line;
  }
  // Where the file ended, it has as many lines as were read; otherwise
  // more than the door reads.
  r.result.lines_needed = f.lines_needed;
  r.result.lines = TextAtEnd(reader) ? TextLinesRead(reader) : TextLinesRead(reader) + 1;
  bool cut_short = r.result.lines < f.lines_needed;
  if (f.alias_is_name) s.Alias = s.UserName;
  if (&f == &kDoor32Format) {
    s.ComPort = 1;
    // A caller on a serial or telnet line is remote whatever line 3 says.
    if (s.CommType != kCommLocal && s.BaudRate == 0) s.BaudRate = kRemoteFallbackSpeed;
  } else if (s.ComPort >= kFirstHandedDescriptor) {
    // Boards on Linux write the caller's socket as the port (Maximus-NG's
    // COM7: for descriptor 7): the port may name a descriptor, which the
    // choice of the caller's line looks at.
    s.CommHandle = s.ComPort;
  }
  if (TextClose(reader) != kDosOk || cut_short) return FailReading(r, r.where.name);
  r.result.ok = true;
  return r.result;
}

// Bytes [offset, offset + width) of a record as a text, whatever they are.
Text FieldText(const uint8_t* record, int offset, int width) {
  return Text(reinterpret_cast<const char*>(record + offset), static_cast<size_t>(width));
}

// A little-endian signed 16-bit integer of a record.
int16_t FieldInt16(const uint8_t* record, int offset) {
  return static_cast<int16_t>(static_cast<uint16_t>(record[offset] | (record[offset + 1] << 8)));
}

// Reads exactly n bytes; false on an error or a short file.
bool ReadExactly(DosFile& file, uint8_t* buffer, int n) {
  int got = 0;
  return DosRead(file, buffer, n, &got) == kDosOk && got == n;
}

// PCBOARD.SYS: one 128-byte record.
//   offset width  content
//   10     1      "1": an error-correcting link
//   11     1      "Y": the caller takes ANSI
//   13     5      port (DTE) speed
//   18     5      connect speed, or "Local"
//   23     int16  the caller's record number in USERS, from 1
//   84     25     the caller's name
//   109    int16  minutes left
//   111    byte   node
//   125    1      the port's digit
constexpr int kPcboardSysSize = 128;
constexpr int kPcboardErrorCorrecting = 10;
constexpr int kPcboardAnsi = 11;
constexpr int kPcboardDteSpeed = 13;
constexpr int kPcboardSpeed = 18;
constexpr int kPcboardSpeedWidth = 5;
constexpr int kPcboardUserRecord = 23;
constexpr int kPcboardName = 84;
constexpr int kPcboardNameWidth = 25;
constexpr int kPcboardTimeLimit = 109;
constexpr int kPcboardNode = 111;
constexpr int kPcboardComPort = 125;

// USERS: 400-byte records, the first one at byte 0.
//   25   24  city
//   61   13  phone
//   107  byte security level
constexpr int kUsersRecordSize = 400;
constexpr int kUsersLocation = 25;
constexpr int kUsersLocationWidth = 24;
constexpr int kUsersPhone = 61;
constexpr int kUsersPhoneWidth = 13;
constexpr int kUsersSecurity = 107;

// The connect speed of PCBOARD.SYS. "Local" is a local caller. Boards that
// write something else that is no number there (the connection's type cut
// to five letters, a four-digit speed with a NUL) have a remote caller: the
// port speed stands in, or a common modern speed when that is no number
// either.
int32_t PcboardSpeed(const uint8_t* record) {
  Text speed = FieldText(record, kPcboardSpeed, kPcboardSpeedWidth);
  TrimBlanks(speed);
  if (speed == "Local") return 0;
  bool ok = false;
  int32_t value = TextToNumber(speed, &ok);
  if (ok) return value;
  Text dte = FieldText(record, kPcboardDteSpeed, kPcboardSpeedWidth);
  TrimBlanks(dte);
  value = TextToNumber(dte, &ok);
  return ok ? value : kRemoteFallbackSpeed;
}

// Reads record number (from 1) of USERS into record; false when the number
// is 0 or less, or the file has no such record.
bool ReadUsersRecord(DosFile& file, int16_t number, uint8_t* record) {
  if (number <= 0) return false;
  // Records before the caller's are read and passed over: the file is read
  // front to back like any other.
  for (int n = 1; n <= number; ++n)
    if (!ReadExactly(file, record, kUsersRecordSize)) return false;
  return true;
}

// PCBOARD.SYS, and the caller's record of USERS beside it when the board
// keeps one there. Boards of today write PCBOARD.SYS alone: then the
// caller's location, phone and security level, which only USERS holds,
// keep their first values (empty, empty, 0).
DropFileResult& ReadPcboard(Reading& r) {
  const Text& sys_name = r.result.path;
  const Text users_name = r.where.folder + "USERS";
  DosFile file;
  uint8_t sys[kPcboardSysSize];
  if (DosOpen(file, sys_name, kDosRead) != kDosOk) return FailNotFound(r, r.where.name);
  r.result.found = true;
  bool read_ok = ReadExactly(file, sys, kPcboardSysSize);
  if (DosClose(file) != kDosOk || !read_ok) return FailReading(r, r.where.name);

  uint8_t user[kUsersRecordSize];
  r.result.users = DropFileExists(users_name);
  if (r.result.users) {
    if (DosOpen(file, users_name, kDosRead) != kDosOk) return FailOpening(r, "USERS");
    read_ok = ReadUsersRecord(file, FieldInt16(sys, kPcboardUserRecord), user);
    if (DosClose(file) != kDosOk || !read_ok) return FailReading(r, "USERS");
  }

  DoorSessionRecord& s = r.record;
  // A non-digit gives a number outside 1-4: no port is opened.
  s.ComPort = static_cast<int16_t>(sys[kPcboardComPort] - '0');
  s.ErrorCorrecting = sys[kPcboardErrorCorrecting] == '1';
  s.NodeNumber = sys[kPcboardNode];
  s.BaudRate = PcboardSpeed(sys);
  s.UserName = FieldText(sys, kPcboardName, kPcboardNameWidth);
  TrimBlanks(s.UserName);
  s.Alias = s.UserName;
  s.AnsiOn = sys[kPcboardAnsi] == 'Y';
  s.TimeLimit = TimeLimitFromMinutes(FieldInt16(sys, kPcboardTimeLimit));
  if (r.result.users) {
    s.Location = FieldText(user, kUsersLocation, kUsersLocationWidth);
    TrimBlanks(s.Location);
    s.SecurityLevel = user[kUsersSecurity];
    s.Phone = FieldText(user, kUsersPhone, kUsersPhoneWidth);
    TrimBlanks(s.Phone);
  }
  r.result.ok = true;
  return r.result;
}

// The folder with a final separator, so that a file's name can follow it
// directly; "/" counts as one too, as it does in every path the door
// opens. A folder written the DOS way (with a "\\" or a drive letter) gets
// a "\\", any other a "/", so that the messages show the path in the
// sysop's own style. An empty folder is the root directory, "\\".
Text FolderWithSeparator(const Text& folder) {
  Text shown = folder;
  uint8_t last = shown.Last();
  if (shown.empty()) return Text("\\");
  if (last == '\\' || last == '/') return shown;
  bool dos = shown.Find('\\') >= 0 || (shown.size() >= 2 && shown[1] == ':');
  shown.Push(dos && shown.Find('/') < 0 ? '\\' : '/');
  return shown;
}

// Where the last name of a path starts: after its last "/" or "\\" (or a
// drive's ":").
int LastNameStart(const Text& path) {
  for (int i = path.size(); i > 0; --i)
    if (path[i - 1] == '/' || path[i - 1] == '\\' || (i == 2 && path[1] == ':')) return i;
  return 0;
}

// The two names are one for a DOS file system: equal but for the letter
// case of a-z.
bool SameName(const Text& a, const Text& b) { return UpperCaseText(a) == UpperCaseText(b); }

// DORINFOn.DEF: node n's file, n the node's digit for nodes 1-9 and a
// letter from A for node 10 on (as far as Z, node 35).
constexpr int kDorinfoLastNode = 35;
uint8_t DorinfoNodeChar(int16_t node) {
  if (node < 1 || node > kDorinfoLastNode) return 0;
  return static_cast<uint8_t>(node <= 9 ? '0' + node : 'A' + node - 10);
}
Text DorinfoName(uint8_t node_char) { return Text("DORINFO") + Text::Char(node_char) + ".DEF"; }
// The node a DORINFOn.DEF name is the file of, 0 for any other name.
int16_t NodeOfDorinfoName(const Text& name) {
  for (int16_t node = 1; node <= kDorinfoLastNode; ++node)
    if (SameName(name, DorinfoName(DorinfoNodeChar(node)))) return node;
  return 0;
}

bool IsDorinfo(const BbsType& type) { return type.format == &kDorinfoFormat; }

// A name the type's drop file goes by.
bool IsNameOfType(const BbsType& type, const Text& name) {
  return SameName(name, Text(type.file)) || (IsDorinfo(type) && NodeOfDorinfoName(name) != 0);
}

// The format has a line for the node.
bool GivesNode(const DropFileFormat& f) {
  if (!f.lines) return true;
  for (int i = 0; i < f.line_count; ++i)
    if (f.lines[i].field == kFieldNodeNumber) return true;
  return false;
}

}  // namespace

DropFileLocation LocateDropFile(const BbsType& type, const Text& location, int16_t node) {
  DropFileLocation where;
  uint8_t last = location.Last();
  if (!location.empty() && last != '/' && last != '\\') {
    DosNameKind kind = DosNameKindOf(location);
    int start = LastNameStart(location);
    Text name = location.Mid(start);
    if (kind == kDosNameOther || (kind == kDosNameMissing && IsNameOfType(type, name))) {
      where.folder = location.Left(start);
      where.name = name;
      where.given_as_file = true;
      return where;
    }
  }
  where.folder = FolderWithSeparator(location);
  where.name = type.file;
  uint8_t own = IsDorinfo(type) ? DorinfoNodeChar(node) : 0;
  if (own != 0 && own != '1') {
    // The node's own file when it is there, else the DORINFO1.DEF some
    // boards write for every node; with neither, the node's own is the
    // one reported missing.
    Text own_name = DorinfoName(own);
    if (DropFileExists(where.folder + own_name) || !DropFileExists(where.folder + where.name)) where.name = own_name;
  }
  return where;
}

const BbsType* BbsTypeOfFileName(const Text& path) {
  Text name = path.Mid(LastNameStart(path));
  for (const BbsType& type : kBbsTypes)
    if (IsNameOfType(type, name)) return &type;
  return nullptr;
}

const BbsType* BbsTypeOfKeyword(const Text& keyword) {
  for (const BbsType& type : kBbsTypes)
    if (keyword == type.keyword) return &type;
  return nullptr;
}

DropFileResult ReadDropFile(const DropFileRequest& request, DoorSessionRecord& record) {
  const BbsType& type = *request.type;
  Reading r{type, LocateDropFile(type, request.location, request.node), record, {}};
  record.DropPath = r.where.folder;
  r.result.path = r.where.folder + r.where.name;
  DropFileResult& result = type.format->lines ? ReadLines(r) : ReadPcboard(r);
  if (!GivesNode(*type.format)) {
    int16_t named = IsDorinfo(type) ? NodeOfDorinfoName(r.where.name) : 0;
    if (request.node > 0) record.NodeNumber = request.node;
    else if (named > 0) record.NodeNumber = named;
  }
  return result;
}

// Opens and closes the file to see that it is there and readable. Only a
// regular file opens, so a FIFO or a device named like a drop file is "not
// found" at once, never waited on or read.
bool DropFileExists(const Text& name) {
  if (name.empty()) return false;
  DosFile file;
  if (DosOpen(file, name, kDosRead) != kDosOk) return false;
  return DosClose(file) == kDosOk;
}

// Blanks off both ends; tabs, NULs and the rest stay.
void TrimBlanks(Text& text) {
  int start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  int end = text.size();
  while (end > start && text[end - 1] == ' ') --end;
  text = text.Mid(start, end - start);
}
