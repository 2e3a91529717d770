// casino-admin install FOLDER [--owner ACCOUNT] [--from DIR]: lays out a
// door folder from the installed files, owned by the account the board
// runs its doors as.
//
// The programs come from the folder casino-admin itself was started from;
// the screens, pages and the sample configuration from DIR, else from
// ../share/casino beside that folder (the layout `make install` makes),
// else from the source tree the tool was built from. The programs, screens
// and pages are replaced (through a temporary name, so a door running
// meanwhile keeps its file); the ledger, the log, the bulletins and a
// configuration already there are kept, and given to the account too: a
// folder laid out as root that the board's account cannot write is the
// commonest reason a door fails on its first caller.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "admin/admin.h"
#include "platform/dos.h"

namespace fs = std::filesystem;

namespace {

// The files of a door folder that the door and the tool make as they run
// (the ledger's backups, the bulletins and web page, the league's table,
// its bulletins and its settings included), and the sysop's configuration.
constexpr const char* kRunFiles[] = {
    "GAMEDAT.MAP",       "GAMEDAT.MAP.LCK",   "GAMEDAT.MAP.BAK",   "GAMEDAT.MAP.BAK.1", "GAMEDAT.MAP.BAK.2",
    "GAMEDAT.MAP.BAK.3", "GAMEDAT.MAP.BAK.4", "CASINO.LOG",        "CASINO.LOG.1",      "CASINO.LOG.LCK",
    "CASINO10.ANS",      "CASINO10.ASC",      "CASINO10.JSON",     "CASINO10.HTML",     "CASINOLG.DAT",
    "CASINOLG.DAT.LCK",  "CASINOLG.ANS",      "CASINOLG.ASC",      "CASINOLG.JSON",     "CASINOLG.HTML",
    "LEAGUE.CFG",        "DOOR.CFG",
};

int Refuse(int code, const std::string& message) {
  std::fprintf(stderr, "casino-admin: %s\n", message.c_str());
  return code;
}

// A folder holds the shipped files when it has the menu screen.
bool HoldsShippedFiles(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / "DRUVO1.ANS", ec);
}

// Where the screens, pages and sample configuration come from.
fs::path ShippedFiles(const char* from, const fs::path& program_dir) {
  if (from && *from) return fs::path(from);
  fs::path installed = program_dir / ".." / "share" / "casino";
  if (HoldsShippedFiles(installed)) return installed.lexically_normal();
#ifdef CASINO_SOURCE_DATA
  if (HoldsShippedFiles(CASINO_SOURCE_DATA)) return fs::path(CASINO_SOURCE_DATA);
#endif
  return installed.lexically_normal();
}

// Copies one file into the folder under its own name, through a
// temporary name and a rename; the mode is set before the rename.
bool Place(const fs::path& source, const fs::path& folder, fs::perms mode, std::string* error) {
  fs::path target = folder / source.filename();
  fs::path temp = folder / (source.filename().string() + ".~install");
  std::error_code ec;
  fs::remove(temp, ec);
  if (!fs::copy_file(source, temp, ec)) {
    *error = "cannot copy " + source.string() + " to " + folder.string() + ": " + ec.message();
    return false;
  }
  fs::permissions(temp, mode, ec);
  fs::rename(temp, target, ec);
  if (ec) {
    *error = "cannot put " + target.string() + " in place: " + ec.message();
    fs::remove(temp);
    return false;
  }
  return true;
}

