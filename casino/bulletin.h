// Score bulletins: the top ten players of the ledger as files a board shows
// at logon, written beside the ledger (names in the two for terminals carry
// their printable characters only; the JSON escapes control bytes):
//   CASINO10.ANS   code page 437 ANSI, 80 columns, fewer than 24 rows
//   CASINO10.ASC   plain text
//   CASINO10.JSON  for web pages (UTF-8)
//   CASINO10.HTML  a static page for the board's web site (casino/webpage.h)
// This file draws them and the pieces the league's are drawn with;
// casino/scoreboards.h writes them.
#pragma once

#include <cstdint>

#include "casino/ledger.h"
#include "platform/text.h"

constexpr int kBulletinPlayers = 10;

// One player in the ranking.
struct RankedPlayer {
  int16_t Rank;     // 1 for the richest; equal balances share a rank
  int16_t Row;      // the ledger row, from 1
  int32_t Balance;
};

// The ranking of a table's players: richest first, equal balances in row
// order. Free rows (named exactly "none") are left out. out holds
// kLedgerRowsMax entries; returns how many players there are.
int RankPlayers(const PlayerLedgerTable& table, RankedPlayer* out);
// Rows named exactly "none".
int CountFreeRows(const PlayerLedgerTable& table);

// A built file.
struct BulletinBuffer {
  static constexpr int kCapacity = 16384;
  char Bytes[kCapacity];
  int Size = 0;
  // Where a full buffer goes, when set (the tool's list of every player):
  // the buffer then starts again empty and nothing is cut.
  void (*Spill)(const char* bytes, int n) = nullptr;
};

// A balance as the bulletins and the tool show it: "$1,234", "-$60".
Text FormatMoney(int32_t balance);

// The three bulletins of a table.
void BuildBulletinAnsi(const PlayerLedgerTable& table, BulletinBuffer& out);
void BuildBulletinAscii(const PlayerLedgerTable& table, BulletinBuffer& out);
// The JSON of the first max_players of the ranking (the tool lists all).
void BuildPlayersJson(const PlayerLedgerTable& table, int max_players, BulletinBuffer& out);


// The pieces the bulletins are drawn with, for the league's to look alike.
void BulletinPut(BulletinBuffer& b, const char* bytes, int n);
void BulletinPut(BulletinBuffer& b, const Text& t);
// A name as the bulletins for terminals show it: printable characters only.
Text BulletinPrintableName(const Text& name);
// A code page 437 text as a JSON string (UTF-8, quoted, escaped).
void BulletinPutJsonString(BulletinBuffer& b, const Text& t);
// The text padded with blanks to width, or cut (right: aligned right).
Text BulletinPadded(const Text& t, int width, bool right = false);
// The ANSI bulletin's frame: its top with the casino's title and the
// subtitle, a row of column heads, and its foot.
void BulletinAnsiTop(BulletinBuffer& b, const Text& subtitle, const Text& heading);
void BulletinAnsiFoot(BulletinBuffer& b);
// One row inside the frame: the rank, the name column (padded by the
// caller) and the money, right-aligned in the columns left; a rank of -k
// is the empty place k, its number alone.
void BulletinAnsiRow(BulletinBuffer& b, int rank, const Text& name, const Text& money);
// Replaces the file when its contents differ (never more readable than
// permissions_cap), as the bulletins are replaced.
int BulletinWriteIfChanged(const char* name, const BulletinBuffer& b, int permissions_cap);
