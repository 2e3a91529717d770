// Running the sysop's tool in tests, and reading what it prints.
#include "tests/admin_support.h"

#include <pwd.h>

#include <cstring>

AdminRun RunAdmin(const std::vector<std::string>& args, const std::string& input, bool as_nobody,
                  const std::vector<std::pair<int, int>>& handed) {
  // Run as nobody, the tool must lie where nobody can reach it.
  std::vector<std::string> argv{as_nobody ? ProgramForAnyAccount("casino-admin") : BuiltProgram("casino-admin")};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramSetting how;
  how.input = input;
  how.handed = handed;
  if (as_nobody) {
    how.uid = how.gid = 65534;
    if (struct passwd* nobody = getpwnam("nobody")) {
      how.uid = static_cast<int>(nobody->pw_uid);
      how.gid = static_cast<int>(nobody->pw_gid);
    }
  }
  return RunProgram(argv, how);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string Squeezed(const std::string& line) {
  std::string s;
  for (char c : line) {
    if (c == ' ' && (s.empty() || s.back() == ' ')) continue;
    s.push_back(c);
  }
  if (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

const JsonValue& JsonValue::operator[](const std::string& key) const {
  static const JsonValue none;
  auto it = members.find(key);
  return it == members.end() ? none : it->second;
}

namespace {

// A recursive-descent reader over the text.
struct JsonReader {
  const std::string& s;
  size_t i = 0;

  void Blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
  }
  bool Literal(const char* word) {
    size_t n = std::strlen(word);
    if (s.compare(i, n, word) != 0) return false;
    i += n;
    return true;
  }
  bool String(std::string* out) {
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    while (i < s.size() && s[i] != '"') {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c < 0x20) return false;
      if (c != '\\') {
        out->push_back(s[i++]);
        continue;
      }
      if (++i >= s.size()) return false;
      char e = s[i++];
      switch (e) {
        case '"': case '\\': case '/': out->push_back(e); break;
        case 'n': out->push_back('\n'); break;
        case 't': out->push_back('\t'); break;
        case 'r': out->push_back('\r'); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'u': {
          if (i + 4 > s.size()) return false;
          unsigned cp = static_cast<unsigned>(std::strtoul(s.substr(i, 4).c_str(), nullptr, 16));
          i += 4;
          if (cp < 0x80) {
            out->push_back(static_cast<char>(cp));
          } else if (cp < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
          } else {
            out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
          }
          break;
        }
        default: return false;
      }
    }
    if (i >= s.size()) return false;
    ++i;
    return true;
  }
  bool Value(JsonValue* v) {
    Blanks();
    if (i >= s.size()) return false;
    char c = s[i];
    if (c == '{') {
      v->kind = JsonValue::kObject;
      ++i;
      Blanks();
      if (i < s.size() && s[i] == '}') return ++i, true;
      for (;;) {
        Blanks();
        std::string key;
        if (!String(&key)) return false;
        Blanks();
        if (i >= s.size() || s[i++] != ':') return false;
        if (!Value(&v->members[key])) return false;
        Blanks();
        if (i < s.size() && s[i] == ',') { ++i; continue; }
        if (i < s.size() && s[i] == '}') return ++i, true;
        return false;
      }
    }
    if (c == '[') {
      v->kind = JsonValue::kArray;
      ++i;
      Blanks();
      if (i < s.size() && s[i] == ']') return ++i, true;
      for (;;) {
        v->items.emplace_back();
        if (!Value(&v->items.back())) return false;
        Blanks();
        if (i < s.size() && s[i] == ',') { ++i; continue; }
        if (i < s.size() && s[i] == ']') return ++i, true;
        return false;
      }
    }
    if (c == '"') {
      v->kind = JsonValue::kString;
      return String(&v->text);
    }
    if (Literal("true")) return v->kind = JsonValue::kBool, v->flag = true, true;
    if (Literal("false")) return v->kind = JsonValue::kBool, true;
    if (Literal("null")) return true;
    if (c == '-' || (c >= '0' && c <= '9')) {
      size_t start = i;
      if (s[i] == '-') ++i;
      while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.' || s[i] == 'e' || s[i] == 'E' ||
                              s[i] == '+' || s[i] == '-'))
        ++i;
      char* end = nullptr;
      std::string num = s.substr(start, i - start);
      v->kind = JsonValue::kNumber;
      v->number = std::strtod(num.c_str(), &end);
      return end && *end == 0 && num != "-";
    }
    return false;
  }
};

}  // namespace

bool ParseJson(const std::string& text, JsonValue* value) {
  JsonReader r{text};
  if (!r.Value(value)) return false;
  r.Blanks();
  return r.i == text.size();
}
