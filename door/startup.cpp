// Door start-up and shutdown.
//
// Start-up first readies the PC beneath the door: the termination handler
// (so that every later ending, a failure during start-up included, gives the
// port and the screen back) and the signals that end the program. Then it
// reads the configuration and the drop file, and only then attaches the
// one caller's line the visit uses (door/callerline.h decides which): a
// line set for another port is never bound, connected or opened, and a
// local visit opens none. It opens the sysop's console where it cannot be
// the caller's line, programs the serial port, starts the session clock
// and lays out the local screen: the door's window on rows 1-23 and the
// status line on rows 24-25.
#include "door/startup.h"

#include <string>

#include "console/output.h"
#include "console/serial.h"
#include "door/callerline.h"
#include "door/callerwait.h"
#include "door/cmdline.h"
#include "door/config.h"
#include "door/exitcodes.h"
#include "door/log.h"
#include "door/session.h"
#include "door/status.h"
#include "door/textfile.h"
#include "door/version.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/sysop_console.h"
#include "platform/uart.h"
#include "platform/video.h"

namespace {

constexpr int kMonochromeMode = 7;
constexpr uint16_t kMonochromeSegment = 0xB000;
constexpr uint8_t kLightGreyOnBlack = 7;
constexpr int kHighestIrq = 15;
constexpr int kDoorWindowBottom = 23;  // rows 24-25 are the status line

// The caller's first name: the name up to its first blank (all of it when
// it has none).
Text FirstNameOf(const Text& name) {
  int blank = name.Find(' ');
  return blank < 0 ? name : name.Left(blank);
}

// Opens the sysop's console; a terminal DOOR_CONSOLE names that cannot be
// it is noticed where the sysop's reports go (standard error, the log).
void OpenSysopConsole(bool stdio_is_caller_line, bool sysop_logon = false) {
  std::string notice = SysopConsoleOpen(stdio_is_caller_line, sysop_logon);
  if (!notice.empty()) DosReportNotice(notice.c_str());
}

// Readies the PC model: termination handler and signals. A local logon
// uses no caller line, so the terminal the door was started on is the
// sysop's at once (the logon asks there for the name).
void StartPlatform() {
  // Until the drop file says where the caller is, a message on standard
  // error takes the caller's form only where a caller may be.
  DosSetStdioMayBeCaller(DoorStdioMayCarryCallerBeforeDropFile());
  // --help and --version answer before anything is set up or logged.
  DoorAnswerHelpOrVersion();
  // Until the drop file tells it, the node is the one the board gave, so
  // that a failure before then is logged under the right node.
  if (int16_t node = DoorNodeGiven()) DoorSession.NodeNumber = node;
  // It also picks node n's DORINFOn.DEF, and is the node of a drop file
  // that names none.
  DoorSetKnownNode(DoorNodeGiven());
  // The log and every file of the door's are in the door's folder.
  DoorEnterFolder();
  // The log's end line is written last of all, after every other handler
  // had its say (a failure message of theirs comes first).
  DoorLogBegin();
  DosAddExitHandler(DoorShutdown);
  DosInstallSignals();
  if (!DoorCommandLine().error.empty()) DoorFail(DoorCommandLine().error, kDoorExitCommandLine);
  if (DoorLocalLogonRequested()) {
    // The terminal the door started on is the sysop's.
    DosSetStdioMayBeCaller(false);
    UartAttachVisitLine(0, nullptr, false, nullptr);
    OpenSysopConsole(false, true);
  }
}

// The start line of the log, one part each: the program's version, the
// configuration file, the drop file as it was found on disk, the caller
// with the alias, and the line.
void LogStart(const CallerLineChoice& choice) {
  const char* file = DoorDropFileRead();
  DoorLogParts start(Text("start: casino ") + DoorVersion() + " (" + DoorBuild() + ")");
  start.Add(Text("config ") + (DoorParamCount() >= 1 ? DoorParam(1) : Text("none (options)")));
  if (*file) {
    char found[1024];
    const Text& path = DoorDropFilePath();
    start.Add(Text(file) + " read: " + (DosFullPath(path, found, sizeof found) ? Text(found) : path));
  } else {
    start.Add("local logon");
  }
  start.AddQuoted("caller", DoorSession.UserName);
  if (DoorSession.Alias.empty())
    start.Add("no alias");
  else
    start.AddQuoted("alias", DoorSession.Alias);
  start.Add(Text("line ") + (choice.kind == kCallerLineNone ? Text("none (local)") : DoorDescribeCallerLine(choice)));
  DoorLogEvent(start.line);
}

// The caller's line that the drop file and DOOR_COMn give, alone; then the
// sysop's console: when standard input/output is or may be a caller's
// line, the terminal there is the caller's and must never become the
// sysop's keyboard.
void OpenCallerLineAndConsole() {
  CallerLineChoice choice = DoorChooseCallerLine();
  if (choice.kind == kCallerLineError) DoorFail(Text(kDoorBox) + "ERROR: " + choice.why + "!", kDoorExitCallerLine);
  // A descriptor a drop file names by a port beyond COM4 goes on COM1.
  if (choice.kind == kCallerLineDescriptor) DoorSession.ComPort = choice.com;
  // A DOOR32.SYS caller on a socket handed over, with no speed written.
  if (choice.kind != kCallerLineNone && DoorSession.BaudRate == 0) DoorSession.BaudRate = kRemoteFallbackSpeed;
  std::string error;
  if (!UartAttachVisitLine(choice.com, choice.setting.c_str(), choice.kind == kCallerLineSetting, &error))
    DoorFail(Text(kDoorBox) + "ERROR: " + error.c_str(), kDoorExitCallerLine);
  bool stdio_is_caller_line = choice.stdio_is_caller_line;
  if (choice.com >= 1 && choice.com <= 4) stdio_is_caller_line |= UartStdioIsCallerLine(choice.com);
  DosSetStdioMayBeCaller(stdio_is_caller_line);
  OpenSysopConsole(stdio_is_caller_line);
  LogStart(choice);
  DoorShowCallerWait(choice);
}

// Parameter 2 as the serial port's interrupt line; a text that is no
// number (such as "/L") is 0, the port's standard line.
void TakeNonstandardIrq() {
  if (DoorParamCount() < 2) return;
  bool ok = false;
  int32_t irq = TextToNumber(DoorParam(2), &ok);
  DoorSession.NonstandardIrq = static_cast<int16_t>(irq);
  if (irq < 0 || irq > kHighestIrq) DoorFail(Text(kDoorBox) + "ERROR: Invalid Nonstandard IRQ!", kDoorExitCommandLine);
}

}  // namespace

