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

#include "door/cmdline.h"
#include "door/dropfiles.h"
#include "door/exitcodes.h"
#include "door/session.h"
#include "door/textfile.h"
#include "platform/charset.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/sysop_console.h"
#include "platform/video.h"

namespace {

// The drop file the configuration named, once read.
Text DropFileRead;
Text DropFileFound;  // its path, as it was opened

// The node given by the command line or the environment, 0 when none.
int16_t KnownNode = 0;

// Longest name the local logon takes.
constexpr int kLocalNameMax = 40;

// Writes the message to standard error in the form that fits where it goes.
void WriteStandardError(const Text& message) { DosWriteStandardError(message); }

// A failure with the door's message.
DoorReadResult Failed(const Text& message, int exit_code) {
  DoorReadResult result;
  result.ok = false;
  result.message = message;
  result.exit_code = exit_code;
  return result;
}

// Asks for the player's name at the console until one is given.
DoorReadResult LocalLogon() {
  DoorStartupMessage(Text(kDoorBox) + "Local Logon");
  Text name;
  do {
    VideoWriteText(Text(kDoorBox) + "Please enter your name: ");
    VideoFlush();
    // Without a keyboard the question could never be answered: end the
    // door rather than wait for ever.
    if (!KeyReadLine(name, kLocalNameMax))
      return Failed(Text(kDoorBox) + "ERROR: No local keyboard for the local logon!", kDoorExitCallerLine);
  } while (name.empty());
  DoorSession.UserName = name;
  return DoorReadResult();
}

}  // namespace

// A start-up message for the sysop (and the board's log).
void DoorStartupMessage(const Text& message) {
  VideoWriteText(message + "\r\n");
  if (!SysopConsolePresent()) WriteStandardError(message);
}

// Two bells, the message, and the door's end with the exit code.
const char* DoorDropFileRead() { return DropFileRead.c_str(); }
const Text& DoorDropFilePath() { return DropFileFound; }

void DoorSetKnownNode(int16_t node) { KnownNode = node > 0 ? node : 0; }

// Lines 1, 2 and 5; 3 and 4 are read and not used, and nothing after
// line 5 is read at all.
DoorReadResult ReadConfigFile(const Text& name, DoorSetup* setup) {
  TextReader reader;
  if (TextOpen(reader, name) != kDosOk)
    return Failed(Text(kDoorBox) + "ERROR: Unable to open file '" + name + "'!", kDoorExitConfiguration);
  setup->type = TextReadLine(reader);
  setup->drop_location = TextReadLine(reader);
  TextReadLine(reader);
  TextReadLine(reader);
  setup->locked_baud_rate = TextReadNumber(reader);
  int error = reader.error;
  TextClose(reader);
  if (error != kDosOk)
    return Failed(Text(kDoorBox) + "Error in configuration file '" + name + "'!", kDoorExitConfiguration);
  return DoorReadResult();
}

// The BBS type in capitals chooses the drop file.
DropFileResult ReadSetupDropFile(const DoorSetup& setup, DoorSessionRecord& record) {
  Text upper_type = UpperCaseText(setup.type);
  DropFileRequest request;
  request.type = BbsTypeOfKeyword(upper_type);
  if (!request.type) {
    DropFileResult result;
    result.message = Text(kDoorBox) + "Error in configuration--invalid BBS type '" + upper_type + "'!";
    return result;
  }
  request.location = setup.drop_location;
  request.node = setup.node;
  return ReadDropFile(request, record);
}

Text DoorLockedSpeedNotice(int32_t locked_baud_rate) {
  if (locked_baud_rate == 0) return Text();
  char speed[16];
  std::snprintf(speed, sizeof speed, "%ld", static_cast<long>(locked_baud_rate));
  return Text(kDoorBox) + "Serial port locked at: " + speed;
}

// The configuration file (or the options that stand in for it), then the
// local logon or the drop file.
DoorReadResult ReadDoorConfig() {
  DropFileRead = Text();
  DropFileFound = Text();
  // Options can stand in for the whole file: a drop file, or the local logon.
  bool file_needed = !DoorLocalLogonRequested() && DoorCommandLine().drop.empty();
  if (DoorParamCount() < 1 && file_needed)
    return Failed(Text(kDoorBox) + "ERROR: Config file name not specified on command line!", kDoorExitCommandLine);
  DoorSetup setup;
  if (DoorParamCount() >= 1) {
    DoorReadResult read = ReadConfigFile(DoorParam(1), &setup);
    if (!read.ok) return read;
  }
  setup.node = KnownNode;
  DoorReadResult options = DoorApplyOptions(&setup);
  if (!options.ok) return options;
  DoorSession.DropPath = setup.drop_location;
  DoorSession.LockedBaudRate = setup.locked_baud_rate;
  if (DoorLocalLogonRequested()) return LocalLogon();

  DropFileResult drop = ReadSetupDropFile(setup, DoorSession);
  if (!drop.ok)
    return Failed(drop.message, BbsTypeOfKeyword(UpperCaseText(setup.type)) ? kDoorExitDropFile : kDoorExitConfiguration);
  DropFileRead = drop.path.Mid(DoorSession.DropPath.size());
  DropFileFound = drop.path;
  if (setup.locked_baud_rate != 0) DoorStartupMessage(DoorLockedSpeedNotice(setup.locked_baud_rate));
  return DoorReadResult();
}
