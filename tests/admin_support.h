// Running the sysop's tool in tests, and reading what it prints: lines,
// and a small JSON reader for what it writes for scripts and web pages.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness.h"

// What one run of build/casino-admin gave.
using AdminRun = ProgramRun;
// Runs the tool with the arguments and the given standard input; as_nobody:
// the tool runs as the unprivileged user nobody (the test runs as root);
// handed: descriptors the tool inherits, as {its number there, ours}, the
// way a board hands a door the caller's socket.
AdminRun RunAdmin(const std::vector<std::string>& args, const std::string& input = "", bool as_nobody = false,
                  const std::vector<std::pair<int, int>>& handed = {});

// The text's lines, without their line ends.
std::vector<std::string> SplitLines(const std::string& text);
// The line with each run of blanks made one blank and none at either end.
std::string Squeezed(const std::string& line);

// A JSON value: an object, an array, a string, a number, true, false, null.
struct JsonValue {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool flag = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;
  // A member of an object (a null value when there is none).
  const JsonValue& operator[](const std::string& key) const;
};
// Parses a whole JSON text (strict: nothing but blanks after it).
bool ParseJson(const std::string& text, JsonValue* value);
