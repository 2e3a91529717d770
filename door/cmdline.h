// The door's command line. Two forms are read:
//
//   casino CONFIG [/L | IRQ]              the door's classic form
//   casino [OPTION]... [CONFIG [/L | IRQ]]
//
// The options stand in for the configuration file's lines, so that a
// board's door entry needs no file of its own: -d/--dropfile the drop file
// or its folder (line 2), -t/--type the BBS type (line 1; else taken from
// the drop file's name), -s/--locked-speed (line 5); -n/--node the node,
// -l/--local the local logon (as /L), -f/--folder the door's own folder
// (for boards that start a door elsewhere), --line the caller's line in
// DOOR_COMn's words, -h/--help and -V/--version. An option given beside a
// configuration file wins over its line. Arguments
// that are not options are the parameters, numbered as the classic form
// numbers them; "--" ends the options, and a "-" followed by a digit (an
// interrupt line such as -1) is a parameter.
#pragma once

#include <cstdint>

#include "door/setup.h"
#include "platform/text.h"


// What the options said. Texts are as typed (the type upper-cased).
struct DoorCommandLineRecord {
  bool help = false;
  bool version = false;
  bool local = false;         // -l/--local (or /L as parameter 2)
  Text drop;                  // -d/--dropfile; empty when not given
  Text type;                  // -t/--type, upper-cased; empty when not given
  int16_t node = 0;           // -n/--node; 0 when not given
  Text folder;                // -f/--folder; empty when not given
  Text line;                  // --line; empty when not given
  bool locked_given = false;  // -s/--locked-speed was given
  int32_t locked_speed = 0;
  Text error;                 // the first usage error, as the message shows it; empty when none
};

// Keeps the command line as the program received it and reads its
// options (main calls this before DoorStartup).
void DoorSetCommandLine(int argc, char** argv);
const DoorCommandLineRecord& DoorCommandLine();
// Number of parameters (the arguments that are not options).
int DoorParamCount();
// Parameter index (1-based, as DOS numbers them), cut at 255 characters;
// empty when there is no such parameter.
Text DoorParam(int index);
// The local logon was asked for: "/L" in any case as parameter 2, or
// -l/--local.
bool DoorLocalLogonRequested();

// The node the board gave on the command line (--node) or in its
// environment (WWIV_INSTANCE of WWIV 5, SBBSNNUM of Synchronet); 0 when
// none says.
int16_t DoorNodeGiven();
// Enters the door's folder that --folder names, so that every relative
// name from here on (the door's own files, and the paths of the command
// line) is taken from there; ends the door when it cannot. Nothing without
// --folder.
void DoorEnterFolder();
// --line for the caller's port: sets DOOR_COMn of the port the drop file
// named, so that the caller's line, the sysop console's rule and a check
// all see it as the board's setting. Nothing without --line or for a
// local visit.
void DoorApplyLineOption();

// The usage text (for --help) and the version line (for --version).
const char* DoorUsageText();
Text DoorVersionLine();
// Answers --help and --version on standard output and ends the program
// (exit code 0); does nothing for any other command line.
void DoorAnswerHelpOrVersion();

// Puts the options into the configuration as read (all empty when there is
// no configuration file): the type, the drop file's place and the locked
// speed the options give replace its lines. Without a type, the drop
// file's name tells it (for a folder: the first kind of drop file found
// in it, DOOR32.SYS first, then DOOR.SYS, CHAIN.TXT, DORINFOn.DEF,
// PCBOARD.SYS, SFDOORS.DAT, CALLINFO.BBS, TRIBBS.SYS); a failure when it
// cannot be told.
DoorReadResult DoorApplyOptions(DoorSetup* setup);
