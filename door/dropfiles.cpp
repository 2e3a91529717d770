// The readers of the BBS drop files.
//
// The line-oriented files (DOOR.SYS, DORINFO1.DEF, CALLINFO.BBS,
// SFDOORS.DAT, CHAIN.TXT, TRIBBS.SYS, DOOR32.SYS) are read positionally: each reader
// walks its lines in order, throws away those it does not need and reads
// the rest as text or as numbers; lines past the last one it needs are never
// read, and missing lines at the end read as empty texts and zeros. A number
// that is not one is noticed only once the file is read to its end, and then
// fails the file. PCBOARD.SYS is a binary record completed from the caller's
// record in the board's USERS file.
#include "door/dropfiles.h"

#include <cstring>

#include "door/config.h"
#include "door/session.h"
#include "door/status.h"
#include "door/textfile.h"
#include "platform/dos.h"

namespace {

// How a drop file is named in its three failure messages. Each reader's
// messages differ only in the file name and in the wording of the reading
// failure.
struct DropFileMessages {
  const char* shown;         // the file's name as the messages show it
  const char* read_prefix;   // the reading failure up to the directory
  const char* read_suffix;   // what follows the name in the reading failure
};

constexpr DropFileMessages kDoorSysMessages = {"DOOR.SYS", "ERROR: Could not read from file: ", ""};
constexpr DropFileMessages kDorinfoMessages = {"DORINFO1.DEF", "ERROR reading from file: ", ""};
constexpr DropFileMessages kCallinfoMessages = {"CALLINFO.BBS", "ERROR reading from file: ", "!"};
constexpr DropFileMessages kSfdoorsMessages = {"SFDOORS.DAT", "ERROR reading from file: ", "!"};
constexpr DropFileMessages kPcboardMessages = {"PCBOARD.SYS", "ERROR reading from file: ", "!"};
constexpr DropFileMessages kUsersMessages = {"USERS", "ERROR reading from file: ", "!"};
constexpr DropFileMessages kChainMessages = {"CHAIN.TXT", "ERROR reading from file: ", "!"};
constexpr DropFileMessages kTribbsMessages = {"TRIBBS.SYS", "ERROR reading from file: ", "!"};
constexpr DropFileMessages kDoor32Messages = {"DOOR32.SYS", "ERROR reading from file: ", "!"};

// The drop directory as the messages show it.
Text ShownDirectory() { return UpperCaseText(DoorSession.DropPath); }

// Ends the door: the file is not there.
[[noreturn]] void FailNotFound(const DropFileMessages& m) {
  DoorFail(Text(kDoorBox) + "ERROR: " + ShownDirectory() + m.shown + " not found!");
}

// Ends the door: the file is there but does not open.
[[noreturn]] void FailOpening(const DropFileMessages& m) {
  DoorFail(Text(kDoorBox) + "ERROR opening file:  " + ShownDirectory() + m.shown + "!");
}

// Ends the door: the file could not be read in full, or held a field that
// is no number.
[[noreturn]] void FailReading(const DropFileMessages& m) {
  DoorFail(Text(kDoorBox) + m.read_prefix + ShownDirectory() + m.shown + m.read_suffix);
}

// The port of a "COMn" text: its fourth character's digit; anything else
// there, or no fourth character at all, is 0 (a local caller).
int16_t PortFromComText(const Text& line) {
  if (line.size() < 4) return 0;
  uint8_t c = line[3];
  return c >= '0' && c <= '9' ? static_cast<int16_t>(c - '0') : 0;
}

// Opens a line-oriented drop file: fails with the not-found message when
// tested_name does not exist, with the opening message when opened_name
// cannot be opened.
void OpenDropFile(TextReader& reader, const char* tested_name, const char* opened_name,
                  const DropFileMessages& m) {
  // One name: the open is the test, as the test is an open.
  if (std::strcmp(tested_name, opened_name) == 0) {
    if (TextOpen(reader, DoorSession.DropPath + opened_name) != kDosOk) FailNotFound(m);
    return;
  }
  if (!DropFileExists(DoorSession.DropPath + tested_name)) FailNotFound(m);
  if (TextOpen(reader, DoorSession.DropPath + opened_name) != kDosOk) FailOpening(m);
}

// Closes the file and fails with the reading message when any read since
// it was opened, or the close, went wrong.
void CloseDropFile(TextReader& reader, const DropFileMessages& m) {
  if (TextClose(reader) != kDosOk) FailReading(m);
}

// Throws away count lines.
void SkipLines(TextReader& reader, int count) {
  for (int i = 0; i < count; ++i) TextSkipLine(reader);
}

// A 16-bit field keeps the low 16 bits of what was read.
int16_t Low16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }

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
constexpr int kPcboardSysSize = 128;
constexpr int kPcboardErrorCorrecting = 10;  // "1": error-correcting link
constexpr int kPcboardAnsi = 11;             // "Y": the caller takes ANSI
constexpr int kPcboardDteSpeed = 13;         // 5 characters: port speed
constexpr int kPcboardSpeed = 18;            // 5 characters: connect speed or "Local"
constexpr int kPcboardSpeedWidth = 5;
constexpr int kPcboardUserRecord = 23;       // int16: record in USERS, from 1
constexpr int kPcboardName = 84;             // 25 characters
constexpr int kPcboardNameWidth = 25;
constexpr int kPcboardTimeLimit = 109;       // int16: minutes
constexpr int kPcboardNode = 111;            // byte
constexpr int kPcboardComPort = 125;         // digit of the port