// Brings the session up in the order of a real visit; ends the door itself
// on any failure.
void DoorStartup() {
  DoorSessionRecord& s = DoorSession;
  StartPlatform();
  if (VideoMode() == kMonochromeMode) s.VideoSegment = kMonochromeSegment;
  // The one place where a reader's failure ends the door.
  DoorReadResult read = ReadDoorConfig();
  if (!read.ok) DoorFail(read.message, read.exit_code);
  // The node the board gave stands over the drop file's.
  if (DoorCommandLine().node) s.NodeNumber = DoorCommandLine().node;
  DoorApplyLineOption();
  OpenCallerLineAndConsole();
  s.FirstName = FirstNameOf(s.UserName);
  TakeNonstandardIrq();
  // The sysop set the card's jumper to this line.
  if (s.NonstandardIrq != 0 && s.ComPort >= 1 && s.ComPort <= 4) UartWireIrq(s.ComPort, s.NonstandardIrq);
  ComOpen(s.ComPort);
  ComConfigure(s.LockedBaudRate != 0 ? s.LockedBaudRate : s.BaudRate, 8, 0, 1);
  TimeOfDay now = ClockTimeOfDay();
  s.StartHour = now.hour;
  s.StartMinute = now.minute;
  s.StartSecond = now.second;
  VideoSetTextAttr(kLightGreyOnBlack);
  VideoSetWindow(1, 1, kScreenColumns, kScreenRows);
  VideoClearWindow();
  VideoSetWindow(1, 1, kScreenColumns, kDoorWindowBottom);
  DrawStatusLine(true);
}

// The termination handler: colours back, port released with DTR up, status
// rows cleared; then off the chain so it cannot run twice.
void DoorShutdown() {
  DoorSetColor(7, 0);
  DoorSendHeldColour();  // a RIP caller's, on a line of its own
  ComClose();
  VideoSetTextAttr(kLightGreyOnBlack);
  VideoSetWindow(1, kScreenRows - 1, kScreenColumns, kScreenRows);
  VideoClearWindow();
  DosRemoveExitHandler(DoorShutdown);
}
