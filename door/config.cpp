// The command line, the door configuration file and the local logon.
//
// The configuration file is five text lines:
//   1  BBS type keyword (GAP, PCB, SF, RBBS, WC, TRIBBS, WWIV, DOOR32), any
//      case
//   2  directory of the drop file, with or without a final "\"
//   3  free text, not used
//   4  free text, not used
//   5  locked serial speed in bit/s; 0 or absent: not locked
// Anything after line 5 is never read.
#include "door/config.h"
#include "door/log.h"

#include <cstdio>

#include "door/dropfiles.h"
#include "door/session.h"
#include "door/textfile.h"
#include "platform/charset.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/sysop_console.h"
#include "platform/video.h"

namespace {

// The command line as main received it.
struct CommandLineRecord {
  int argc = 0;
  char** argv = nullptr;
};
CommandLineRecord CommandLine;

// One BBS type keyword and the reader of the drop file it selects.
struct BbsTypeEntry {
  const char* keyword;
  void (*reader)();
  const char* file;  // the drop file it reads, for the log
};

// The keywords in the order they are tried.
constexpr BbsTypeEntry kBbsTypes[] = {
    {"GAP", ReadDoorSys, "DOOR.SYS"},      {"PCB", ReadPcboardSys, "PCBOARD.SYS"},
    {"SF", ReadSfdoors, "SFDOORS.DAT"},    {"RBBS", ReadDorinfo, "DORINFO1.DEF"},
    {"WC", ReadCallinfo, "CALLINFO.BBS"},  {"TRIBBS", ReadTribbsSys, "TRIBBS.SYS"},
    {"WWIV", ReadChainTxt, "CHAIN.TXT"},   {"DOOR32", ReadDoor32Sys, "DOOR32.SYS"},
};

// The drop file the configuration named, once read.
const char* DropFileRead = "";

// Longest name the local logon takes.
constexpr int kLocalNameMax = 40;

// Writes the message to standard error in the form that fits where it goes.
void WriteStandardError(const Text& message) { DosWriteStandardError(message); }

// The first reader whose keyword equals the upper-cased type, or null.
const BbsTypeEntry* EntryOfType(const Text& type) {
  for (const BbsTypeEntry& entry : kBbsTypes)
    if (type == entry.keyword) return &entry;
  return nullptr;
}

// Asks for the player's name at the console until one is given.
void LocalLogon() {
  DoorStartupMessage(Text(kDoorBox) + "Local Logon");
  Text name;
  do {
    VideoWriteText(Text(kDoorBox) + "Please enter your name: ");
    VideoFlush();
    // Without a keyboard the question could never be answered: end the
    // door rather than wait for ever.
    if (!KeyReadLine(name, kLocalNameMax))
      DoorFail(Text(kDoorBox) + "ERROR: No local keyboard for the local logon!");
  } while (name.empty());
  DoorSession.UserName = name;
}

}  // namespace

// Keeps main's argument vector for the parameters.
void DoorSetCommandLine(int argc, char** argv) {
  CommandLine.argc = argc;
  CommandLine.argv = argv;
}

// Parameters after the program's name.
int DoorParamCount() { return CommandLine.argc > 1 ? CommandLine.argc - 1 : 0; }

// One parameter as typed, cut at 255 characters.
Text DoorParam(int index) {
  if (index < 1 || index > DoorParamCount() || !CommandLine.argv[index]) return Text();
  return Text(CommandLine.argv[index]);
}

// a-z to A-Z; code page 437's accented letters stay as they are.
Text UpperCaseText(const Text& text) {
  Text upper = text;
  for (int i = 0; i < upper.len; ++i)
    if (upper.data[i] >= 'a' && upper.data[i] <= 'z') upper.data[i] = static_cast<char>(upper.data[i] - 32);
  return upper;
}

// A start-up message for the sysop (and the board's log).
void DoorStartupMessage(const Text& message) {
  VideoWriteText(message + "\r\n");
  if (!SysopConsolePresent()) WriteStandardError(message);
}

// Two bells, the message, and the door's end with exit code 0.
void DoorFail(const Text& message) {
  VideoWriteText(Text("\a\a") + message + "\r\n");
  if (!SysopConsolePresent()) WriteStandardError(message);
  DoorLogFailure(message);
  DoorLogSetEnding("failed");
  DosHalt(0);
}

const char* DoorDropFileRead() { return DropFileRead; }

// Parameter 2 is "/L" in any case.
bool DoorLocalLogonRequested() {
  return DoorParamCount() >= 2 && UpperCaseText(DoorParam(2)) == "/L";
}

// The configuration file, then the local logon or the drop file.
void ReadDoorConfig() {
  DropFileRead = "";
  if (DoorParamCount() < 1)
    DoorFail(Text(kDoorBox) + "ERROR: Config file name not specified on command line!");
  Text name = DoorParam(1);
  TextReader reader;
  if (TextOpen(reader, name) != kDosOk)
    DoorFail(Text(kDoorBox) + "ERROR: Unable to open file '" + name + "'!");
  Text type = TextReadLine(reader);
  DoorSession.DropPath = TextReadLine(reader);
  TextReadLine(reader);
  TextReadLine(reader);
  DoorSession.LockedBaudRate = TextReadNumber(reader);
  int error = reader.error;
  TextClose(reader);
  if (error != kDosOk)
    DoorFail(Text(kDoorBox) + "Error in configuration file '" + name + "'!");

  if (DoorLocalLogonRequested()) {
    LocalLogon();
    return;
  }

  // The directory ends in a separator, so that the file's name can follow
  // it directly; "/" counts as one too, as it does in every path the door
  // opens. An empty line is the root directory.
  uint8_t last = DoorSession.DropPath.Last();
  if (DoorSession.DropPath.empty() || (last != '\\' && last != '/')) DoorSession.DropPath.Push('\\');

  Text upper_type = UpperCaseText(type);
  const BbsTypeEntry* entry = EntryOfType(upper_type);
  if (!entry)
    DoorFail(Text(kDoorBox) + "Error in configuration--invalid BBS type '" + upper_type + "'!");
  entry->reader();
  DropFileRead = entry->file;

  if (DoorSession.LockedBaudRate != 0) {
    char speed[16];
    std::snprintf(speed, sizeof speed, "%ld", static_cast<long>(DoorSession.LockedBaudRate));
    DoorStartupMessage(Text(kDoorBox) + "Serial port locked at: " + speed);
  }
}
