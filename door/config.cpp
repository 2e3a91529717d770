// The command line, the door configuration file and the local logon.
//
// The configuration file is five text lines:
//   1  BBS type keyword (GAP, PCB, SF, RBBS, WC, TRIBBS, WWIV), any case
//   2  directory of the drop file, with or without a final "\"
//   3  free text, not used
//   4  free text, not used
//   5  locked serial speed in bit/s; 0 or absent: not locked
// Anything after line 5 is never read.
#include "door/config.h"

#include <cstdio>

#include "door/dropfiles.h"
#include "door/session.h"
#include "door/textfile.h"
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
};

// The keywords in the order they are tried.
constexpr BbsTypeEntry kBbsTypes[] = {
    {"GAP", ReadDoorSys},  {"PCB", ReadPcboardSys}, {"SF", ReadSfdoors},
    {"RBBS", ReadDorinfo}, {"WC", ReadCallinfo},    {"TRIBBS", ReadTribbsSys},
    {"WWIV", ReadChainTxt},
};

// Longest name the local logon takes.
constexpr int kLocalNameMax = 40;

// Code page 437's upper half as Unicode, for messages written to standard
// error (a board's log is UTF-8; the local screen takes the bytes as they
// are).
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Writes the message and a line end to standard error in UTF-8.
void WriteStandardError(const Text& message) {
  char out[Text::kMax * 3 + 2];
  int n = 0;
  for (int i = 0; i < message.size(); ++i) {
    uint8_t c = message[i];
    if (c < 0x80) {
      out[n++] = static_cast<char>(c);
      continue;
    }
    char16_t u = kCp437High[c - 0x80];
    if (u < 0x800) {
      out[n++] = static_cast<char>(0xC0 | (u >> 6));
    } else {
      out[n++] = static_cast<char>(0xE0 | (u >> 12));
      out[n++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    }
    out[n++] = static_cast<char>(0x80 | (u & 0x3F));
  }
  out[n++] = '\n';
  std::fwrite(out, 1, static_cast<size_t>(n), stderr);
  std::fflush(stderr);
}

// The first reader whose keyword equals the upper-cased type, or null.
void (*ReaderOfType(const Text& type))() {
  for (const BbsTypeEntry& entry : kBbsTypes)
    if (type == entry.keyword) return entry.reader;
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
  DosHalt(0);
}

// Parameter 2 is "/L" in any case.
bool DoorLocalLogonRequested() {
  return DoorParamCount() >= 2 && UpperCaseText(DoorParam(2)) == "/L";
}

// The configuration file, then the local logon or the drop file.
void ReadDoorConfig() {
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
  void (*reader_of_type)() = ReaderOfType(upper_type);
  if (!reader_of_type)
    DoorFail(Text(kDoorBox) + "Error in configuration--invalid BBS type '" + upper_type + "'!");
  reader_of_type();

  if (DoorSession.LockedBaudRate != 0) {
    char speed[16];
    std::snprintf(speed, sizeof speed, "%ld", static_cast<long>(DoorSession.LockedBaudRate));
    DoorStartupMessage(Text(kDoorBox) + "Serial port locked at: " + speed);
  }
}
