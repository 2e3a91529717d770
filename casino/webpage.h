// The scoreboards as static web pages, CASINO10.HTML (the board's top ten)
// and CASINOLG.HTML (the league's), for a board's web server to serve as
// they stand or to include in a page of its own. A page is one UTF-8 file
// with its style inside and no script: the casino's colours (yellow and
// white on red, the column heads in light cyan), a table that fits a
// phone's screen, every name as text (HTML's special characters escaped,
// control bytes left out as the terminal bulletins leave them out).
#pragma once

#include <cstdint>

#include "casino/bulletin.h"
#include "casino/ledger.h"
#include "platform/text.h"

// One line of a scoreboard: the rank, the player's name (code page 437),
// the board's name for the league's page (empty on a board's own), the
// balance.
struct ScoreLine {
  int Rank = 0;
  Text Name;
  Text Board;
  int32_t Balance = 0;
};

// A scoreboard page: its subtitle (as "The Top Ten"), whether it has the
// boards' column, its lines, and a note under the table (empty: none).
void BuildScorePage(const Text& subtitle, bool with_boards, const ScoreLine* lines, int count, const Text& note,
                    BulletinBuffer& out);
// The board's top ten as a page.
void BuildTopTenPage(const PlayerLedgerTable& table, BulletinBuffer& out);
// A code page 437 text as UTF-8 with &, <, >, " and ' written as HTML's
// character references, and control bytes left out.
void PutHtmlText(BulletinBuffer& out, const Text& text);
