// Door folders laid out for a visit as a board leaves them, built step by
// step instead of written out in each test:
//
//   VisitFolder folder;                  // a new temporary door folder
//   folder.Screens().Config().DoorSys(); // the screens, DOOR.CFG, DOOR.SYS
//   sysop.Start({CasinoBinary(), "DOOR.CFG"}, RemoteVisitEnv(port), folder.path);
//
// The configuration and the drop files are the usual visit's (a remote
// caller, Jane Caller, on COM1 at 38400 bit/s with 30 minutes left, on node
// 1); a test names only the lines that differ:
//
//   folder.Config({.type = "DOOR32"}).Door32({.comm_type = "2", .handle = "7"});
//   folder.DoorSys({.port = "COM0:", .speed = "0", .minutes = "5"});
#pragma once

#include <initializer_list>
#include <map>
#include <string>

#include "tests/harness.h"
#include "tests/source_file.h"

// The five lines of the door's configuration file.
struct DoorConfigLines {
  std::string type = "GAP";       // the board's type, which names the drop file
  std::string drop_folder = "";   // "" for the door folder itself, by its full path
  std::string line3 = "board";    // lines 3 and 4: free text
  std::string line4 = "test";
  std::string locked = "0";       // the locked port speed; 0 for none
};

// The 20 lines of a DOOR.SYS that a visit reads, with CR LF line ends.
struct DoorSysLines {
  std::string port = "COM1:";  // "COM0:" for a caller at the console
  std::string speed = "38400";
  std::string node = "1";
  std::string locked = "";     // line 5, the speed the port is locked at; "" for the speed
  std::string name = "Jane Caller";
  std::string city = "Oslo";
  std::string minutes = "30";  // the minutes left
  std::string Bytes() const;
};

// The 11 lines of a DOOR32.SYS as a board on Linux writes them (LF line
// ends).
struct Door32SysLines {
  std::string comm_type = "2";  // 0 local, 1 serial, 2 telnet
  std::string handle = "0";     // the caller's descriptor (or port)
  std::string speed = "38400";
  std::string name = "Kim Cole";
  std::string alias = "Kimmy";
  std::string minutes = "40";
  std::string Bytes() const;
};

// A door folder (removed at the end) with the steps that lay it out.
struct VisitFolder : DoorFolder {
  // The opening, menu and table screens, ANSI and RIPscrip.
  const VisitFolder& Screens() const;
  // The instruction pages and their menu.
  const VisitFolder& Instructions() const;
  // Files of data/ by name.
  const VisitFolder& Data(std::initializer_list<const char*> names) const;
  // The configuration file, DOOR.CFG unless named.
  const VisitFolder& Config(const DoorConfigLines& lines = {}, const std::string& name = "DOOR.CFG") const;
  // The drop files, in the door folder unless a name with a folder is given
  // ("node2/DOOR.SYS").
  const VisitFolder& DoorSys(const DoorSysLines& lines = {}, const std::string& name = "DOOR.SYS") const;
  const VisitFolder& Door32(const Door32SysLines& lines = {}, const std::string& name = "door32.sys") const;
};

// The line setting of a telnet-listen line on the loopback port.
std::string ListeningLine(int port);
// The environment of a remote visit: COM1 listening on the port, the
// sysop's console on the terminal the door starts on, and more settings
// (an empty value removes a variable).
std::map<std::string, std::string> RemoteVisitEnv(int port, const std::map<std::string, std::string>& more = {});
