// The drawing state a RIPscrip terminal keeps from one command to the next,
// followed through a stream of RIP lines: which screen last set each part
// of it, and whether every drawing command draws with state its own screen
// set. It models the state-setting and drawing commands only, no pixels.
//
// A screen starts at each RIP_RESET_WINDOWS ("!|*"), the first command of
// every screen the casino sends. The reset gives the graphics viewport back
// but leaves the drawing colour, the line and fill styles, the write mode
// and the font and button styles as they were, so a screen that draws with
// one it did not set draws with what the screen before it left (a grin's
// thick line, a banner's big font), or with whatever the board's own
// screens left before the visit.
//
// RipStateFaults lists every drawing command that relies on state its own
// screen did not set, every text argument holding a "!" or a backslash that
// is not escaped ("\!", "\|" and "\\" are how a text carries them), and
// every command the model does not know. Only lines that begin with "!|"
// are read, as the strictest terminals read them (tests/rip_lines.h checks
// the lines themselves).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The parts of the drawing state, as bits.
enum RipStatePart : uint8_t {
  kRipViewport = 1 << 0,
  kRipColour = 1 << 1,
  kRipLineStyle = 1 << 2,  // pattern and thickness, set together
  kRipFillStyle = 1 << 3,  // pattern and fill colour, set together
  kRipWriteMode = 1 << 4,
  kRipFontStyle = 1 << 5,  // font, direction and size
  kRipButtonStyle = 1 << 6,
};

// What one command does to the state: the parts it sets and the parts it
// draws with; a text command's last argument is text.
struct RipCommandRule {
  const char* name;  // level digits, then the command letter
  uint8_t sets;
  uint8_t uses;
  bool text;
};

// The commands the casino sends, and the common drawing commands beside
// them, with what RIPscrip 1.54 says each one uses.
inline const RipCommandRule* FindRipCommandRule(const std::string& name) {
  constexpr uint8_t kLine = kRipColour | kRipLineStyle | kRipWriteMode | kRipViewport;
  constexpr uint8_t kCurve = kRipColour | kRipLineStyle | kRipViewport;  // thickness only
  constexpr uint8_t kFilled = kRipColour | kRipLineStyle | kRipFillStyle | kRipViewport;
  constexpr uint8_t kText = kRipColour | kRipWriteMode | kRipFontStyle | kRipViewport;
  static const RipCommandRule kRules[] = {
      {"*", kRipViewport, 0, false},  // reset windows: a new screen
      {"v", kRipViewport, 0, false},
      {"w", 0, 0, false},  // the text window and its text are not drawing
      {"e", 0, 0, false},
      {"g", 0, 0, false},
      {"H", 0, 0, false},
      {">", 0, 0, false},
      {"#", 0, 0, false},
      {"m", 0, 0, false},
      {"Q", 0, 0, false},  // the palette, given back by the reset
      {"a", 0, 0, false},
      {"E", 0, kRipViewport, false},
      {"c", kRipColour, 0, false},
      {"W", kRipWriteMode, 0, false},
      {"=", kRipLineStyle, 0, false},
      {"S", kRipFillStyle, 0, false},
      {"s", kRipFillStyle, 0, false},
      {"Y", kRipFontStyle, 0, false},
      {"X", 0, kRipColour | kRipViewport, false},
      {"L", 0, kLine, false},
      {"R", 0, kLine, false},
      {"l", 0, kLine, false},
      {"P", 0, kLine, false},
      {"Z", 0, kLine, false},
      {"p", 0, kLine | kRipFillStyle, false},
      {"B", 0, kRipFillStyle | kRipViewport, false},
      {"F", 0, kRipFillStyle | kRipViewport, false},
      {"o", 0, kFilled, false},
      {"I", 0, kFilled, false},
      {"i", 0, kFilled, false},
      {"C", 0, kCurve, false},
      {"O", 0, kCurve, false},
      {"A", 0, kCurve, false},
      {"V", 0, kCurve, false},
      {"T", 0, kText, true},
      {"@", 0, kText, true},
      {"1B", kRipButtonStyle, 0, false},
      {"1U", 0, kRipButtonStyle | kRipFontStyle | kRipViewport, true},  // the label's font
      {"1K", 0, 0, false},
      {"1M", 0, 0, true},
      {"1\x1B", 0, 0, true},  // a query: the terminal answers or plays a sound
  };
  for (const RipCommandRule& rule : kRules)
    if (name == rule.name) return &rule;
  return nullptr;
}

// The name of one part, for a fault report.
inline const char* RipStatePartName(uint8_t part) {
  switch (part) {
    case kRipViewport: return "viewport";
    case kRipColour: return "drawing colour";
    case kRipLineStyle: return "line style";
    case kRipFillStyle: return "fill style";
    case kRipWriteMode: return "write mode";
    case kRipFontStyle: return "font style";
    case kRipButtonStyle: return "button style";
  }
  return "?";
}