// USERS: 400-byte records, the first one at byte 0.
constexpr int kUsersRecordSize = 400;
constexpr int kUsersLocation = 25;  // 24 characters
constexpr int kUsersLocationWidth = 24;
constexpr int kUsersPhone = 61;     // 13 characters
constexpr int kUsersPhoneWidth = 13;
constexpr int kUsersSecurity = 107;  // byte

// Speed a remote caller is served at when PCBOARD.SYS names no speed that
// reads as one.
constexpr int32_t kPcboardFallbackSpeed = 38400;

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
  return ok ? value : kPcboardFallbackSpeed;
}

// DOOR32.SYS: the comm types of line 1.
constexpr int16_t kCommLocal = 0;
// Speed a DOOR32.SYS caller on a serial or telnet line is served at when
// line 3 gives none: such a caller is remote whatever the line says.
constexpr int32_t kDoor32FallbackSpeed = 38400;
// The lines of a DOOR32.SYS; a shorter file is no DOOR32.SYS.
constexpr int kDoor32Lines = 11;

// DOOR32.SYS line 10, the emulation: a digit (0 ASCII, 1 ANSI, 2 Avatar,
// 3 RIP, 4 the most the terminal has) or, from some boards, the word.
// Only plain ASCII is no ANSI; the terminal probe decides in the end.
bool Door32Ansi(const Text& emulation) {
  return !(emulation == "0" || UpperCaseText(emulation) == "ASCII");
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

}  // namespace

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

// DOOR.SYS: port, speed, node, name, location, phone, security, minutes,
// graphics, alias and error correction.
void ReadDoorSys() {
  const DropFileMessages& m = kDoorSysMessages;
  TextReader reader;
  OpenDropFile(reader, "door.sys", "door.sys", m);
  DoorSessionRecord& s = DoorSession;
  s.ComPort = PortFromComText(TextReadLine(reader));  // 1
  if (s.ComPort != 0) {
    s.BaudRate = TextReadNumber(reader);  // 2
  } else {
    TextSkipLine(reader);
    s.BaudRate = 0;
  }
  SkipLines(reader, 1);                              // 3
  s.NodeNumber = Low16(TextReadNumber(reader));      // 4
  SkipLines(reader, 5);                              // 5-9
  s.UserName = TextReadLine(reader);                 // 10
  s.Location = TextReadLine(reader);                 // 11
  s.Phone = TextReadLine(reader);                    // 12
  SkipLines(reader, 2);                              // 13-14
  s.SecurityLevel = Low16(TextReadNumber(reader));   // 15
  SkipLines(reader, 3);                              // 16-18
  s.TimeLimit = TimeLimitFromMinutes(TextReadNumber(reader));  // 19
  s.AnsiOn = TextReadLine(reader) == "GR";           // 20
  SkipLines(reader, 15);                             // 21-35
  s.Alias = TextReadLine(reader);                    // 36
  SkipLines(reader, 1);                              // 37
  if (TextReadLine(reader) == "Y") s.ErrorCorrecting = true;  // 38
  CloseDropFile(reader, m);
}

