// League packets and the league's bulletins.
//
// The reader takes outside input (a packet comes from another board,
// through a mailer): it reads line by line within fixed bounds, takes
// exactly the form written below and nothing else, and never lets a byte
// of the packet choose a file or a folder.
#include "casino/league.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "casino/webpage.h"

namespace {

// Turns league packets from text into LeaguePacket and back, merges boards' standings into a table
// and renders that table as ANSI, plain text, JSON and a web page. LeagueParse moves a LineCursor
// forward with NextLine, hands each line's parts to the small checkers above it and stops at the
// first failure, whose reason Fail writes. LeagueStandingsOfLedger and LeagueMerge supply the
// table's content. Each Build function first has LeagueRank refill the one shared Ranked array and
// then reads the table through its indexes, so two of them must not run at once, nor may the table
// change in between.
bool IdChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'; }

// A whole number of the form "0", "17", "-60": no sign but a leading
// minus, no leading zeros, no "-0"; within [low, high].
bool ParseNumber(const char* s, int n, int64_t low, int64_t high, int64_t* out) {
  int i = 0;
  bool negative = false;
  if (i < n && s[i] == '-') {
    negative = true;
    ++i;
  }
  // An empty text and a lone "-" both end here. Nineteen digits are as many as an int64_t can
  // need.
  if (i == n || n - i > 19) return false;
  // "060" fails for the digits after the zero and "-0" for its sign, while a plain "0" passes.
  // Each value thus has one spelling, which lets a packet that was read be written back byte for
  // byte.
  if (s[i] == '0' && (n - i > 1 || negative)) return false;
  int64_t v = 0;
  for (; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    // Tested before the multiplication, since signed overflow is undefined: v * 10 + 9 still fits
    // when this lets v through.
    if (v > (INT64_MAX - 9) / 10) return false;
    v = v * 10 + (s[i] - '0');
  }
  if (negative) v = -v;
  // *out is written only past this test, so a refused number leaves the caller's value as it was.
  if (v < low || v > high) return false;
  *out = v;
  return true;
}

// The packet's line being read: [Start, Start + Length), its number.
struct LineCursor {
  // Borrowed from the caller and not NUL-terminated. Start points into these same bytes, so they
  // must outlive the cursor.
  const char* Bytes;
  int Size;
  int At = 0;
  // Counts from 1 once a line was read. It does not move at the end of the bytes, which is why the
  // "cut short" reasons name Number + 1.
  int Number = 0;
  const char* Start = nullptr;
  int Length = 0;
};

// The next line, without its LF; false at the end of the bytes. A line
// too long, or not ended by LF, is reported by a length of -1.
bool NextLine(LineCursor& c) {
  if (c.At >= c.Size) return false;
  ++c.Number;
  c.Start = c.Bytes + c.At;
  const void* lf = std::memchr(c.Start, '\n', static_cast<size_t>(c.Size - c.At));
  if (!lf) {
    // The unended tail still counts as a line, so the caller can name its number. At goes to the
    // end, and the call after this one returns false.
    c.Length = -1;
    c.At = c.Size;
    return true;
  }
  c.Length = static_cast<int>(static_cast<const char*>(lf) - c.Start);
  // At must move on before Length may become -1 below, as the step past the LF needs the true
  // length. For "end\n" at 0, Length is 3 and At becomes 4.
  c.At += c.Length + 1;
  if (c.Length > kLeagueLineMax) c.Length = -1;
  return true;
}

// The line's first word is keyword followed by a blank; *rest and *rest_n
// get what follows the blank.
bool Keyword(const LineCursor& c, const char* keyword, const char** rest, int* rest_n) {
  int k = static_cast<int>(std::strlen(keyword));
  // The length test comes first and also turns away the -1 of a bad line, so memcmp never reads
  // past the line. A line of just "player " passes with *rest_n 0, and the checks on the rest
  // refuse it.
  if (c.Length < k + 1 || std::memcmp(c.Start, keyword, static_cast<size_t>(k)) != 0 || c.Start[k] != ' ')
    return false;
  *rest = c.Start + k + 1;
  *rest_n = c.Length - k - 1;
  return true;
}

// The next blank-ended word of s (up to n): its length, or -1 when there
// is no blank.
int WordLength(const char* s, int n) {
  // The result is 0 when s begins with a blank, as after two blanks in a row. TakeId and
  // ParseNumber both refuse an empty word, so doubled blanks do not get through.
  const void* blank = std::memchr(s, ' ', static_cast<size_t>(n));
  return blank ? static_cast<int>(static_cast<const char*>(blank) - s) : -1;
}

// An id of exactly n bytes into out.
bool TakeId(const char* s, int n, char* out) {
  // out needs room for kLeagueIdMax + 1 bytes, the last for the NUL. All bytes are checked before
  // the copy, so a refused id leaves out untouched.
  if (n < 1 || n > kLeagueIdMax) return false;
  for (int i = 0; i < n; ++i)
    if (!IdChar(s[i])) return false;
  std::memcpy(out, s, static_cast<size_t>(n));
  out[n] = 0;
  return true;
}

// The result is false in every case, so that a caller can report and refuse in one return
// statement. A line of 0 leaves out the "line N:" prefix, for reasons that belong to no line. A
// reason longer than why_size is cut by snprintf.
bool Fail(char* why, int why_size, int line, const char* what) {
  if (line > 0)
    std::snprintf(why, static_cast<size_t>(why_size), "line %d: %s", line, what);
  else
    std::snprintf(why, static_cast<size_t>(why_size), "%s", what);
  return false;
}

// A player's name in a packet: 1 to 20 bytes, no control byte, no blank at
// either end.
bool NameValid(const char* s, int n) {
  // The test of n must stay first, because s[0] and s[n - 1] do not exist for an empty name.
  if (n < 1 || n > kNameMax || s[0] == ' ' || s[n - 1] == ' ') return false;
  for (int i = 0; i < n; ++i) {
    // Unsigned, so that the code page 437 letters from 0x80 up are not taken for negative values
    // below 0x20.
    uint8_t c = static_cast<uint8_t>(s[i]);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

void Put(BulletinBuffer& b, const char* s) { BulletinPut(b, s, static_cast<int>(std::strlen(s))); }

// The board's name as the sysop listed it, else its id.
Text BoardName(const char* board, const LeagueBoardName* names, int count) {
  // An entry with an empty name does not end the search: a later entry for the same board may
  // still supply one.
  for (int i = 0; i < count; ++i)
    if (std::strcmp(names[i].Board, board) == 0 && !names[i].Name.empty()) return names[i].Name;
  return Text(board);
}

// The ranking the bulletins show.
LeagueRanked Ranked[kLeagueBoardsMax * kLeaguePlayersMax];

// "2027-01-03 06:21 UTC" for a time of the table.
Text TimeWords(int64_t t) {
  // Civil date from days since 1970 (proleptic Gregorian).
  int64_t days = t / 86400, secs = t % 86400;
  // C++ division rounds toward zero, so a time before 1970 leaves negative seconds: -1 becomes day
  // -1, second 86399.
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  // Years are counted from March here, which puts the leap day at a year's end. For 1798956084,
  // days is 20821, z 740289, era 5, doe 9804, yoe 26, doy 308 and mp 10, which gives the 3rd of
  // month 1.
  int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next civil one: the
  // 2026 of the example above becomes 2027.
  if (m <= 2) ++y;
  char s[96];
  std::snprintf(s, sizeof s, "%04lld-%02lld-%02lld %02lld:%02lld UTC", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(secs / 3600),
                static_cast<long long>(secs / 60 % 60));
  return Text(s);
}

// The newest standings' time of the table.
int64_t NewestTime(const LeaguePacket& table) {
  // Starting at 0 makes an empty table's result 0; BuildLeaguePage does not ask for it then.
  int64_t t = 0;
  for (int i = 0; i < table.BoardCount; ++i) t = std::max(t, table.Boards[i].Time);
  return t;
}

}  // namespace

// The same rule as TakeId, for an id that is already a NUL-terminated string. A null pointer is
// not handled.
bool LeagueIdValid(const char* id) {
  int n = static_cast<int>(std::strlen(id));
  if (n < 1 || n > kLeagueIdMax) return false;
  for (int i = 0; i < n; ++i)
    if (!IdChar(id[i])) return false;
  return true;
}

// Writes into out while it reads, so after a false result out holds a mix of new and old fields. A
// caller that must keep its table on a bad packet has to parse into another LeaguePacket.
bool LeagueParse(const char* bytes, int n, LeaguePacket& out, char* why, int why_size) {
  out.BoardCount = 0;
  if (n > kLeaguePacketMax) return Fail(why, why_size, 0, "larger than a packet may be");
  LineCursor c{bytes, n};
  const char* rest = nullptr;
  int rest_n = 0;
  // The head: the form, the league, the sender, the time; in this order.
  if (!NextLine(c) || c.Length != static_cast<int>(std::strlen(kLeagueMagic)) ||
      std::memcmp(c.Start, kLeagueMagic, static_cast<size_t>(c.Length)) != 0)
    return Fail(why, why_size, 1, "not a league packet of this form (CASINO-LEAGUE 1)");
  if (!NextLine(c) || !Keyword(c, "league", &rest, &rest_n) || !TakeId(rest, rest_n, out.League))
    return Fail(why, why_size, c.Number, "no league id");
  if (!NextLine(c) || !Keyword(c, "from", &rest, &rest_n) || !TakeId(rest, rest_n, out.From))
    return Fail(why, why_size, c.Number, "no sending board's id");
  int64_t v = 0;
  // The upper bound is the last second of the year 9999, so TimeWords' year keeps to four digits.
  if (!NextLine(c) || !Keyword(c, "time", &rest, &rest_n) || !ParseNumber(rest, rest_n, 0, INT64_C(253402300799), &v))
    return Fail(why, why_size, c.Number, "no time");
  // Must be set before the standings are read, since it is the upper bound for each board's own
  // time.
  out.Time = v;
  // The standings, then the end.
  for (;;) {
    if (!NextLine(c)) return Fail(why, why_size, c.Number + 1, "cut short: no end line");
    // Tested ahead of the keywords, so that an overlong line gets its own reason and not "neither
    // standings nor end".
    if (c.Length < 0) return Fail(why, why_size, c.Number, "a line too long or not ended");
    if (c.Length == 3 && std::memcmp(c.Start, "end", 3) == 0) break;
    if (!Keyword(c, "standings", &rest, &rest_n)) return Fail(why, why_size, c.Number, "neither standings nor end");
    // Must precede the reference below, which would otherwise point past the last element of
    // Boards.
    if (out.BoardCount >= kLeagueBoardsMax) return Fail(why, why_size, c.Number, "more boards than a packet holds");
    // The slot is filled in place but not yet counted, so the search for a duplicate below
    // compares it with the earlier boards only.
    LeagueStandings& s = out.Boards[out.BoardCount];
    int w = WordLength(rest, rest_n);
    if (w < 0 || !TakeId(rest, w, s.Board)) return Fail(why, why_size, c.Number, "no board id");
    for (int i = 0; i < out.BoardCount; ++i)
      if (std::strcmp(out.Boards[i].Board, s.Board) == 0)
        return Fail(why, why_size, c.Number, "a board's standings twice");
    // Steps over the word and its blank: "ANCHOR 1799999000 2" has w 6 and leaves "1799999000 2".
    rest += w + 1;
    rest_n -= w + 1;
    w = WordLength(rest, rest_n);
    if (w < 0 || !ParseNumber(rest, w, 0, out.Time, &v))
      return Fail(why, why_size, c.Number, "no time for the standings, or one later than the packet's");
    s.Time = v;
    // Takes everything left on the line as the number, so a trailing blank or a further word is
    // refused too. The range also bounds the index into s.Players.
    if (!ParseNumber(rest + w + 1, rest_n - w - 1, 0, kLeaguePlayersMax, &v))
      return Fail(why, why_size, c.Number, "no count of players (0 to 100)");
    s.Count = static_cast<int>(v);
    // Exactly Count player lines are consumed here. One too many falls to the outer loop, which
    // refuses it as neither standings nor end.
    for (int p = 0; p < s.Count; ++p) {
      if (!NextLine(c)) return Fail(why, why_size, c.Number + 1, "cut short: fewer players than counted");
      if (c.Length < 0) return Fail(why, why_size, c.Number, "a line too long or not ended");
      if (!Keyword(c, "player", &rest, &rest_n)) return Fail(why, why_size, c.Number, "fewer players than counted");
      w = WordLength(rest, rest_n);
      if (w < 0 || !ParseNumber(rest, w, INT32_MIN, INT32_MAX, &v))
        return Fail(why, why_size, c.Number, "no balance (a whole 32-bit number)");
      // The name is all that follows the first blank, so it may hold blanks itself: "12400 JANE
      // DOE" gives w 5 and a name_n of 8.
      const char* name = rest + w + 1;
      int name_n = rest_n - w - 1;
      if (!NameValid(name, name_n))
        return Fail(why, why_size, c.Number, "no name of 1 to 20 printable characters without blanks at its ends");
      LeaguePlayer& pl = s.Players[p];
      pl.Balance = static_cast<int32_t>(v);
      pl.NameLength = static_cast<uint8_t>(name_n);
      // NameValid has held name_n to kNameMax, the size of Name. No NUL is added and older bytes
      // may remain behind the name, so Name must be read together with NameLength.
      std::memcpy(pl.Name, name, static_cast<size_t>(name_n));
    }
    // Counted only once all its players are in, so BoardCount never covers a half-read board.
    ++out.BoardCount;
  }
  if (c.At != c.Size) return Fail(why, why_size, c.Number + 1, "bytes after the end line");
  return true;
}

// Trusts the packet's counts and ids and checks only the room. The output gets no closing NUL, and
// after -1 it may hold the beginning of the packet.
int LeagueFormat(const LeaguePacket& packet, char* out, int capacity) {
  int n = 0;
  auto add = [&](const char* s, int len) {
    // The -1 sticks: later calls return here at once, so a short piece cannot slip in after a
    // longer one did not fit.
    if (n < 0 || n + len > capacity) {
      n = -1;
      return;
    }
    std::memcpy(out + n, s, static_cast<size_t>(len));
    n += len;
  };
  char line[kLeagueLineMax + 2];
  // k is the length snprintf needed, so line must really hold it. The longest head takes 88 bytes:
  // 16, 24, 22 and 26 for its four lines.
  int k = std::snprintf(line, sizeof line, "%s\nleague %s\nfrom %s\ntime %lld\n", kLeagueMagic, packet.League,
                        packet.From, static_cast<long long>(packet.Time));
  add(line, k);
  for (int b = 0; b < packet.BoardCount; ++b) {
    const LeagueStandings& s = packet.Boards[b];
    k = std::snprintf(line, sizeof line, "standings %s %lld %d\n", s.Board, static_cast<long long>(s.Time), s.Count);
    add(line, k);
    for (int p = 0; p < s.Count; ++p) {
      k = std::snprintf(line, sizeof line, "player %ld ", static_cast<long>(s.Players[p].Balance));
      add(line, k);
      // Copied by length and not through "%s", as Name has no closing NUL.
      add(s.Players[p].Name, s.Players[p].NameLength);
      add("\n", 1);
    }
  }
  add("end\n", 4);
  return n;
}

LeagueStandings* LeagueFind(LeaguePacket& packet, const char* board) {
  for (int i = 0; i < packet.BoardCount; ++i)
    if (std::strcmp(packet.Boards[i].Board, board) == 0) return &packet.Boards[i];
  return nullptr;
}

void LeagueStandingsOfLedger(const PlayerLedgerTable& ledger, const char* board, int64_t time, int max_players,
                             LeagueStandings& out) {
  // Static to keep a row for every possible ledger entry off the stack, which also means that
  // calls must not overlap.
  static RankedPlayer ranked[kLedgerRowsMax];
  int n = RankPlayers(ledger, ranked);
  std::snprintf(out.Board, sizeof out.Board, "%s", board);
  out.Time = time;
  out.Count = 0;
  if (max_players > kLeaguePlayersMax) max_players = kLeaguePlayersMax;
  // Runs on past skipped rows until max_players were taken, so a nameless row does not use up a
  // place.
  for (int i = 0; i < n && out.Count < max_players; ++i) {
    Text name = BulletinPrintableName(ledger.Rows[ranked[i].Row].NameText());
    int from = 0, to = name.size();
    while (from < to && name[from] == ' ') ++from;
    while (to > from && name[to - 1] == ' ') --to;
    // An empty name would make LeagueParse refuse the whole packet, as would the outer blanks
    // trimmed above.
    if (from == to) continue;
    LeaguePlayer& p = out.Players[out.Count++];
    p.NameLength = static_cast<uint8_t>(to - from);
    std::memcpy(p.Name, name.c_str() + from, static_cast<size_t>(to - from));
    p.Balance = ranked[i].Balance;
  }
}

bool LeagueMerge(LeaguePacket& table, const LeagueStandings& standings) {
  LeagueStandings* have = LeagueFind(table, standings.Board);
  if (have) {
    // An equal time counts as not newer, so merging the same packet a second time changes nothing.
    if (standings.Time <= have->Time) return false;
    *have = standings;
    return true;
  }
  // Asked only for a new board, so a full table still takes newer standings for the boards it has.
  // The table's own League, From and Time are left to the caller.
  if (table.BoardCount >= kLeagueBoardsMax) return false;
  table.Boards[table.BoardCount++] = standings;
  return true;
}

int LeagueRank(const LeaguePacket& table, LeagueRanked* out) {
  int n = 0;
  for (int b = 0; b < table.BoardCount; ++b)
    for (int p = 0; p < table.Boards[b].Count; ++p)
      out[n++] = LeagueRanked{0, static_cast<int16_t>(b), static_cast<int16_t>(p), table.Boards[b].Players[p].Balance};
  // The stable sort is what keeps equal balances in the table's order.
  std::stable_sort(out, out + n, [](const LeagueRanked& a, const LeagueRanked& b) { return a.Balance > b.Balance; });
  // Goes upward because a tie copies the rank already given to the entry before it: 900, 500, 500,
  // 100 rank as 1, 2, 2, 4.
  for (int i = 0; i < n; ++i)
    out[i].Rank = static_cast<int16_t>(i > 0 && out[i].Balance == out[i - 1].Balance ? out[i - 1].Rank : i + 1);
  return n;
}

void BuildLeagueAnsi(const LeaguePacket& table, const LeagueBoardName* names, int name_count, BulletinBuffer& b) {
  int n = LeagueRank(table, Ranked);
  b.Size = 0;
  Text subtitle = Text("\xFE  The League: ") + table.League + "  \xFE";
  BulletinAnsiTop(b, subtitle, Text("    Rank   Player") + Text::Repeat(' ', 16) + "Board" + Text::Repeat(' ', 19) +
                                   "Balance");
  constexpr int kBoardWidth = 16;
  for (int i = 0; i < kLeagueBulletinPlayers; ++i) {
    if (i >= n) {
      // The ANSI screen has a fixed number of rows: with three players, places 4 to 10 are passed
      // as -4 to -10 with empty texts.
      BulletinAnsiRow(b, -(i + 1), "", "");
      continue;
    }
    const LeagueStandings& s = table.Boards[Ranked[i].Board];
    // Name width and gap make 22 columns, the same as "Player" and its 16 blanks in the heading. A
    // change to one needs the other.
    Text column = BulletinPadded(BulletinPrintableName(s.Players[Ranked[i].Player].NameText()), kNameMax) + "  " +
                  BulletinPadded(BulletinPrintableName(BoardName(s.Board, names, name_count)), kBoardWidth);
    BulletinAnsiRow(b, Ranked[i].Rank, column, FormatMoney(Ranked[i].Balance));
  }
  BulletinAnsiFoot(b);
}

void BuildLeagueAscii(const LeaguePacket& table, const LeagueBoardName* names, int name_count, BulletinBuffer& b) {
  int n = LeagueRank(table, Ranked);
  b.Size = 0;
  Put(b, "Druvo's Casino - the league ");
  Put(b, table.League);
  Put(b, "\r\n\r\n");
  Put(b, "Rank  Player                Board                         Balance\r\n");
  Put(b, "----  --------------------  --------------------  ---------------\r\n");
  // Unlike the ANSI screen, this list ends with the last player and shows no empty places.
  for (int i = 0; i < n && i < kLeagueBulletinPlayers; ++i) {
    const LeagueStandings& s = table.Boards[Ranked[i].Board];
    char rank[8];
    std::snprintf(rank, sizeof rank, "%3d.", Ranked[i].Rank);
    Put(b, rank);
    Put(b, "  ");
    BulletinPut(b, BulletinPadded(BulletinPrintableName(s.Players[Ranked[i].Player].NameText()), kNameMax));
    Put(b, "  ");
    BulletinPut(b, BulletinPadded(BulletinPrintableName(BoardName(s.Board, names, name_count)), 20));
    Put(b, "  ");
    BulletinPut(b, BulletinPadded(FormatMoney(Ranked[i].Balance), 15, true));
    Put(b, "\r\n");
  }
  if (n == 0) Put(b, "No players yet.\r\n");
}

void BuildLeagueJson(const LeaguePacket& table, const LeagueBoardName* names, int name_count, BulletinBuffer& b) {
  int n = LeagueRank(table, Ranked);
  b.Size = 0;
  char num[96];
  Put(b, "{\n  \"casino\": \"Druvo's Casino\",\n  \"league\": ");
  BulletinPutJsonString(b, Text(table.League));
  Put(b, ",\n  \"boards\": [");
  for (int i = 0; i < table.BoardCount; ++i) {
    const LeagueStandings& s = table.Boards[i];
    // The comma goes before each element but the first, so none is left hanging after the last,
    // which JSON forbids.
    Put(b, i == 0 ? "\n    {\"id\": " : ",\n    {\"id\": ");
    BulletinPutJsonString(b, Text(s.Board));
    Put(b, ", \"name\": ");
    BulletinPutJsonString(b, BoardName(s.Board, names, name_count));
    std::snprintf(num, sizeof num, ", \"time\": %lld, \"players\": %d}", static_cast<long long>(s.Time), s.Count);
    Put(b, num);
  }
  Put(b, table.BoardCount > 0 ? "\n  ],\n  \"players\": [" : "],\n  \"players\": [");
  for (int i = 0; i < n && i < kLeagueBulletinPlayers; ++i) {
    const LeagueStandings& s = table.Boards[Ranked[i].Board];
    std::snprintf(num, sizeof num, "%s{\"rank\": %d, \"name\": ", i == 0 ? "\n    " : ",\n    ", Ranked[i].Rank);
    Put(b, num);
    BulletinPutJsonString(b, s.Players[Ranked[i].Player].NameText());
    Put(b, ", \"board\": ");
    BulletinPutJsonString(b, Text(s.Board));
    std::snprintf(num, sizeof num, ", \"balance\": %ld}", static_cast<long>(Ranked[i].Balance));
    Put(b, num);
  }
  // player_count is the whole league's number, not the list's: with 25 players the list has 10
  // entries and this says 25.
  std::snprintf(num, sizeof num, "%s],\n  \"player_count\": %d\n}\n", n > 0 ? "\n  " : "", n);
  Put(b, num);
}

void BuildLeaguePage(const LeaguePacket& table, const LeagueBoardName* names, int name_count, BulletinBuffer& b) {
  int n = LeagueRank(table, Ranked);
  ScoreLine lines[kLeagueBulletinPlayers];
  int count = 0;
  for (int i = 0; i < n && count < kLeagueBulletinPlayers; ++i) {
    const LeagueStandings& s = table.Boards[Ranked[i].Board];
    lines[count].Rank = Ranked[i].Rank;
    lines[count].Name = s.Players[Ranked[i].Player].NameText();
    lines[count].Board = BoardName(s.Board, names, name_count);
    lines[count].Balance = Ranked[i].Balance;
    ++count;
  }
  char boards[96];
  // n counts all ranked players, though at most kLeagueBulletinPlayers of them are in lines.
  std::snprintf(boards, sizeof boards, "%d board%s, %d player%s; standings of ", table.BoardCount,
                table.BoardCount == 1 ? "" : "s", n, n == 1 ? "" : "s");
  Text note = table.BoardCount > 0 ? Text(boards) + TimeWords(NewestTime(table)) : Text("No standings yet.");
  BuildScorePage(Text("The League: ") + table.League, true, lines, count, note, b);
}

const char* LeagueBulletinFileName(int index) {
  static constexpr const char* kNames[kLeagueBulletinFiles] = {"CASINOLG.ANS", "CASINOLG.ASC", "CASINOLG.JSON",
                                                               "CASINOLG.HTML"};
  // An index outside the list yields an empty string, not a null pointer, so a caller can test for
  // the end of the names.
  return index >= 0 && index < kLeagueBulletinFiles ? kNames[index] : "";
}