// The command made readable for a fault report: ESC as \e.
inline std::string RipCommandShown(const std::string& command) {
  std::string out;
  for (char c : command.substr(0, 60)) out += c == '\x1B' ? std::string("\\e") : std::string(1, c);
  return out;
}

// The state through the stream, one command at a time.
class RipStateModel {
 public:
  // Takes in one line of the stream (without its CR LF), numbered from 1.
  void Line(const std::string& line, int number) {
    if (line.rfind("!|", 0) != 0) return;
    size_t at = 1;  // at the "|" before a command
    while (at < line.size() && line[at] == '|') {
      size_t begin = at + 1;
      size_t level = begin;
      while (level < line.size() && line[level] >= '1' && line[level] <= '9') ++level;
      if (level >= line.size()) {
        Fault(number, line.substr(begin), "a command without its letter");
        return;
      }
      std::string name = line.substr(begin, level + 1 - begin);
      // The arguments run to the next "|" that no backslash escapes.
      size_t end = level + 1;
      while (end < line.size() && line[end] != '|') end += line[end] == '\\' ? 2 : 1;
      if (end > line.size()) end = line.size();
      Command(name, line.substr(level + 1, end - level - 1), line.substr(begin, end - begin), number);
      at = end;
    }
  }

  // Takes in a whole stream, line by line.
  void Stream(const std::string& stream) {
    int number = 0;
    for (size_t begin = 0; begin < stream.size();) {
      size_t feed = stream.find('\n', begin);
      size_t end = feed == std::string::npos ? stream.size() : feed;
      std::string line = stream.substr(begin, end - begin);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      Line(line, ++number);
      begin = feed == std::string::npos ? stream.size() : feed + 1;
    }
  }

  const std::vector<std::string>& faults() const { return faults_; }
  int screens() const { return screen_; }
  int drawings() const { return drawings_; }

 private:
  void Fault(int number, const std::string& command, const std::string& why) {
    faults_.push_back("line " + std::to_string(number) + " \"" + RipCommandShown(command) + "\": " + why);
  }

  void Command(const std::string& name, const std::string& args, const std::string& command, int number) {
    const RipCommandRule* rule = FindRipCommandRule(name);
    if (!rule) {
      Fault(number, command, "a command the model does not know");
      return;
    }
    if (name == "*") {
      ++screen_;
      screen_line_.push_back(number);
    }
    if (rule->text) CheckText(args, command, number);
    if (rule->uses) ++drawings_;
    for (uint8_t part = 1; part != 0 && part <= kRipButtonStyle; part = static_cast<uint8_t>(part << 1)) {
      if (!(rule->uses & part)) continue;
      int set_in = SetIn(part);
      if (set_in == screen_ && screen_ > 0) continue;
      std::string where = set_in == 0 ? "set by no screen of the stream"
                                       : "left by the screen from line " +
                                             std::to_string(screen_line_[static_cast<size_t>(set_in - 1)]);
      Fault(number, command, std::string("draws with the ") + RipStatePartName(part) + " " + where);
    }
    for (uint8_t part = 1; part != 0 && part <= kRipButtonStyle; part = static_cast<uint8_t>(part << 1))
      if (rule->sets & part) SetIn(part) = screen_;
  }

  // A text argument: "!", "|" and "\" only with a backslash before them.
  void CheckText(const std::string& text, const std::string& command, int number) {
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '!') {
        Fault(number, command, "a \"!\" without its backslash in a text");
        return;
      }
      if (text[i] != '\\') continue;
      if (i + 1 >= text.size() || (text[i + 1] != '!' && text[i + 1] != '|' && text[i + 1] != '\\')) {
        Fault(number, command, "a backslash that escapes nothing in a text");
        return;
      }
      ++i;
    }
  }

  // The screen (1, 2, ...) that last set the part; 0 for none.
  int& SetIn(uint8_t part) {
    int index = 0;
    while ((1 << index) != part) ++index;
    return set_in_[index];
  }

  int screen_ = 0;
  std::vector<int> screen_line_;  // the line each screen started on
  int set_in_[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int drawings_ = 0;
  std::vector<std::string> faults_;
};

// The faults of a whole stream, one a line; empty when every drawing
// command draws with state its own screen set.
inline std::vector<std::string> RipStateFaults(const std::string& stream) {
  RipStateModel model;
  model.Stream(stream);
  return model.faults();
}

// The faults as one text for a failure message: how many, then the first
// few.
inline std::string RipStateFaultSummary(const std::vector<std::string>& faults, size_t shown = 12) {
  std::string out = std::to_string(faults.size()) + " fault(s)\n";
  for (size_t i = 0; i < faults.size() && i < shown; ++i) out += faults[i] + "\n";
  return out;
}
