// The caller's line of a visit, from the drop file and DOOR_COMn.
#include "door/callerline.h"

#include <cstdio>

#include "door/session.h"
#include "platform/dos.h"
#include "platform/uart.h"

namespace {

// DOOR_COMn of a port, empty when unset.
Text PortSetting(int com) {
  char name[16];
  std::snprintf(name, sizeof name, "DOOR_COM%d", com);
  return DosGetEnv(name);
}

// Some DOOR_COMn names standard input/output as a caller's line.
bool SomeSettingIsStdio() {
  for (int com = 1; com <= 4; ++com)
    if (PortSetting(com) == "stdio") return true;
  return false;
}

// A number as text.
Text Decimal(long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%ld", value);
  return Text(text);
}

// The drop file came from a DOOR32.SYS.
bool FromDoor32() { return DoorSession.CommType >= 0; }

// "DOOR32.SYS comm type T, handle H" for the reasons.
Text Door32Says() {
  return Text("DOOR32.SYS comm type ") + Decimal(DoorSession.CommType) + ", handle " +
         Decimal(DoorSession.CommHandle);
}

// The descriptor a drop file may mean by its port number (3 or more), -1
// for none: the readers leave it in CommHandle.
int32_t PortDescriptor() { return FromDoor32() ? -1 : DoorSession.CommHandle; }

// The drop file's handle (DOOR32.SYS) or port number (the others) names
// descriptor fd: that descriptor, when it is one a caller can be on.
void ChooseHandedDescriptor(CallerLineChoice& c, int32_t fd) {
  const DoorSessionRecord& s = DoorSession;
  Text number = Decimal(fd);
  Text names = FromDoor32() ? Text("DOOR32.SYS names handle ") + number
                            : Text("the drop file names port ") + number + " (descriptor " + number + ")";
  switch (UartInspectDescriptor(fd)) {
    case kUartDescriptorClosed:
      c.kind = kCallerLineError;
      c.why = names + (FromDoor32() ? ", which is not open in the door (set DOOR_COM1 to the caller's line)"
                                    : ", which is no serial port (COM1-COM4) and not open in the door");
      return;
    case kUartDescriptorOther:
      c.kind = kCallerLineError;
      c.why = names + ", which is neither a socket nor a terminal";
      return;
    case kUartDescriptorSocket:
      c.kind = kCallerLineDescriptor;
      c.descriptor = fd;
      // A telnet board may hand over its raw telnet connection or a plain
      // socket of its own: telnet is spoken only once the caller does. A
      // DOOR32.SYS comm type 1 says the line is raw.
      c.telnet = !FromDoor32() || s.CommType == kCommTelnet;
      c.setting = Text(c.telnet ? "telnet-auto-fd:" : "fd:") + number;
      c.why = (FromDoor32() ? Door32Says() : names) + ": the socket handed over";
      return;
    case kUartDescriptorTerminal:
      c.kind = kCallerLineDescriptor;
      c.descriptor = fd;
      c.setting = Text("fd:") + number;
      c.why = (FromDoor32() ? Door32Says() : names) + ": the terminal handed over";
      return;
  }
}

}  // namespace

bool DoorStdioMayCarryCallerBeforeDropFile() {
  bool elsewhere = false;
  for (int com = 1; com <= 4; ++com) {
    Text setting = PortSetting(com);
    if (setting == "stdio") return true;
    if (!setting.empty()) elsewhere = true;
  }
  return !elsewhere;
}

// The rules of door/callerline.h, in their order.
CallerLineChoice DoorChooseCallerLine() {
  const DoorSessionRecord& s = DoorSession;
  CallerLineChoice c;
  c.stdio_is_caller_line = SomeSettingIsStdio();

  // 1. A local visit.
  int32_t port_fd = PortDescriptor();
  if (s.ComPort < 1 || (s.ComPort > 4 && port_fd < kFirstHandedDescriptor)) {
    c.why = Text("the drop file names port ") + Decimal(s.ComPort) + ": a local visit";
    return c;
  }
  int32_t handed = FromDoor32() ? s.CommHandle : port_fd;
  bool socket_handed =
      handed >= kFirstHandedDescriptor && UartInspectDescriptor(handed) == kUartDescriptorSocket;
  if (s.BaudRate == 0 && !socket_handed) {
    c.why = FromDoor32() ? Door32Says() + ", speed 0: a local visit" : Text("speed 0: a local visit");
    return c;
  }
  c.com = s.ComPort <= 4 ? s.ComPort : 1;

  // 2. The port's own setting.
  Text setting = s.ComPort <= 4 ? PortSetting(c.com) : Text();
  if (!setting.empty()) {
    c.kind = kCallerLineSetting;
    c.setting = setting;
    c.why = Text("DOOR_COM") + Decimal(c.com) + " is set";
    if (setting == "stdio") c.stdio_is_caller_line = true;
    return c;
  }

  // 3. What a DOOR32.SYS implies; 4 and 6, what another drop file's port
  // number does when it names a descriptor.
  bool door32_handed = FromDoor32() && s.CommType != kCommLocal && s.CommHandle >= kFirstHandedDescriptor;
  if (door32_handed || (!FromDoor32() && (socket_handed || s.ComPort > 4))) {
    ChooseHandedDescriptor(c, handed);
    if (c.kind == kCallerLineError) c.com = 0;
    return c;
  }
  c.kind = kCallerLineStdio;
  c.setting = "stdio";
  c.stdio_is_caller_line = true;
  if (FromDoor32() && s.CommType == kCommLocal)
    c.why = Door32Says() + ", speed " + Decimal(s.BaudRate) +
            ": a remote caller on standard input/output (the handle is the board's own)";
  else if (FromDoor32())
    c.why = Door32Says() + ": standard input/output";
  else
    c.why = Text("DOOR_COM") + Decimal(c.com) + " is not set: standard input/output";
  return c;
}

// Kind, place and reason on one line.
Text DoorDescribeCallerLine(const CallerLineChoice& c) {
  Text port = Text("COM") + Decimal(c.com) + ": ";
  switch (c.kind) {
    case kCallerLineNone:
      return Text("no caller line: ") + c.why;
    case kCallerLineSetting:
      return port + "DOOR_COM" + Decimal(c.com) + "=" + c.setting + ": " + c.why;
    case kCallerLineStdio:
      return port + "standard input/output: " + c.why;
    case kCallerLineDescriptor:
      return port + "descriptor " + Decimal(c.descriptor) +
             (c.telnet ? " (telnet once the caller speaks it): " : ": ") + c.why;
    case kCallerLineError:
      return Text("no usable caller line: ") + c.why;
  }
  return c.why;
}
