// League packets: what is written reads back the same, what is no packet
// is refused with the line that shows it, and newer standings alone
// replace a board's.
#include "casino/league.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks the packet form in both directions, the merge rule and the standings drawn from a ledger.
// Format and Refusal wrap LeagueFormat and LeagueParse so that the tests can compare strings.
// Packet holds what a test builds or parses itself, while Refusal overwrites Other with each text
// it tries. Both keep their content from one test to the next, so a test must fill or reset what
// it reads.
LeaguePacket Packet, Other;

std::string Format(const LeaguePacket& p) {
  // As large as the biggest packet LeagueParse accepts, so a text that fits here is never refused
  // for its size.
  static char bytes[kLeaguePacketMax];
  int n = LeagueFormat(p, bytes, sizeof bytes);
  return n < 0 ? std::string("(too large)") : std::string(bytes, static_cast<size_t>(n));
}

// Reads the text; "" when it is a packet, else the reason.
std::string Refusal(const std::string& text) {
  char why[160] = {};
  // The result becomes a std::string before why goes out of scope, so the reason outlives the
  // buffer.
  return LeagueParse(text.data(), static_cast<int>(text.size()), Other, why, sizeof why) ? "" : why;
}

// Covers several edges at once: a negative balance, a board with no players and standings exactly
// as new as the packet. The line numbers expected below count from it: 5 is ANCHOR, 6 and 7 its
// players, 8 BEACON and 9 the end.
const char kGood[] =
    "CASINO-LEAGUE 1\n"
    "league DRUVO\n"
    "from HUB\n"
    "time 1800000000\n"
    "standings ANCHOR 1799999000 2\n"
    "player 12400 JANE DOE\n"
    "player -60 AL\n"
    "standings BEACON 1800000000 0\n"
    "end\n";

TEST(LeaguePacket, WhatIsWrittenReadsBackByteForByte) {
  char why[160];
  ASSERT_TRUE(LeagueParse(kGood, static_cast<int>(std::strlen(kGood)), Packet, why, sizeof why)) << why;
  EXPECT_STREQ(Packet.League, "DRUVO");
  EXPECT_STREQ(Packet.From, "HUB");
  EXPECT_EQ(Packet.Time, 1800000000);
  ASSERT_EQ(Packet.BoardCount, 2);
  EXPECT_STREQ(Packet.Boards[0].Board, "ANCHOR");
  ASSERT_EQ(Packet.Boards[0].Count, 2);
  EXPECT_EQ(Packet.Boards[0].Players[1].NameText(), "AL");
  EXPECT_EQ(Packet.Boards[0].Players[1].Balance, -60);
  EXPECT_EQ(Packet.Boards[1].Count, 0);
  EXPECT_EQ(Format(Packet), kGood);

  // The extremes of what a packet holds: full boards of twenty-character
  // names at the 32-bit limits, and code page 437 letters.
  LeaguePacket& big = Packet;
  // League, From and Time stay as parsed from kGood, so the head is still valid and the boards'
  // times below equal the packet's.
  big.BoardCount = kLeagueBoardsMax;
  for (int b = 0; b < kLeagueBoardsMax; ++b) {
    // Six characters and ten digits make 16, the longest id allowed.
    std::snprintf(big.Boards[b].Board, sizeof big.Boards[b].Board, "BOARD-%010d", b);
    big.Boards[b].Time = 1800000000;
    big.Boards[b].Count = kLeaguePlayersMax;
    for (int p = 0; p < kLeaguePlayersMax; ++p) {
      LeaguePlayer& pl = big.Boards[b].Players[p];
      pl.NameLength = kNameMax;
      // 0x90 lies above the ASCII range and would be taken for a control byte if NameValid
      // compared signed characters.
      std::memset(pl.Name, p % 2 ? 'W' : '\x90', kNameMax);
      pl.Balance = p % 2 ? INT32_MIN : INT32_MAX;
    }
  }
  std::string text = Format(big);
  // Player lines take 39 or 40 bytes, so a board takes 3950 and 42 for its own line. With 32
  // boards, 54 bytes of head and 4 of end, that makes 127802 of the 131072 allowed.
  ASSERT_LE(text.size(), static_cast<size_t>(kLeaguePacketMax));
  EXPECT_EQ(Refusal(text), "");
  // Relies on the Refusal call just before, which parsed text into Other.
  EXPECT_EQ(Format(Other), text);
}