// DORINFO1.DEF: port, speed, first and last name, location, graphics,
// security and minutes.
void ReadDorinfo() {
  const DropFileMessages& m = kDorinfoMessages;
  TextReader reader;
  OpenDropFile(reader, "dorinfo1.def", "dorinfo1.def", m);
  DoorSessionRecord& s = DoorSession;
  SkipLines(reader, 3);                               // 1-3
  s.ComPort = PortFromComText(TextReadLine(reader));  // 4
  s.BaudRate = TextReadNumber(reader);                // 5: "2400 BAUD,N,8,1"
  SkipLines(reader, 1);                               // 6
  Text first = TextReadLine(reader);                  // 7
  Text last = TextReadLine(reader);                   // 8
  s.UserName = first + " " + last;
  s.Alias = s.UserName;
  s.Location = TextReadLine(reader);                  // 9
  s.AnsiOn = TextReadLine(reader) == "1";             // 10
  s.SecurityLevel = Low16(TextReadNumber(reader));    // 11
  s.TimeLimit = TimeLimitFromMinutes(TextReadNumber(reader));  // 12
  CloseDropFile(reader, m);
}

// CALLINFO.BBS: name, speed code, location, security, minutes, graphics,
// phone, port, connection type and node.
void ReadCallinfo() {
  const DropFileMessages& m = kCallinfoMessages;
  TextReader reader;
  OpenDropFile(reader, "callinfo.bbs", "callinfo.bbs", m);
  DoorSessionRecord& s = DoorSession;
  s.UserName = TextReadLine(reader);  // 1
  s.Alias = s.UserName;
  bool ok = false;
  // 2: a speed code; a line that is no number is code 0.
  switch (TextToNumber(TextReadLine(reader), &ok)) {
    case 0: s.BaudRate = 2400; break;
    case 1: s.BaudRate = 300; break;
    case 2: s.BaudRate = 1200; break;
    case 3: s.BaudRate = 9600; break;
    case 4: s.BaudRate = 19200; break;
    case 5: s.BaudRate = 0; break;
    // Boards of today write 6 for their telnet callers.
    case 6: s.BaudRate = 38400; break;
    default: break;
  }
  s.Location = TextReadLine(reader);                  // 3
  s.SecurityLevel = Low16(TextReadNumber(reader));    // 4
  s.TimeLimit = TimeLimitFromMinutes(TextReadNumber(reader));  // 5
  s.AnsiOn = TextReadLine(reader) == "COLOR";         // 6
  SkipLines(reader, 10);                              // 7-16
  s.Phone = TextReadLine(reader);                     // 17
  SkipLines(reader, 11);                              // 18-28
  s.ComPort = PortFromComText(TextReadLine(reader));  // 29
  SkipLines(reader, 3);                               // 30-32
  if (TextReadLine(reader) != "Normal Connection") s.ErrorCorrecting = true;  // 33
  SkipLines(reader, 1);                               // 34
  s.NodeNumber = Low16(TextReadNumber(reader));       // 35
  CloseDropFile(reader, m);
}

