// Test fixture of the start-up tests: a temporary folder for configuration
// and drop files, the PC model back to power-on, endings caught in-process
// (the door's Halt throws), and the messages of an ending read back from
// standard error and from the local screen.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "door/cmdline.h"
#include "door/config.h"
#include "door/exitcodes.h"
#include "door/log.h"
#include "door/session.h"
#include "platform/dos.h"
#include "platform/video.h"
#include "tests/model_reset.h"

// "■ " as standard error shows it (UTF-8).
inline const std::string kBoxUtf8 = "\xE2\x96\xA0 ";

// A folder under the system's temporary directory, removed at the end.
struct TempFolder {
  std::string path;
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "doorXXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  // Writes a file of the folder with exactly these bytes; returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string full = path + "/" + name;
    std::ofstream(full, std::ios::binary) << bytes;
    return full;
  }
  // The folder as a drop directory, ending in a separator.
  std::string Dir() const { return path + "/"; }
};

// What an operation did: whether it ended the door, with which code, and
// what it wrote to standard error.
struct Ending {
  bool halted = false;
  int code = -1;
  std::string standard_error;
};

// Runs op, catching the door's ending.
template <typename Op>
Ending RunCatchingEnd(Op op) {
  Ending ending;
  ::testing::internal::CaptureStderr();
  try {
    op();
  } catch (const DosHaltException& halt) {
    ending.halted = true;
    ending.code = halt.code;
  }
  ending.standard_error = ::testing::internal::GetCapturedStderr();
  return ending;
}

// Row of the local screen (absolute 1-25) as its 80 characters.
inline std::string ScreenRowText(int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column)
    text += static_cast<char>(VideoMemory[(row - 1) * 160 + (column - 1) * 2]);
  return text;
}

// Every model as at the program's start (the PC at power-on, no sysop
// console, the caller record as new), endings caught; a command line of
// the given words.
class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAllModels();
    DosSetHaltThrows(true);
    SetCommandLine({});
    // The door's log goes to the test's own folder.
    setenv("DOOR_LOG", LogPath().c_str(), 1);
  }
  void TearDown() override {
    ResetAllModels();
    SetCommandLine({});
    unsetenv("DOOR_LOG");
  }
  // The log file the door writes in this test.
  std::string LogPath() const { return folder_.path + "/CASINO.LOG"; }
  // The log's lines (without their line ends).
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::ifstream in(LogPath(), std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The program's command line: "casino" and the parameters.
  void SetCommandLine(std::initializer_list<std::string> params) {
    words_.assign(1, "casino");
    words_.insert(words_.end(), params.begin(), params.end());
    pointers_.clear();
    for (std::string& w : words_) pointers_.push_back(w.data());
    pointers_.push_back(nullptr);
    DoorSetCommandLine(static_cast<int>(words_.size()), pointers_.data());
  }

  TempFolder folder_;

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};