TEST(LeaguePacket, AnythingElseIsRefusedWithItsLine) {
  std::string good = kGood;
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    size_t at = t.find(from);
    // Catches a pattern that kGood no longer contains, and names it in the failure.
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  struct Case {
    std::string text;
    const char* why;  // the start of the reason
  };
  // The name cases stand on both sides of the limit, 20 characters accepted and 21 refused. The
  // one with a NUL inside passes its length, as the literal would otherwise end at that byte.
  const Case cases[] = {
      {"", "line 1: not a league packet"},
      {replaced("CASINO-LEAGUE 1", "CASINO-LEAGUE 2"), "line 1: not a league packet"},
      {replaced("\n", "\r\n"), "line 1: not a league packet"},
      {replaced("league DRUVO", "league druvo"), "line 2: no league id"},
      {replaced("league DRUVO", "league ../../etc"), "line 2: no league id"},
      {replaced("from HUB", "from HUB-WITH-A-LONG-NAME"), "line 3: no sending board's id"},
      {replaced("time 1800000000", "time -5"), "line 4: no time"},
      {replaced("time 1800000000", "time 01800000000"), "line 4: no time"},
      {replaced("time 1800000000", "time 99999999999999999999999"), "line 4: no time"},
      {replaced("standings ANCHOR 1799999000", "standings ANCHOR 1800000001"), "line 5: no time for the standings"},
      {replaced("standings BEACON", "standings ANCHOR"), "line 8: a board's standings twice"},
      {replaced(" 2\n", " 101\n"), "line 5: no count of players"},
      {replaced(" 2\n", " 3\n"), "line 8: fewer players than counted"},
      {replaced("player -60 AL\n", ""), "line 7: fewer players than counted"},
      {replaced("player -60", "player +60"), "line 7: no balance"},
      {replaced("player -60", "player -0"), "line 7: no balance"},
      {replaced("player -60", "player 2147483648"), "line 7: no balance"},
      {replaced("player -60", "player -2147483649"), "line 7: no balance"},
      {replaced("AL\n", "AL \n"), "line 7: no name"},
      {replaced("AL\n", "\n"), "line 7: no name"},
      {replaced("AL\n", "A NAME OF TWENTY-ONE\n"), ""},  // twenty exactly: fine
      {replaced("AL\n", "A NAME OF TWENTY-ONE!\n"), "line 7: no name"},
      {replaced("AL\n", "A\x1b[2JL\n"), "line 7: no name"},
      {replaced("AL\n", std::string("A\0L\n", 4)), "line 7: no name"},
      {replaced("AL\n", "A\x7fL\n"), "line 7: no name"},
      {replaced("player -60 AL", "player -60 " + std::string(200, 'X')), "line 7: a line too long"},
      {replaced("end\n", ""), "line 9: cut short"},
      {replaced("end\n", "end"), "line 9: a line too long or not ended"},
      {good + "x", "line 10: bytes after the end line"},
      {good + "end\n", "line 10: bytes after the end line"},
      {replaced("standings BEACON", "rumours BEACON"), "line 8: neither standings nor end"},
      {std::string(kLeaguePacketMax + 1, 'x'), "larger than a packet may be"},
  };
  for (const Case& c : cases) {
    // Cut to 200 characters because the last case is longer than a whole packet.
    SCOPED_TRACE(c.text.substr(0, 200));
    std::string why = Refusal(c.text);
    EXPECT_EQ(why.substr(0, std::strlen(c.why)), c.why) << why;
    // An empty expected reason matches any result in the prefix comparison above, so acceptance
    // needs this exact check.
    if (*c.why == 0) {
      EXPECT_EQ(why, "");
    }
  }
  // More boards than a packet holds.
  std::string many = "CASINO-LEAGUE 1\nleague DRUVO\nfrom HUB\ntime 5\n";
  for (int b = 0; b <= kLeagueBoardsMax; ++b) many += "standings B" + std::to_string(b) + " 5 0\n";
  many += "end\n";
  EXPECT_EQ(Refusal(many).substr(0, 40), "line " + std::to_string(5 + kLeagueBoardsMax) +
                                             ": more boards than a packet holds");
}

