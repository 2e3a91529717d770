// Score bulletins of the top ten players.
//
// The ANSI bulletin is drawn in the casino's colours (a yellow double frame
// on red, white and yellow text) and stays within 79 columns and 21 rows, so
// it shows whole on an 80 x 24 screen without a wrap or a scroll. It clears
// the screen first, as a board's logon bulletins do, and leaves the colours
// as a plain screen has them.
#include "casino/bulletin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/dos.h"
#include "platform/charset.h"

namespace {

// A free row is named exactly "none".
bool IsFree(const PlayerEntry& e) { return e.NameText() == "none"; }

// Appends bytes to the buffer (cut at its capacity, unless it spills).
void Put(BulletinBuffer& b, const char* s, int n) {
  while (b.Spill && n > BulletinBuffer::kCapacity - b.Size) {
    int room = BulletinBuffer::kCapacity - b.Size;
    std::memcpy(b.Bytes + b.Size, s, static_cast<size_t>(room));
    b.Spill(b.Bytes, BulletinBuffer::kCapacity);
    b.Size = 0;
    s += room;
    n -= room;
  }
  if (n > BulletinBuffer::kCapacity - b.Size) n = BulletinBuffer::kCapacity - b.Size;
  if (n > 0) std::memcpy(b.Bytes + b.Size, s, static_cast<size_t>(n));
  b.Size += n > 0 ? n : 0;
}
void Put(BulletinBuffer& b, const char* s) { Put(b, s, static_cast<int>(std::strlen(s))); }
void Put(BulletinBuffer& b, const Text& t) { Put(b, t.c_str(), t.size()); }
void PutRepeat(BulletinBuffer& b, char c, int n) {
  for (int i = 0; i < n; ++i) Put(b, &c, 1);
}

// The text padded with blanks to width (cut when longer); right: aligned to
// the right.
Text Padded(const Text& t, int width, bool right = false) {
  Text cut = t.Left(width);
  Text pad = Text::Repeat(' ', width - cut.size());
  return right ? pad + cut : cut + pad;
}

// Colours of the ANSI bulletin.
constexpr char kFrame[] = "\x1b[0;1;33;41m";    // yellow on red
constexpr char kTitle[] = "\x1b[0;1;37;41m";    // white on red
constexpr char kHeading[] = "\x1b[0;1;36;41m";  // light cyan on red
constexpr char kName[] = "\x1b[0;1;37;41m";
constexpr char kMoney[] = "\x1b[0;1;33;41m";
constexpr char kPlain[] = "\x1b[0;37;40m";      // a plain screen's colours
constexpr int kInner = 74;                      // columns inside the frame
constexpr char kIndent[] = "  ";                // the frame starts in column 3

// One row inside the frame: indent, frame, content of kInner columns in
// its colour, frame, plain colours, line end.
void FrameRow(BulletinBuffer& b, const char* colour, const Text& content) {
  Put(b, kPlain);
  Put(b, kIndent);
  Put(b, kFrame);
  Put(b, "\xBA");
  Put(b, colour);
  Put(b, Padded(content, kInner));
  Put(b, kFrame);
  Put(b, "\xBA");
  Put(b, kPlain);
  Put(b, "\r\n");
}

// A rule across the frame: left corner, kInner fill characters, right corner.
void RuleRow(BulletinBuffer& b, const char* left, char fill, const char* right) {
  Put(b, kPlain);
  Put(b, kIndent);
  Put(b, kFrame);
  Put(b, left);
  PutRepeat(b, fill, kInner);
  Put(b, right);
  Put(b, kPlain);
  Put(b, "\r\n");
}

// A text centred in width columns.
Text Centred(const Text& t, int width) {
  int left = (width - t.size()) / 2;
  return Text::Repeat(' ', left > 0 ? left : 0) + t;
}

// The rank as "10." right-aligned in 3 columns.
Text RankText(int rank) {
  char s[16];
  std::snprintf(s, sizeof s, "%2d.", rank);
  return Text(s);
}

// A control byte (0-31, and 127): a terminal acts on it instead of showing it.
bool IsControl(uint8_t c) { return c < 0x20 || c == 0x7F; }

// The name as a bulletin for terminals shows it: its printable characters
// only. A ledger may hold a name with control bytes or escape sequences
// (one written by an older door, or by hand), and the board shows the
// bulletin to every caller at logon.
Text PrintableName(const Text& name) {
  Text t;
  for (int i = 0; i < name.size(); ++i)
    if (!IsControl(name[i])) t.Push(name[i]);
  return t;
}

// A name as a JSON string: UTF-8, with quotes, backslashes and control
// bytes escaped.
void PutJsonString(BulletinBuffer& b, const Text& t) {
  Put(b, "\"");
  for (int i = 0; i < t.size(); ++i) {
    uint8_t c = t[i];
    char out[8];
    int n;
    if (c == '"' || c == '\\') {
      out[0] = '\\';
      out[1] = static_cast<char>(c);
      n = 2;
    } else if (IsControl(c)) {
      n = std::snprintf(out, sizeof out, "\\u%04x", c);
    } else if (c < 0x7F) {
      out[0] = static_cast<char>(c);
      n = 1;
    } else {
      n = Cp437ToUtf8(&c, 1, out, sizeof out, ControlsAs::kGlyphs);  // code page 437 above 127
    }
    Put(b, out, n);
  }
  Put(b, "\"");
}

// Reads the named file into buf when it is no longer than capacity; the
// size read, or -1 (missing, unreadable, larger).
int ReadSmallFile(const char* name, char* buf, int capacity) {
  DosFile f;
  if (DosOpen(f, name, kDosRead) != kDosOk) return -1;
  int total = 0, got = 0;
  int error = kDosOk;
  do {
    error = DosRead(f, buf + total, capacity - total, &got);
    total += got;
  } while (error == kDosOk && got > 0 && total < capacity);
  if (error == kDosOk && total == capacity) {
    char extra;
    error = DosRead(f, &extra, 1, &got);
    if (got > 0) total = -1;
  }
  DosClose(f);
  return error == kDosOk ? total : -1;
}

// Replaces the file when its contents differ from the buffer's; the new
// file is never more readable than permissions_cap allows.
int WriteIfChanged(const char* name, const BulletinBuffer& b, int permissions_cap) {
  static char current[BulletinBuffer::kCapacity];
  int size = ReadSmallFile(name, current, sizeof current);
  if (size == b.Size && std::memcmp(current, b.Bytes, static_cast<size_t>(size)) == 0) return kDosOk;
  // Every writer of the bulletins holds the ledger's lock: what a killed
  // one left beside them can go.
  DosRemoveStaleReplacements(name);
  return DosReplaceFile(name, b.Bytes, b.Size, permissions_cap);
}

}  // namespace

