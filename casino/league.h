// The league: boards that trade their standings so that the players of
// every board meet on one table. A board's standings travel as a league
// packet, a small text file of a strict form that the boards' own mailer
// carries (the door has no transport of its own); the table is kept in the
// door's folder in that same form, as CASINOLG.DAT.
//
// A packet, every line ended by LF alone, nothing before the first line or
// after the last:
//   CASINO-LEAGUE 1                   the form and its version
//   league DRUVO                      the league's id
//   from ANCHOR                       the board that wrote it
//   time 1798956084                   when (seconds since 1970, UTC)
//   standings ANCHOR 1798956084 2     a board's standings, as of that time,
//   player 12400 JANE DOE               and its players that follow: the
//   player -60 AL                       balance, one blank, the name
//   end
// A member's packet holds its own standings only; the hub's holds every
// board's, each with the time it was taken. Ids are 1 to 16 of A-Z, 0-9
// and '-'; a name is 1 to 20 characters of code page 437 other than the
// control bytes, without blanks at either end; a balance is a whole 32-bit
// number written plainly ("-60", never "+60", "060" or "-0"). At most
// kLeagueBoardsMax standings of kLeaguePlayersMax players each, lines of at
// most kLeagueLineMax bytes, kLeaguePacketMax bytes in all. Anything else
// is no packet.
#pragma once

#include <cstdint>

#include "casino/bulletin.h"
#include "casino/ledger.h"
#include "platform/text.h"

constexpr int kLeagueIdMax = 16;
constexpr int kLeagueBoardsMax = 32;
constexpr int kLeaguePlayersMax = 100;
constexpr int kLeagueLineMax = 128;
constexpr int kLeaguePacketMax = 131072;
// The league bulletins show this many of the league's players.
constexpr int kLeagueBulletinPlayers = 10;
constexpr char kLeagueMagic[] = "CASINO-LEAGUE 1";

struct LeaguePlayer {
  uint8_t NameLength = 0;
  char Name[kNameMax] = {};
  int32_t Balance = 0;
  Text NameText() const { return Text(Name, NameLength); }
};

// One board's standings as of Time.
struct LeagueStandings {
  char Board[kLeagueIdMax + 1] = {};
  int64_t Time = 0;
  int Count = 0;
  LeaguePlayer Players[kLeaguePlayersMax];
};

// A packet, or the table.
struct LeaguePacket {
  char League[kLeagueIdMax + 1] = {};
  char From[kLeagueIdMax + 1] = {};
  int64_t Time = 0;
  int BoardCount = 0;
  LeagueStandings Boards[kLeagueBoardsMax];
};

// True for an id of the league's form (1-16 of A-Z, 0-9, '-').
bool LeagueIdValid(const char* id);

// Reads a packet; false, with the reason in why (as "line 4: ..."), when
// the bytes are not one.
bool LeagueParse(const char* bytes, int n, LeaguePacket& out, char* why, int why_size);
// Writes the packet in its form; the size, or -1 when it would not fit in
// capacity.
int LeagueFormat(const LeaguePacket& packet, char* out, int capacity);

// The standings of a board in the packet, or nullptr.
LeagueStandings* LeagueFind(LeaguePacket& packet, const char* board);
// A board's standings from its ledger: its richest players (free rows left
// out, names as the bulletins show them: printable characters only, blanks
// at either end taken off; a row left with no name is left out), at most
// max_players of them.
void LeagueStandingsOfLedger(const PlayerLedgerTable& ledger, const char* board, int64_t time, int max_players,
                             LeagueStandings& out);
// Puts the standings into the table where they are newer than the table's
// for that board (or the board is new to it): true when it did, false when
// the table holds standings as new or newer (they are left as they are) or
// the table has no room for another board.
bool LeagueMerge(LeaguePacket& table, const LeagueStandings& standings);

// The league's bulletins and page. board_names gives each board's name as
// the sysop listed it (id, name pairs; a board without one shows its id).
struct LeagueBoardName {
  char Board[kLeagueIdMax + 1] = {};
  Text Name;
};
// One of the league's players in the ranking.
struct LeagueRanked {
  int16_t Rank;
  int16_t Board;   // index into the table's Boards
  int16_t Player;  // index into that board's Players
  int32_t Balance;
};
// Every player of the table, richest first; equal balances share a rank
// and stand in the table's order. out holds kLeagueBoardsMax *
// kLeaguePlayersMax entries; returns how many.
int LeagueRank(const LeaguePacket& table, LeagueRanked* out);
void BuildLeagueAnsi(const LeaguePacket& table, const LeagueBoardName* names, int name_count, BulletinBuffer& out);
void BuildLeagueAscii(const LeaguePacket& table, const LeagueBoardName* names, int name_count, BulletinBuffer& out);
void BuildLeagueJson(const LeaguePacket& table, const LeagueBoardName* names, int name_count, BulletinBuffer& out);
void BuildLeaguePage(const LeaguePacket& table, const LeagueBoardName* names, int name_count, BulletinBuffer& out);
// The league bulletins' file names (index 0-3: ANS, ASC, JSON, HTML).
constexpr int kLeagueBulletinFiles = 4;
const char* LeagueBulletinFileName(int index);
