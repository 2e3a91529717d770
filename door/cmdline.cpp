// The door's command line: the classic parameters and the options that
// stand in for the configuration file.
#include "door/cmdline.h"

#include <cstdio>
#include <cstring>

#include "door/setup.h"
#include "door/dropfiles.h"
#include "door/exitcodes.h"
#include "door/session.h"
#include "door/textfile.h"
#include "door/version.h"
#include "platform/dos.h"

namespace {

// The most parameters kept (the classic form reads two; more are ignored).
constexpr int kParamsKept = 8;

// The argument strings are not copied: argv is the caller's array, and params holds positions in
// it. DoorParam reads through both on every call, so the array and its strings must outlive every
// use of the parameters.
struct CommandLineState {
  int argc = 0;
  char** argv = nullptr;
  int params[kParamsKept] = {};  // argv indices of the parameters
  int param_count = 0;
  DoorCommandLineRecord options;
};
// The one record of the command line. Parse and its helpers fill it, and the functions outside
// this namespace only read it, apart from DoorSetCommandLine.
CommandLineState CommandLine;

// The order in which a folder given without a type is searched: the drop
// files today's boards write first come first.
constexpr const char* kFolderSearch[] = {"DOOR32", "GAP", "WWIV", "RBBS", "PCB", "SF", "WC", "TRIBBS"};

// The highest node number the caller record holds.
constexpr int32_t kNodeMax = 32767;

// The option's word as the messages show it ("--node", "-n").
Text OptionShown(const char* arg, int length) { return Text(arg, static_cast<size_t>(length)); }

// Parsing goes on after a mistake, so later ones may follow; only the first message is kept. With
// "-n 0 --bogus" the sysop reads about the node, not about the unknown option.
void UsageError(const Text& message) {
  if (CommandLine.options.error.empty()) CommandLine.options.error = message;
}

// A whole number in range, else a usage error naming the option.
int32_t NumberOption(const Text& shown, const Text& value, int32_t low, int32_t high) {
  bool ok = false;
  int32_t n = TextToNumber(value, &ok);
  // Emptiness is tested apart from ok, so "--node=" is refused whatever the conversion reports for
  // an empty text. Both ends of the range are allowed.
  if (!ok || value.empty() || n < low || n > high) {
    char range[48];
    std::snprintf(range, sizeof range, "a number from %ld to %ld", static_cast<long>(low), static_cast<long>(high));
    UsageError(Text(kDoorBox) + "ERROR: " + shown + " takes " + range + ", not '" + value + "'!");
    // This 0 only fills the field. For --locked-speed it is also a legal value, so the recorded
    // error, not the number, tells that the option was refused.
    return 0;
  }
  return n;
}

bool KnownType(const Text& type) { return BbsTypeOfKeyword(type) != nullptr; }

// Takes one option that has a value.
void TakeValue(char letter, const Text& shown, const Text& value) {
  DoorCommandLineRecord& o = CommandLine.options;
  // The letter is the one in kOptions, whichever form was typed. An option given twice keeps its
  // last value: "-n 3 -n 5" leaves node 5, though an error from the first stays recorded.
  switch (letter) {
    case 'd':
      o.drop = value;
      if (value.empty()) UsageError(Text(kDoorBox) + "ERROR: " + shown + " takes a drop file or its folder!");
      break;
    case 't':
      o.type = UpperCaseText(value);
      if (!KnownType(o.type))
        UsageError(Text(kDoorBox) + "ERROR: " + shown + " '" + value +
                   "' is no BBS type (DOOR32, GAP, WWIV, RBBS, PCB, SF, WC, TRIBBS)!");
      break;
    case 'n':
      // The cast loses nothing, for kNodeMax is the largest int16_t. A refused value leaves 0,
      // which reads as no node given.
      o.node = static_cast<int16_t>(NumberOption(shown, value, 1, kNodeMax));
      break;
    case 's':
      // A speed of 0 is accepted, so the number alone cannot show whether the option was there.
      // DoorApplyOptions goes by this flag.
      o.locked_given = true;
      o.locked_speed = NumberOption(shown, value, 0, 2147483647);
      break;
    case 'f':
      o.folder = value;
      if (value.empty()) UsageError(Text(kDoorBox) + "ERROR: " + shown + " takes the door's folder!");
      break;
    case 'L':
      o.line = value;
      if (value.empty()) UsageError(Text(kDoorBox) + "ERROR: " + shown + " takes the caller's line!");
      break;
  }
}

// The letter does two jobs: it is the short form and the key by which TakeValue and TakeFlag know
// the option. A new entry needs its branch in the one that takes_value selects, else it is
// accepted and has no effect.
struct OptionSpec {
  char letter;
  const char* name;
  bool takes_value;
};
constexpr OptionSpec kOptions[] = {
    {'d', "dropfile", true}, {'t', "type", true},   {'n', "node", true},     {'s', "locked-speed", true},
    {'f', "folder", true},   {'l', "local", false}, {'h', "help", false},    {'V', "version", false},
    // --line has no short form ('L' stands for it here only).
    {'L', "line", true},
};

void TakeFlag(char letter) {
  DoorCommandLineRecord& o = CommandLine.options;
  if (letter == 'l') o.local = true;
  if (letter == 'h') o.help = true;
  if (letter == 'V') o.version = true;
}

// 'L' is refused here so that "-L" is reported as unknown instead of quietly working as --line.
const OptionSpec* OptionByLetter(char letter) {
  for (const OptionSpec& spec : kOptions)
    if (spec.letter == letter && letter != 'L') return &spec;
  return nullptr;
}

// The name must match in full: n is its length up to any '=', and both length and letters are
// compared. "--node=4" finds "node" with n = 4, while the shortened "--nod" finds nothing.
const OptionSpec* OptionByName(const char* name, size_t n) {
  for (const OptionSpec& spec : kOptions)
    if (std::strlen(spec.name) == n && std::strncmp(spec.name, name, n) == 0) return &spec;
  return nullptr;
}

// The option's value in the argument after i ("-d PATH", "--dropfile
// PATH"); returns the next argument's index.
int TakeNextArgument(char letter, const Text& shown, int i) {
  // The next argument is taken as the value whatever it looks like: in "-d -l" the drop file is
  // "-l" and no local logon is asked for.
  if (i + 1 >= CommandLine.argc) {
    UsageError(Text(kDoorBox) + "ERROR: " + shown + " needs a value!");
    return i + 1;
  }
  TakeValue(letter, shown, Text(CommandLine.argv[i + 1]));
  return i + 2;
}

// "--name", "--name=value" or "--name value"; returns the next argument's index.
int TakeLong(int i) {
  const char* arg = CommandLine.argv[i];
  const char* name = arg + 2;
  const char* equals = std::strchr(name, '=');
  // For "--node=12" the '=' is 4 characters into the name, so n is 4 and the messages show the
  // first 2 + 4 characters, "--node", without the value.
  size_t n = equals ? static_cast<size_t>(equals - name) : std::strlen(name);
  Text shown = OptionShown(arg, static_cast<int>(2 + n));
  const OptionSpec* spec = OptionByName(name, n);
  if (!spec) {
    UsageError(Text(kDoorBox) + "ERROR: Unknown option '" + shown + "' (casino --help lists them)!");
    return i + 1;
  }
  if (!spec->takes_value) {
    if (equals) UsageError(Text(kDoorBox) + "ERROR: " + shown + " takes no value!");
    TakeFlag(spec->letter);
    return i + 1;
  }
  if (equals) {
    TakeValue(spec->letter, shown, Text(equals + 1));
    return i + 1;
  }
  return TakeNextArgument(spec->letter, shown, i);
}

// "-l", "-lV", "-dPATH" or "-d PATH"; returns the next argument's index.
int TakeShort(int i) {
  const char* arg = CommandLine.argv[i];
  // Flags may be run together, and the first letter that takes a value ends the run. "-ln3" sets
  // local, then gives n the rest, "3"; "-ln 3" finds no rest and takes the next argument. In "-dl"
  // the "l" is a path, not a flag.
  for (int k = 1; arg[k]; ++k) {
    const OptionSpec* spec = OptionByLetter(arg[k]);
    Text shown = Text("-") + Text::Char(static_cast<uint8_t>(arg[k]));
    if (!spec) {
      // The rest of the argument is dropped, but flags read before the unknown letter stay set.
      UsageError(Text(kDoorBox) + "ERROR: Unknown option '" + shown + "' (casino --help lists them)!");
      return i + 1;
    }
    if (!spec->takes_value) {
      TakeFlag(spec->letter);
      continue;
    }
    if (arg[k + 1]) {
      TakeValue(spec->letter, shown, Text(arg + k + 1));
      return i + 1;
    }
    return TakeNextArgument(spec->letter, shown, i);
  }
  return i + 1;
}

// An argument that is an option: "-" or "--" followed by something that
// is not a digit (a negative number is a parameter: the interrupt line).
bool IsOption(const char* arg) {
  // A lone "-" counts as a parameter.
  if (arg[0] != '-' || arg[1] == 0) return false;
  if (arg[1] == '-') return arg[2] != 0;
  return !(arg[1] >= '0' && arg[1] <= '9');
}

// Starts from a clean record, so a second command line keeps nothing of the first. Old entries in
// params may remain, but param_count hides them.
void Parse() {
  CommandLineState& c = CommandLine;
  c.param_count = 0;
  c.options = DoorCommandLineRecord();
  bool options_end = false;
  // The step is left to the body, because an option uses one or two arguments. A null entry also
  // ends the loop, even before argc is reached.
  for (int i = 1; i < c.argc && c.argv[i];) {
    const char* arg = c.argv[i];
    // Only the first "--" is swallowed; after it everything is a parameter, a second "--"
    // included.
    if (!options_end && std::strcmp(arg, "--") == 0) {
      options_end = true;
      ++i;
      continue;
    }
    if (!options_end && IsOption(arg)) {
      i = arg[1] == '-' ? TakeLong(i) : TakeShort(i);
      continue;
    }
    if (c.param_count < kParamsKept) c.params[c.param_count++] = i;
    ++i;
  }
}

bool EndsInSeparator(const Text& path) { return path.Last() == '/' || path.Last() == '\\'; }

}  // namespace

