// Test support: files of the source tree as the tests read them, found
// through CASINO_SOURCE_DIR (set by ctest) or else the tree the tests were
// built from, so that a test program run by hand reads the same files.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// The folder of the source tree.
inline std::string SourceDir() {
  const char* src = std::getenv("CASINO_SOURCE_DIR");
  if (src && *src) return src;
  std::string here = __FILE__;  // .../tests/source_file.h
  size_t tests = here.rfind("/tests/");
  return tests == std::string::npos ? "." : here.substr(0, tests);
}

// The bytes of a file by its path in the source tree ("README.md").
inline std::string SourceFile(const std::string& path) {
  std::ifstream in(SourceDir() + "/" + path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The bytes of a file of data/: a screen, a page, a sample.
inline std::string DataFile(const std::string& name) { return SourceFile("data/" + name); }
