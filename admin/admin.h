// casino-admin, the sysop's tool beside the door: the players of the
// ledger (list, show, set, add, remove, rename, reset), a check of what the
// door would do with a configuration, and the score bulletins. It works on
// the door's own files with the door's own code, so it is safe while nodes
// are playing: every change takes the ledger's lock, reads the file again
// under it and writes only the rows it changed, through a temporary file
// and a rename.
#pragma once

// Runs the tool with main's arguments; returns the exit code: 0 done, 1 the
// request could not be carried out (nothing was changed), 2 a usage error.
int AdminMain(int argc, char** argv);

// Exit codes.
constexpr int kAdminOk = 0;
constexpr int kAdminFailed = 1;
constexpr int kAdminUsage = 2;


// check CONFIG: what the door would do with the configuration (CONFIG as
// the door is given it, from the door's folder); json: the report for
// scripts. 0 only when a visit would start.
int AdminCheck(const char* config, bool json);

// league export|import|show: the board's part in a league of boards (see
// admin/league.cpp); json: show's table for scripts.
int AdminLeague(const char* action, bool json);

// install FOLDER: lays out a door folder from the installed files (see
// admin/install.cpp); owner: the account it is given to (null: the
// caller's own, refused for root); from: where the screens and pages come
// from (null: beside the installed programs).
int AdminInstall(const char* folder, const char* owner, const char* from);