void DoorSetCommandLine(int argc, char** argv) {
  CommandLine.argc = argc;
  CommandLine.argv = argv;
  Parse();
}

// The reference is to the one shared record, so a later DoorSetCommandLine changes what its holder
// sees.
const DoorCommandLineRecord& DoorCommandLine() { return CommandLine.options; }

int DoorParamCount() { return CommandLine.param_count; }

// Options leave no gaps in the numbering: for "casino -n 4 DOOR.CFG" params[0] is 3, and
// DoorParam(1) gives "DOOR.CFG".
Text DoorParam(int index) {
  if (index < 1 || index > CommandLine.param_count) return Text();
  const char* arg = CommandLine.argv[CommandLine.params[index - 1]];
  return arg ? Text(arg) : Text();
}

// "/L" counts only in second place. In "casino DOOR.CFG /L" it asks for a local logon; in "casino
// -n 4 /L" it is parameter 1 and does not.
bool DoorLocalLogonRequested() {
  return CommandLine.options.local || (DoorParamCount() >= 2 && UpperCaseText(DoorParam(2)) == "/L");
}

int16_t DoorNodeGiven() {
  if (CommandLine.options.node > 0) return CommandLine.options.node;
  // The boards that tell their doors the node in the environment.
  for (const char* name : {"WWIV_INSTANCE", "SBBSNNUM"}) {
    Text given = DosGetEnv(name);
    bool ok = false;
    int32_t n = TextToNumber(given, &ok);
    // A variable that is unset, not a number or out of range is passed over without an error:
    // WWIV_INSTANCE=0 beside SBBSNNUM=12 gives node 12.
    if (ok && !given.empty() && n >= 1 && n <= kNodeMax) return static_cast<int16_t>(n);
  }
  return 0;
}