// SFDOORS.DAT: name, speed, port, minutes, graphics, security, error
// correction and node.
void ReadSfdoors() {
  const DropFileMessages& m = kSfdoorsMessages;
  TextReader reader;
  OpenDropFile(reader, "sfdoors.dat", "sfdoors.dat", m);
  DoorSessionRecord& s = DoorSession;
  SkipLines(reader, 1);                               // 1
  s.UserName = TextReadLine(reader);                  // 2
  s.Alias = s.UserName;
  SkipLines(reader, 2);                               // 3-4
  s.BaudRate = TextReadNumber(reader);                // 5
  s.ComPort = Low16(TextReadNumber(reader));          // 6
  s.TimeLimit = TimeLimitFromMinutes(TextReadNumber(reader));  // 7
  SkipLines(reader, 2);                               // 8-9
  s.AnsiOn = TextReadLine(reader) == "TRUE";          // 10
  s.SecurityLevel = Low16(TextReadNumber(reader));    // 11
  SkipLines(reader, 9);                               // 12-20
  if (TextReadLine(reader) == "TRUE") s.ErrorCorrecting = true;  // 21
  SkipLines(reader, 2);                               // 22-23
  s.NodeNumber = Low16(TextReadNumber(reader));       // 24
  CloseDropFile(reader, m);
}

// PCBOARD.SYS and USERS: both must exist before either is opened.
void ReadPcboardSys() {
  const Text sys_name = DoorSession.DropPath + "pcboard.sys";
  const Text users_name = DoorSession.DropPath + "USERS";
  if (!DropFileExists(sys_name)) FailNotFound(kPcboardMessages);
  if (!DropFileExists(users_name)) FailNotFound(kUsersMessages);

  DosFile file;
  uint8_t sys[kPcboardSysSize];
  if (DosOpen(file, sys_name, kDosRead) != kDosOk) FailOpening(kPcboardMessages);
  bool read_ok = ReadExactly(file, sys, kPcboardSysSize);
  if (DosClose(file) != kDosOk || !read_ok) FailReading(kPcboardMessages);

  uint8_t user[kUsersRecordSize];
  if (DosOpen(file, DoorSession.DropPath + "users", kDosRead) != kDosOk) FailOpening(kUsersMessages);
  read_ok = ReadUsersRecord(file, FieldInt16(sys, kPcboardUserRecord), user);
  if (DosClose(file) != kDosOk || !read_ok) FailReading(kUsersMessages);

  DoorSessionRecord& s = DoorSession;
  // A non-digit gives a number outside 1-4: no port is opened.
  s.ComPort = static_cast<int16_t>(sys[kPcboardComPort] - '0');
  s.ErrorCorrecting = sys[kPcboardErrorCorrecting] == '1';
  s.NodeNumber = sys[kPcboardNode];
  s.BaudRate = PcboardSpeed(sys);
  s.UserName = FieldText(sys, kPcboardName, kPcboardNameWidth);
  TrimBlanks(s.UserName);
  s.Alias = s.UserName;
  s.Location = FieldText(user, kUsersLocation, kUsersLocationWidth);
  TrimBlanks(s.Location);
  s.AnsiOn = sys[kPcboardAnsi] == 'Y';
  s.SecurityLevel = user[kUsersSecurity];
  s.TimeLimit = TimeLimitFromMinutes(FieldInt16(sys, kPcboardTimeLimit));
  s.Phone = FieldText(user, kUsersPhone, kUsersPhoneWidth);
  TrimBlanks(s.Phone);
}

