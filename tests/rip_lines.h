// A strict reading of a RIPscrip caller's stream, line by line, as the
// least forgiving RIP terminals read it: a line is taken as commands only
// when "!|" stands at its very start, right after CR LF or at the start of
// the stream, and anything else on such a line (an ANSI colour before or
// after the command, a backspace) makes the terminal show the line as text.
//
// RipLineFaults lists every line holding "!|" that such a terminal would
// not take as commands: "!|" not at the start, a line that does not end in
// CR LF, or a control character on it. The one control character a command
// line may hold is the ESC that is the command letter of the RIP query
// ("!|1" ESC, then its mode digit), which the sound cues send.
#pragma once

#include <cstdio>
#include <string>

// The line made readable for a fault report: ESC as \e, other controls as \xHH.
inline std::string RipLineShown(const std::string& line) {
  std::string out;
  for (unsigned char c : line.substr(0, 120)) {
    if (c == 27) {
      out += "\\e";
    } else if (c < 32 || c == 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The faults of the stream, one a line ("line N: why: the line"); empty
// when every command line is clean.
inline std::string RipLineFaults(const std::string& stream) {
  std::string faults;
  int number = 0;
  bool after_crlf = true;  // the start of the stream counts as a fresh line
  for (size_t begin = 0; begin < stream.size();) {
    size_t feed = stream.find('\n', begin);
    bool ended = feed != std::string::npos;
    size_t end = ended ? feed : stream.size();
    std::string line = stream.substr(begin, end - begin);
    bool crlf = ended && !line.empty() && line.back() == '\r';
    if (crlf) line.pop_back();
    ++number;
    auto fault = [&](const char* why) {
      faults += "line " + std::to_string(number) + ": " + why + ": " + RipLineShown(line) + "\n";
    };
    if (line.find("!|") != std::string::npos) {
      if (line.rfind("!|", 0) != 0)
        fault("\"!|\" not at the start of its line");
      else if (!after_crlf)
        fault("command line not after CR LF");
      else if (!crlf)
        fault("command line not ended by CR LF");
      for (size_t i = 0; i < line.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c >= 32 && c != 127) continue;
        bool query = c == 27 && i >= 2 && line.compare(i - 2, 2, "|1") == 0 && i + 1 < line.size() &&
                     line[i + 1] >= '0' && line[i + 1] <= '9';
        if (!query) {
          fault(c == 27 ? "ESC on a command line" : "control character on a command line");
          break;
        }
      }
    }
    after_crlf = crlf;
    begin = ended ? feed + 1 : stream.size();
  }
  return faults;
}