void DoorEnterFolder() {
  const Text& folder = CommandLine.options.folder;
  if (folder.empty()) return;
  if (DosChDir(folder) != kDosOk)
    DoorFail(Text(kDoorBox) + "ERROR: Cannot enter the door's folder '" + folder + "'!", kDoorExitCommandLine);
}

// Works from the session's port, so it has to run once the drop file has set that; with port 0 it
// does nothing.
void DoorApplyLineOption() {
  const Text& line = CommandLine.options.line;
  int16_t com = DoorSession.ComPort;
  if (line.empty() || com < 1 || com > 4) return;
  char name[16];
  std::snprintf(name, sizeof name, "DOOR_COM%d", static_cast<int>(com));
  DosSetEnv(name, line);
}

// A new option or type has to be added here by hand, as nothing ties this text to kOptions or
// kFolderSearch. The tests compare the first two lines exactly and look for the long option names.
const char* DoorUsageText() {
  return "Usage: casino CONFIG [/L | IRQ]\n"
         "       casino [OPTION]... [CONFIG]\n"
         "Druvo's Casino, a dice casino door: the board writes a drop file for the\n"
         "caller and starts the door in its folder.\n"
         "\n"
         "  CONFIG                  the door's five-line configuration file\n"
         "  /L                      a local logon: the sysop plays at this terminal\n"
         "  IRQ                     the serial card's interrupt line, 0-15\n"
         "\n"
         "Options (each stands in for its line of CONFIG, which they make unneeded):\n"
         "  -d, --dropfile PATH     the drop file, or the folder it is in\n"
         "  -t, --type TYPE         the drop file's kind: DOOR32, GAP (DOOR.SYS), WWIV\n"
         "                          (CHAIN.TXT), RBBS (DORINFOn.DEF), PCB (PCBOARD.SYS),\n"
         "                          SF (SFDOORS.DAT), WC (CALLINFO.BBS), TRIBBS;\n"
         "                          told by the drop file's name when not given\n"
         "  -s, --locked-speed BPS  the serial port's speed, whatever the caller's\n"
         "  -n, --node N            the node (else the drop file's; WWIV_INSTANCE or\n"
         "                          SBBSNNUM until the drop file is read)\n"
         "  -l, --local             a local logon, as /L\n"
         "  -f, --folder DIR        the door's own folder (screens, pages, GAMEDAT.MAP,\n"
         "                          CASINO.LOG); relative paths are taken from there\n"
         "      --line LINE         the caller's line, as DOOR_COMn says it, for the\n"
         "                          port the drop file names (connect:127.0.0.1:PORT ...)\n"
         "  -h, --help              this text\n"
         "  -V, --version           the version and the build\n"
         "\n"
         "Exit codes: 0 a visit ran, however it ended; 64 the command line;\n"
         "65 the configuration file; 66 the drop file; 67 the caller's line;\n"
         "2-106 a run-time error's number; a signal ends it as that signal.\n"
         "\n"
         "The caller's line: DOOR_COM1 .. DOOR_COM4 (stdio, fd:N, telnet-fd:N,\n"
         "connect:ADDR:PORT, a serial device ...); also DOOR_CONSOLE, DOOR_SHELL,\n"
         "DOOR_CHARSET, DOOR_PLAYER_KEY, DOOR_LOG and DOOR_BULLETINS. The README\n"
         "and casino(1) tell the rest.\n";
}

