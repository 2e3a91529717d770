/*
 * Lays out a door folder for a test by composing file bytes in memory and passing them to Write.
 * Screens and Instructions go through Data, which copies from the source tree; the configuration
 * and drop files are joined from line lists. Each step returns the same folder, so steps chain.
 */
#include "tests/visit_folder.h"

#include "tests/source_file.h"

namespace {

// The last line gets an end too, and an empty string still yields a bare line end, so later lines
// keep their positions.
std::string Joined(std::initializer_list<std::string> lines, const char* end) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + end;
  return bytes;
}

}  // namespace

const VisitFolder& VisitFolder::Data(std::initializer_list<const char*> names) const {
  // A file that can't be opened reads as empty bytes, with no error here.
  for (const char* name : names) Write(name, DataFile(name));
  return *this;
}

const VisitFolder& VisitFolder::Screens() const {
  return Data({"DRUVO1.ANS", "DRUVO1.RIP", "DRUVO2.ANS", "DRUVO2.RIP", "QX02.ANS", "QX02.RIP"});
}

const VisitFolder& VisitFolder::Instructions() const {
  return Data({"MINS.ANS", "MINS.RIP", "INSL.TXT", "INS1.TXT", "INS2.TXT", "INS3.TXT", "INS4.TXT", "INS5.TXT",
               "INS6.TXT"});
}

const VisitFolder& VisitFolder::Config(const DoorConfigLines& lines, const std::string& name) const {
  std::string drop = lines.drop_folder.empty() ? path + "/" : lines.drop_folder;
  Write(name, Joined({lines.type, drop, lines.line3, lines.line4, lines.locked}, "\r\n"));
  return *this;
}

std::string DoorSysLines::Bytes() const {
  return Joined({port, speed, "8", node, locked.empty() ? speed : locked, "Y", "Y", "Y", "Y", name, city, "", "", "",
                 "20", "", "", "", minutes, "GR"},
                "\r\n");
}

std::string Door32SysLines::Bytes() const {
  return Joined({comm_type, handle, speed, "Test Board 1.0", "3", name, alias, "20", minutes, "1", "2"}, "\n");
}

const VisitFolder& VisitFolder::DoorSys(const DoorSysLines& lines, const std::string& name) const {
  Write(name, lines.Bytes());
  return *this;
}

const VisitFolder& VisitFolder::Door32(const Door32SysLines& lines, const std::string& name) const {
  Write(name, lines.Bytes());
  return *this;
}

std::string ListeningLine(int port) { return "telnet-listen:127.0.0.1:" + std::to_string(port); }

std::map<std::string, std::string> RemoteVisitEnv(int port, const std::map<std::string, std::string>& more) {
  std::map<std::string, std::string> env = {{"DOOR_COM1", ListeningLine(port)}, {"DOOR_CONSOLE", ""}};
  // Applied last, so an entry in more replaces a default of the same name.
  for (const auto& [name, value] : more) env[name] = value;
  return env;
}