int RankPlayers(const PlayerLedgerTable& table, RankedPlayer* out) {
  int n = 0;
  for (int r = 1; r <= table.RowCount(); ++r)
    if (!IsFree(table.Rows[r])) out[n++] = RankedPlayer{0, static_cast<int16_t>(r), table.Rows[r].Balance};
  // Rows in order among equal balances; a big ledger's players sort fast.
  std::sort(out, out + n, [](const RankedPlayer& a, const RankedPlayer& b) {
    return a.Balance != b.Balance ? a.Balance > b.Balance : a.Row < b.Row;
  });
  for (int i = 0; i < n; ++i)
    out[i].Rank = static_cast<int16_t>(i > 0 && out[i].Balance == out[i - 1].Balance ? out[i - 1].Rank : i + 1);
  return n;
}

int CountFreeRows(const PlayerLedgerTable& table) {
  int n = 0;
  for (int r = 1; r <= table.RowCount(); ++r) n += IsFree(table.Rows[r]) ? 1 : 0;
  return n;
}

Text FormatMoney(int32_t balance) {
  int64_t v = balance;
  bool negative = v < 0;
  if (negative) v = -v;
  char digits[16];
  int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(v));
  Text t = negative ? "-$" : "$";
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) t.Push(',');
    t.Push(static_cast<uint8_t>(digits[i]));
  }
  return t;
}

void BuildBulletinAnsi(const PlayerLedgerTable& table, BulletinBuffer& b) {
  static RankedPlayer ranked[kLedgerRowsMax];
  int n = RankPlayers(table, ranked);
  b.Size = 0;
  BulletinAnsiTop(b, "\xFE  The Top Ten  \xFE", Text("    Rank   Player") + Text::Repeat(' ', 40) + "Balance");
  for (int i = 0; i < kBulletinPlayers; ++i) {
    if (i < n)
      BulletinAnsiRow(b, ranked[i].Rank, Padded(PrintableName(table.Rows[ranked[i].Row].NameText()), kNameMax),
                      FormatMoney(ranked[i].Balance));
    else
      BulletinAnsiRow(b, -(i + 1), "", "");
  }
  BulletinAnsiFoot(b);
}

