// Test support: files of the source tree as the tests read them, found
// through CASINO_SOURCE_DIR (set by ctest; the current directory without
// it).
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// The bytes of a file by its path in the source tree ("README.md").
inline std::string SourceFile(const std::string& path) {
  const char* src = std::getenv("CASINO_SOURCE_DIR");
  std::ifstream in(std::string(src ? src : ".") + "/" + path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The bytes of a file of data/: a screen, a page, a sample.
inline std::string DataFile(const std::string& name) { return SourceFile("data/" + name); }