// CHAIN.TXT: alias, name, security, graphics, seconds left, speed and port.
void ReadChainTxt() {
  const DropFileMessages& m = kChainMessages;
  TextReader reader;
  OpenDropFile(reader, "CHAIN.TXT", "CHAIN.TXT", m);
  DoorSessionRecord& s = DoorSession;
  SkipLines(reader, 1);                               // 1
  s.Alias = TextReadLine(reader);                     // 2
  s.UserName = TextReadLine(reader);                  // 3
  SkipLines(reader, 7);                               // 4-10
  s.SecurityLevel = Low16(TextReadNumber(reader));    // 11
  SkipLines(reader, 2);                               // 12-13
  s.AnsiOn = TextReadLine(reader) == "1";             // 14
  SkipLines(reader, 1);                               // 15
  // 16: seconds left, read in full so that more than nine hours survive.
  s.TimeLimit = TimeLimitFromMinutes(TextReadNumber(reader) / 60);
  SkipLines(reader, 3);                               // 17-19
  // 20: the speed, or "KB" for a caller at the board's own keyboard.
  s.BaudRate = TextReadNumber(reader, "KB");
  s.ComPort = Low16(TextReadNumber(reader));          // 21
  CloseDropFile(reader, m);
}

// TRIBBS.SYS: name, security, graphics, minutes, node, port, speed, error
// correction and alias.
void ReadTribbsSys() {
  const DropFileMessages& m = kTribbsMessages;
  TextReader reader;
  OpenDropFile(reader, "tribbs.sys", "TRIBBS.SYS", m);
  DoorSessionRecord& s = DoorSession;
  SkipLines(reader, 1);                               // 1
  s.UserName = TextReadLine(reader);                  // 2
  SkipLines(reader, 1);                               // 3
  s.SecurityLevel = Low16(TextReadNumber(reader));    // 4
  SkipLines(reader, 1);                               // 5
  s.AnsiOn = TextReadLine(reader) == "Y";             // 6
  s.TimeLimit = TimeLimitFromMinutes(TextReadNumber(reader));  // 7
  SkipLines(reader, 3);                               // 8-10
  s.NodeNumber = Low16(TextReadNumber(reader));       // 11
  s.ComPort = Low16(TextReadNumber(reader));          // 12
  s.BaudRate = TextReadNumber(reader);                // 13
  SkipLines(reader, 2);                               // 14-15
  if (TextReadLine(reader) == "Y") s.ErrorCorrecting = true;  // 16
  SkipLines(reader, 2);                               // 17-18
  s.Alias = TextReadLine(reader);                     // 19
  CloseDropFile(reader, m);
}

// DOOR32.SYS: comm type and handle, speed, name, alias, security, minutes,
// emulation and node, eleven lines in all.
//
//   1  comm type: 0 local, 1 serial, 2 telnet (on Linux 0 is also written
//      for a remote caller on standard input/output)
//   2  comm or socket handle: a descriptor number, 0 or -1 for none
//   3  speed in bit/s
//   4  the board's name and version (not used)
//   5  the caller's record number (not used)
//   6  real name             7  alias
//   8  security level        9  minutes left
//   10 emulation             11 node
//
// The visit's line is COM1's (DOOR_COM1, when set, says where it is);
// door/callerline.h decides it from lines 1 to 3 otherwise.
void ReadDoor32Sys() {
  const DropFileMessages& m = kDoor32Messages;
  TextReader reader;
  OpenDropFile(reader, "door32.sys", "door32.sys", m);
  DoorSessionRecord& s = DoorSession;
  s.CommType = Low16(TextReadNumber(reader));       // 1
  s.CommHandle = TextReadNumber(reader);            // 2
  s.BaudRate = TextReadNumber(reader);              // 3
  SkipLines(reader, 2);                             // 4-5
  s.UserName = TextReadLine(reader);                // 6
  s.Alias = TextReadLine(reader);                   // 7
  s.SecurityLevel = Low16(TextReadNumber(reader));  // 8
  s.TimeLimit = TimeLimitFromMinutes(TextReadNumber(reader));  // 9
  s.AnsiOn = Door32Ansi(TextReadLine(reader));      // 10
  // 11: the node; a file that ends before it is cut short.
  bool complete = !TextAtEnd(reader);
  s.NodeNumber = Low16(TextReadNumber(reader));
  s.ComPort = 1;
  if (s.CommType != kCommLocal && s.BaudRate == 0) s.BaudRate = kDoor32FallbackSpeed;
  CloseDropFile(reader, m);
  if (!complete) FailReading(m);
}