void BulletinAnsiTop(BulletinBuffer& b, const Text& subtitle, const Text& heading) {
  Put(b, kPlain);
  Put(b, "\x1b[2J\x1b[1;1H\r\n");
  RuleRow(b, "\xC9", '\xCD', "\xBB");
  FrameRow(b, kTitle, Centred("D R U V O ' S   C A S I N O", kInner));
  FrameRow(b, kFrame, Centred(subtitle, kInner));
  RuleRow(b, "\xC7", '\xC4', "\xB6");
  FrameRow(b, kHeading, heading);
  FrameRow(b, kHeading, "");
}

// The money column ends 10 columns before the frame's right side.
void BulletinAnsiRow(BulletinBuffer& b, int rank, const Text& name, const Text& money) {
  constexpr int kMoneyEnd = kInner - 10;
  Put(b, kPlain);
  Put(b, kIndent);
  Put(b, kFrame);
  Put(b, "\xBA     ");
  if (rank > 0) {
    Put(b, RankText(rank));
    Put(b, kName);
    Put(b, "   ");
    Put(b, name);
    Put(b, kMoney);
    Put(b, Padded(money, kMoneyEnd - 5 - 3 - 3 - name.size(), true));
    Put(b, Text::Repeat(' ', kInner - kMoneyEnd));
  } else {
    // An empty place: its number alone.
    Put(b, Padded(RankText(-rank), kInner - 5));
  }
  Put(b, "\xBA");
  Put(b, kPlain);
  Put(b, "\r\n");
}

void BulletinAnsiFoot(BulletinBuffer& b) {
  FrameRow(b, kFrame, "");
  FrameRow(b, kTitle, Centred("Take a seat at the tables: six dice games await.", kInner));
  RuleRow(b, "\xC8", '\xCD', "\xBC");
}

void BuildBulletinAscii(const PlayerLedgerTable& table, BulletinBuffer& b) {
  static RankedPlayer ranked[kLedgerRowsMax];
  int n = RankPlayers(table, ranked);
  b.Size = 0;
  Put(b, "Druvo's Casino - the top ten\r\n\r\n");
  Put(b, "Rank  Player                        Balance\r\n");
  Put(b, "----  --------------------  ---------------\r\n");
  for (int i = 0; i < n && i < kBulletinPlayers; ++i) {
    Put(b, Padded(RankText(ranked[i].Rank), 4, true));
    Put(b, "  ");
    Put(b, Padded(PrintableName(table.Rows[ranked[i].Row].NameText()), kNameMax));
    Put(b, "  ");
    Put(b, Padded(FormatMoney(ranked[i].Balance), 15, true));
    Put(b, "\r\n");
  }
  if (n == 0) Put(b, "No players yet.\r\n");
}

void BuildPlayersJson(const PlayerLedgerTable& table, int max_players, BulletinBuffer& b) {
  static RankedPlayer ranked[kLedgerRowsMax];
  int n = RankPlayers(table, ranked);
  b.Size = 0;
  char num[64];
  Put(b, "{\n  \"casino\": \"Druvo's Casino\",\n  \"players\": [");
  for (int i = 0; i < n && i < max_players; ++i) {
    Put(b, i == 0 ? "\n    {" : ",\n    {");
    std::snprintf(num, sizeof num, "\"rank\": %d, \"name\": ", ranked[i].Rank);
    Put(b, num);
    PutJsonString(b, table.Rows[ranked[i].Row].NameText());
    std::snprintf(num, sizeof num, ", \"balance\": %ld, \"row\": %d}", static_cast<long>(ranked[i].Balance),
                  ranked[i].Row);
    Put(b, num);
  }
  std::snprintf(num, sizeof num, "%s],\n  \"player_count\": %d,\n  \"free_rows\": %d\n}\n", n > 0 ? "\n  " : "", n,
                CountFreeRows(table));
  Put(b, num);
}

void BulletinPut(BulletinBuffer& b, const char* bytes, int n) { Put(b, bytes, n); }
void BulletinPut(BulletinBuffer& b, const Text& t) { Put(b, t); }
Text BulletinPrintableName(const Text& name) { return PrintableName(name); }
void BulletinPutJsonString(BulletinBuffer& b, const Text& t) { PutJsonString(b, t); }
Text BulletinPadded(const Text& t, int width, bool right) { return Padded(t, width, right); }
int BulletinWriteIfChanged(const char* name, const BulletinBuffer& b, int permissions_cap) {
  return WriteIfChanged(name, b, permissions_cap);
}
