// Test support: a new folder under /tmp as a test's current directory, for
// code that finds and writes its files where it runs (a door folder). Enter
// makes and enters it; Leave goes back to the directory before and removes
// the folder with everything in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

class ScratchFolder {
 public:
  // The folder is /tmp/<prefix>-XXXXXX; one entered before is left first.
  ::testing::AssertionResult Enter(const std::string& prefix) {
    if (!Leave()) return ::testing::AssertionFailure() << "cannot go back to " << previous_;
    std::string name = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) return ::testing::AssertionFailure() << "cannot make " << name;
    path_ = name;
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) return ::testing::AssertionFailure() << "no current directory";
    previous_ = here;
    if (chdir(path_.c_str()) != 0) return ::testing::AssertionFailure() << "cannot enter " << path_;
    return ::testing::AssertionSuccess();
  }

  // False when the directory before could not be entered again (the folder
  // is removed all the same).
  bool Leave() {
    if (path_.empty()) return true;
    bool back = chdir(previous_.c_str()) == 0;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
    if (back) previous_.clear();
    return back;
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};