// The shipped display files and pages of a folder, in name order.
std::vector<fs::path> ShippedIn(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (!e.is_regular_file(ec)) continue;
    std::string name = e.path().filename().string();
    std::string ext = e.path().extension().string();
    bool page = name.rfind("INS", 0) == 0 && ext == ".TXT";
    if (ext == ".ANS" || ext == ".RIP" || page) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int AdminInstall(const char* folder_arg, const char* owner, const char* from) {
  constexpr fs::perms kProgram = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;
  constexpr fs::perms kData = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read;

  // Whose folder it becomes.
  unsigned me = DosEffectiveUser();
  unsigned uid = me, gid = 0;
  bool give = owner && *owner;
  if (give && !DosFindAccount(owner, &uid, &gid)) return Refuse(kAdminFailed, std::string("no account named '") + owner + "'");
  if (!give && me == 0)
    return Refuse(kAdminUsage,
                  "as root, name the account the board runs its doors as: install FOLDER --owner ACCOUNT "
                  "(a folder root keeps is one the door cannot write)");
  if (give && uid != me && me != 0)
    return Refuse(kAdminFailed, std::string("only root can give the folder to ") + owner + "; run this as root or as " +
                                    owner);

  char self[4096];
  if (!DosProgramFolder(self, sizeof self)) return Refuse(kAdminFailed, "cannot tell where casino-admin was started from");
  fs::path program_dir(self);
  fs::path shipped = ShippedFiles(from, program_dir);
  if (!HoldsShippedFiles(shipped))
    return Refuse(kAdminFailed, "no screens at " + shipped.string() + " (give the installed files with --from DIR)");
  fs::path door = program_dir / "casino";
  std::error_code ec;
  if (!fs::is_regular_file(door, ec)) return Refuse(kAdminFailed, "no program casino beside casino-admin in " + program_dir.string());

  fs::path folder(folder_arg);
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return Refuse(kAdminFailed, "cannot make the folder " + folder.string());
  fs::permissions(folder, kProgram, ec);

  std::string error;
  std::vector<fs::path> placed;
  for (const char* program : {"casino", "casino-admin", "casino.debug"}) {
    fs::path source = program_dir / program;
    if (!fs::is_regular_file(source, ec)) continue;
    if (!Place(source, folder, std::strcmp(program, "casino.debug") == 0 ? kData : kProgram, &error))
      return Refuse(kAdminFailed, error);
    placed.push_back(folder / program);
  }
  int screens = 0, pages = 0;
  for (const fs::path& f : ShippedIn(shipped)) {
    if (!Place(f, folder, kData, &error)) return Refuse(kAdminFailed, error);
    (f.extension() == ".TXT" ? pages : screens)++;
    placed.push_back(folder / f.filename());
  }
  // Synchronet's installer reads its file from the folder it is given,
  // and makes that folder the door's start-up directory.
  fs::path xtrn = shipped / "boards" / "synchronet" / "install-xtrn.ini";
  if (fs::is_regular_file(xtrn, ec)) {
    if (!Place(xtrn, folder, kData, &error)) return Refuse(kAdminFailed, error);
    placed.push_back(folder / "install-xtrn.ini");
  }
  // A sample configuration, only where the sysop has none yet.
  bool config_new = false;
  if (!fs::exists(folder / "DOOR.CFG", ec) && fs::is_regular_file(shipped / "DOOR.CFG", ec)) {
    if (!Place(shipped / "DOOR.CFG", folder, kData, &error)) return Refuse(kAdminFailed, error);
    config_new = true;
  }

  // The folder, everything placed, and the files the door made before,
  // become the account's (never through a link).
  if (give) {
    std::vector<fs::path> all = placed;
    for (const char* name : kRunFiles) all.push_back(folder / name);
    all.push_back(folder);
    for (const fs::path& p : all) {
      fs::file_status st = fs::symlink_status(p, ec);
      if (ec || !(fs::is_regular_file(st) || fs::is_directory(st))) continue;
      int err = DosGiveFile(p.c_str(), uid, gid);
      if (err != 0) return Refuse(kAdminFailed, "cannot give " + p.string() + " to " + owner + ": " + std::strerror(err));
    }
  }

  char who[64];
  DosAccountName(uid, who, sizeof who);
  std::printf("Door folder %s for the account %s: casino and casino-admin, %d screens, %d instruction pages%s.\n",
              fs::absolute(folder).lexically_normal().c_str(), who, screens, pages,
              config_new ? ", a sample DOOR.CFG" : "");
  std::printf("Board entries and installers: %s/boards/ (README, \"Recipes by board\").\n",
              fs::absolute(shipped).lexically_normal().c_str());
  return kAdminOk;
}