TEST(LeaguePacket, OnlyNewerStandingsReplaceABoards) {
  LeaguePacket& table = Packet;
  // Clears the boards that an earlier test may have left, so that ANCHOR is new to the table.
  table = LeaguePacket();
  LeagueStandings s;
  std::snprintf(s.Board, sizeof s.Board, "ANCHOR");
  s.Time = 100;
  s.Count = 1;
  s.Players[0].NameLength = 3;
  std::memcpy(s.Players[0].Name, "BOB", 3);
  s.Players[0].Balance = 700;
  EXPECT_TRUE(LeagueMerge(table, s));
  // Only the balance changes, so the value found in the table afterwards tells which standings it
  // kept.
  s.Players[0].Balance = 1;
  EXPECT_FALSE(LeagueMerge(table, s));  // as new: kept
  s.Time = 99;
  EXPECT_FALSE(LeagueMerge(table, s));  // older: kept
  EXPECT_EQ(table.Boards[0].Players[0].Balance, 700);
  s.Time = 101;
  EXPECT_TRUE(LeagueMerge(table, s));
  EXPECT_EQ(table.Boards[0].Players[0].Balance, 1);
  // The newer standings took the old ones' place and were not added as a second board.
  EXPECT_EQ(table.BoardCount, 1);
}

// A ledger's standings: its richest first, free rows left out, names with
// their control bytes and outer blanks taken off, an empty one left out.
TEST(LeaguePacket, StandingsOfALedgerAreItsRichestByPrintableNames) {
  static PlayerLedgerTable ledger;
  ledger.Count = kLedgerNewRows;
  // All rows are made free first, so that only the four named below can count as players.
  for (int r = 1; r <= kLedgerNewRows; ++r) LedgerFreeRow(ledger.Rows[r]);
  ledger.Rows[1].SetName("POOR");
  ledger.Rows[1].Balance = 10;
  // The escape and bell bytes go, but "[31m" is printable and stays, so the name expected below is
  // "[31mRED".
  ledger.Rows[2].SetName(Text("\x1b[31mRED\x07  ", 12));
  ledger.Rows[2].Balance = 500;
  // The richest row, but nothing printable is in its name. It must be left out without taking one
  // of the two places.
  ledger.Rows[3].SetName("\x1b\x07");
  ledger.Rows[3].Balance = 900;
  ledger.Rows[4].SetName("RICH");
  ledger.Rows[4].Balance = 800;
  static LeagueStandings s;
  // With room for two, RICH at 800 and the red name at 500 fill the standings, and POOR at 10 is
  // cut off.
  LeagueStandingsOfLedger(ledger, "ANCHOR", 42, 2, s);
  EXPECT_STREQ(s.Board, "ANCHOR");
  EXPECT_EQ(s.Time, 42);
  ASSERT_EQ(s.Count, 2);
  EXPECT_EQ(s.Players[0].NameText(), "RICH");
  EXPECT_EQ(s.Players[1].NameText(), "[31mRED");
  EXPECT_EQ(s.Players[1].Balance, 500);
}

}  // namespace
