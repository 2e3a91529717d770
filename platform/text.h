// Text: the door's string, at most 255 characters of code page 437, held in
// place (no heap). Assignment and concatenation cut at 255, so no text in
// the program can ever grow past that.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

struct Text {
  static constexpr int kMax = 255;

  uint8_t len = 0;
  char data[kMax + 1] = {};  // data[len] is always 0, so c_str() is valid

  Text() = default;
  Text(const char* s) { Assign(s, s ? std::strlen(s) : 0); }
  Text(const char* s, size_t n) { Assign(s, n); }
  Text(std::string_view s) { Assign(s.data(), s.size()); }
  // One character, as a text of length 1.
  static Text Char(uint8_t c) {
    Text t;
    t.data[0] = static_cast<char>(c);
    t.data[1] = 0;
    t.len = 1;
    return t;
  }
  // n copies of one character.
  static Text Repeat(uint8_t c, int n) {
    Text t;
    for (int i = 0; i < n && t.len < kMax; ++i) t.data[t.len++] = static_cast<char>(c);
    t.data[t.len] = 0;
    return t;
  }

  void Assign(const char* s, size_t n) {
    if (n > kMax) n = kMax;
    if (n) std::memmove(data, s, n);
    len = static_cast<uint8_t>(n);
    data[len] = 0;
  }

  int size() const { return len; }
  bool empty() const { return len == 0; }
  const char* c_str() const { return data; }
  std::string_view view() const { return std::string_view(data, len); }
  uint8_t operator[](int i) const { return static_cast<uint8_t>(data[i]); }
  uint8_t Last() const { return len ? static_cast<uint8_t>(data[len - 1]) : 0; }

  Text& Append(const char* s, size_t n) {
    size_t room = kMax - len;
    if (n > room) n = room;
    if (n) std::memmove(data + len, s, n);
    len = static_cast<uint8_t>(len + n);
    data[len] = 0;
    return *this;
  }
  Text& operator+=(const Text& o) { return Append(o.data, o.len); }
  Text& operator+=(const char* s) { return Append(s, std::strlen(s)); }
  Text& Push(uint8_t c) { char ch = static_cast<char>(c); return Append(&ch, 1); }

  // The first n characters (or all, when shorter).
  Text Left(int n) const { return Text(data, n < 0 ? 0 : (n < len ? n : len)); }
  // Characters from position pos (0-based), at most n of them.
  Text Mid(int pos, int n = kMax) const {
    if (pos < 0) pos = 0;
    if (pos >= len) return Text();
    int rest = len - pos;
    return Text(data + pos, n < rest ? (n < 0 ? 0 : n) : rest);
  }
  // Position (0-based) of the first c, or -1.
  int Find(uint8_t c) const {
    for (int i = 0; i < len; ++i)
      if (static_cast<uint8_t>(data[i]) == c) return i;
    return -1;
  }

  friend bool operator==(const Text& a, const Text& b) {
    return a.len == b.len && std::memcmp(a.data, b.data, a.len) == 0;
  }
  friend bool operator==(const Text& a, const char* b) { return a.view() == std::string_view(b); }
  friend Text operator+(Text a, const Text& b) { return a += b; }
  friend Text operator+(Text a, const char* b) { return a += b; }
  friend Text operator+(const char* a, const Text& b) { Text t(a); return t += b; }
};

// A copy of the text with the letters a-z made capitals; every other
// character, code page 437's accented letters included, stays as it is.
// Names, keywords and settings are matched through it everywhere.
inline Text UpperCaseText(const Text& text) {
  Text upper = text;
  for (int i = 0; i < upper.len; ++i)
    if (upper.data[i] >= 'a' && upper.data[i] <= 'z') upper.data[i] = static_cast<char>(upper.data[i] - 'a' + 'A');
  return upper;
}
