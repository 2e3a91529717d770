// The wait for a listening line's caller, as the sysop sees it.
#include "door/callerwait.h"

#include <cstdio>

#include "door/log.h"
#include "platform/dos.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/sysop_console.h"
#include "platform/uart.h"
#include "platform/video.h"

namespace {

constexpr uint8_t kPlainAttribute = 7;  // light grey on black
constexpr uint8_t kBrightAttribute = 15;
constexpr uint8_t kCtrlC = 3;

// The text after the prefix, or nullptr when the setting does not start
// with it.
const char* After(const Text& setting, const char* prefix) {
  int n = 0;
  while (prefix[n]) ++n;
  return setting.Left(n) == prefix ? setting.c_str() + n : nullptr;
}

// The wait's turn: the sysop's keys since the last turn. F9 or Ctrl-C
// ends the door (exit code 0) as F9 does in a visit; any other key is
// dropped, for nobody is there to take it.
void WatchSysopKeys() {
  KeyboardPollInput();
  while (KeyPressed()) {
    uint8_t key = KeyRead();
    const char* how = nullptr;
    if (key == kCtrlC) how = "no caller: sysop Ctrl-C";
    if (key == 0 && KeyPressed() && KeyRead() == kScanF9) how = "no caller: sysop F9";
    if (!how) continue;
    UartSetCallerWaitHook(nullptr);
    DoorLogSetEnding(how);
    DosHalt(0);
  }
}

// A line of the wait screen at the row, in the attribute.
void WaitLine(int row, uint8_t attribute, const Text& text) {
  VideoGotoXY(1, row);
  VideoSetTextAttr(attribute);
  VideoWriteText(text);
}

}  // namespace

CallerWaitText DoorCallerWaitText(int com, const Text& setting) {
  CallerWaitText t;
  const char* telnet = After(setting, "telnet-listen:");
  const char* raw = telnet ? nullptr : After(setting, "listen:");
  const char* address = telnet ? telnet : raw;
  if (!address) return t;
  Text where(address);
  int colon = where.size() - 1;
  while (colon >= 0 && where[colon] != ':') --colon;
  Text host = colon > 0 ? where.Left(colon) : Text("127.0.0.1");
  Text port = where.Mid(colon + 1);
  char com_text[16];
  std::snprintf(com_text, sizeof com_text, "COM%d: ", com);
  t.where = Text("Waiting for the caller on ") + com_text + setting;
  t.connect = telnet ? Text("The caller connects with: telnet ") + host + " " + port
                     : Text("The caller connects to ") + host + " port " + port + " (no telnet)";
  t.stop = "F9 or Ctrl-C stops waiting and ends the door.";
  return t;
}

void DoorShowCallerWait(const CallerLineChoice& choice) {
  if (!SysopConsolePresent() || choice.kind != kCallerLineSetting) return;
  CallerWaitText t = DoorCallerWaitText(choice.com, choice.setting);
  if (t.where.empty()) return;
  VideoSetWindow(1, 1, kScreenColumns, kScreenRows);
  VideoSetTextAttr(kPlainAttribute);
  VideoClearWindow();
  WaitLine(2, kBrightAttribute, t.where);
  WaitLine(3, kPlainAttribute, t.connect);
  WaitLine(5, kPlainAttribute, t.stop);
  VideoGotoXY(1, 7);
  VideoSetTextAttr(kPlainAttribute);
  // The screen goes out before the wait begins.
  IdleFlush();
  UartSetCallerWaitHook(WatchSysopKeys);
}