Text DoorVersionLine() { return Text("Druvo's Casino ") + DoorVersion() + " (" + DoorBuild() + ")"; }

void DoorAnswerHelpOrVersion() {
  const DoorCommandLineRecord& o = CommandLine.options;
  if (!o.help && !o.version) return;
  // With both options given, help is answered and the version is not.
  if (o.help)
    std::fputs(DoorUsageText(), stdout);
  else
    std::printf("casino (Druvo's Casino) %s (%s)\n", DoorVersion(), DoorBuild());
  std::fflush(stdout);
  DosHalt(kDoorExitVisit);
}

DoorReadResult DoorApplyOptions(DoorSetup* setup) {
  const DoorCommandLineRecord& o = CommandLine.options;
  DoorReadResult result;
  if (o.locked_given) setup->locked_baud_rate = o.locked_speed;
  if (!o.type.empty()) setup->type = o.type;
  if (o.drop.empty()) return result;
  // The drop file or its folder, as the readers take configuration line 2.
  setup->drop_location = o.drop;
  // A type from the configuration file counts here as much as --type: with GAP on its first line,
  // the name given to --dropfile is not used to tell the type.
  if (!setup->type.empty()) return result;
  // A path that is neither a folder nor ends in a separator is taken as a file, even if it does
  // not exist. Its name alone decides: "node1/drop.txt" fails here, while a missing
  // "node1/DOOR32.SYS" gets its type and is left for the reader to miss.
  if (!EndsInSeparator(o.drop) && !DosIsFolder(o.drop)) {
    const BbsType* type = BbsTypeOfFileName(o.drop);
    if (!type) {
      result.ok = false;
      result.message = Text(kDoorBox) + "ERROR: The name of '" + o.drop + "' tells no BBS type; give it with --type!";
      result.exit_code = kDoorExitCommandLine;
      return result;
    }
    setup->type = type->keyword;
    return result;
  }
  for (const char* keyword : kFolderSearch) {
    const BbsType* type = BbsTypeOfKeyword(keyword);
    if (!type) continue;
    // The node is only read from the setup, so the caller must have put it there before this
    // search.
    DropFileLocation at = LocateDropFile(*type, o.drop, setup->node);
    if (DropFileExists(at.folder + at.name)) {
      setup->type = keyword;
      return result;
    }
  }
  // Only the message uses this copy, so that "/bbs/node1" is shown as the folder "/bbs/node1/";
  // setup->drop_location stays as typed.
  Text dir = o.drop;
  if (!EndsInSeparator(dir)) dir.Push('/');
  result.ok = false;
  result.message = Text(kDoorBox) + "ERROR: No drop file found in " + dir + "!";
  result.exit_code = kDoorExitDropFile;
  return result;
}
