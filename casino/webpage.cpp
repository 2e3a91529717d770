// Scoreboard pages. The colours are the ANSI bulletin's, as a PC's text
// screen shows them: red #aa0000 ground, yellow #ffff55 frame and money,
// white #ffffff names, light cyan #55ffff column heads.
#include "casino/webpage.h"

#include <cstdio>

#include "platform/charset.h"

namespace {

// Builds complete HTML pages by appending fixed markup and escaped text to one buffer, from top to
// bottom. The top-ten builder turns the ledger's ranking into score lines and hands them to the
// general page builder, which writes the head, the table and the closing tags. Markup goes in
// unchanged through the small string helper, while names, subtitles, notes and money go through
// the escaping function, so text from the ledger cannot open a tag.
void Put(BulletinBuffer& b, const char* s) { BulletinPut(b, s, static_cast<int>(std::strlen(s))); }

constexpr char kHead[] =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";

// The style: one column on a phone, the table as wide as the screen allows
// up to 40em; long names wrap instead of widening the page.
constexpr char kStyle[] =
    "<style>\n"
    "body { margin: 0; padding: 1em 0.5em; background: #000000; color: #aaaaaa;\n"
    "       font-family: \"DejaVu Sans Mono\", \"Courier New\", monospace; }\n"
    "main { max-width: 40em; margin: 0 auto; background: #aa0000; color: #ffffff;\n"
    "       border: 0.3em double #ffff55; padding: 0.5em 0.8em 1em; }\n"
    "h1 { margin: 0.3em 0; text-align: center; font-size: 1.4em; letter-spacing: 0.3em; color: #ffffff; }\n"
    "h2 { margin: 0 0 0.8em; text-align: center; font-size: 1.1em; color: #ffff55; font-weight: normal; }\n"
    "table { width: 100%; border-collapse: collapse; }\n"
    "th { color: #55ffff; text-align: left; font-weight: normal; padding: 0.2em 0.3em;\n"
    "     border-bottom: 1px solid #ffff55; }\n"
    "td { padding: 0.2em 0.3em; vertical-align: top; overflow-wrap: anywhere; }\n"
    "td.rank, th.rank { text-align: right; width: 2.5em; }\n"
    "td.money, th.money { text-align: right; color: #ffff55; white-space: nowrap; }\n"
    "th.money { color: #55ffff; }\n"
    "td.board { color: #ffffff; }\n"
    "p { text-align: center; color: #ffffff; margin: 1em 0 0; }\n"
    "p.note { color: #ffff55; font-size: 0.9em; }\n"
    "</style>\n"
    "</head>\n";

}  // namespace

// Works byte by byte in a single pass, so the ampersand of a reference just written is not escaped
// again: "<b" becomes "&lt;b". Inside the switch, continue moves on to the next byte of the text;
// only bytes without a reference reach the glyph lookup.
void PutHtmlText(BulletinBuffer& b, const Text& text) {
  for (int i = 0; i < text.size(); ++i) {
    uint8_t c = text[i];
    if (c < 0x20 || c == 0x7F) continue;
    switch (c) {
      case '&': Put(b, "&amp;"); continue;
      case '<': Put(b, "&lt;"); continue;
      case '>': Put(b, "&gt;"); continue;
      case '"': Put(b, "&quot;"); continue;
      case '\'': Put(b, "&#39;"); continue;
      default: break;
    }
    // One code page byte can become several UTF-8 bytes, so the glyph's own length is passed on.
    const Utf8Glyph& g = Cp437Utf8(c);
    BulletinPut(b, reinterpret_cast<const char*>(g.bytes), g.length);
  }
}

void BuildScorePage(const Text& subtitle, bool with_boards, const ScoreLine* lines, int count, const Text& note,
                    BulletinBuffer& b) {
  // Starts the page afresh, dropping whatever the buffer held.
  b.Size = 0;
  Put(b, kHead);
  Put(b, "<title>Druvo&#39;s Casino: ");
  PutHtmlText(b, subtitle);
  Put(b, "</title>\n");
  // The head is still open until here: kStyle ends with its closing tag, so the title has to come
  // before it.
  Put(b, kStyle);
  Put(b, "<body>\n<main>\n<h1>DRUVO&#39;S CASINO</h1>\n<h2>");
  PutHtmlText(b, subtitle);
  Put(b, "</h2>\n");
  if (count == 0) {
    Put(b, "<p>No players yet.</p>\n");
  } else {
    Put(b, "<table>\n<thead><tr><th class=\"rank\">Rank</th><th>Player</th>");
    // This column head and the board cell in each row hang on the same flag, which keeps the
    // columns aligned.
    if (with_boards) Put(b, "<th>Board</th>");
    Put(b, "<th class=\"money\">Balance</th></tr></thead>\n<tbody>\n");
    for (int i = 0; i < count; ++i) {
      // Sixteen bytes hold any 32-bit number: "-2147483648" takes 11 and its terminator one more.
      char rank[16];
      std::snprintf(rank, sizeof rank, "%d", lines[i].Rank);
      Put(b, "<tr><td class=\"rank\">");
      Put(b, rank);
      Put(b, "</td><td class=\"name\">");
      PutHtmlText(b, lines[i].Name);
      Put(b, "</td>");
      if (with_boards) {
        Put(b, "<td class=\"board\">");
        PutHtmlText(b, lines[i].Board);
        Put(b, "</td>");
      }
      Put(b, "<td class=\"money\">");
      PutHtmlText(b, FormatMoney(lines[i].Balance));
      Put(b, "</td></tr>\n");
    }
    Put(b, "</tbody>\n</table>\n");
  }
  if (!note.empty()) {
    Put(b, "<p class=\"note\">");
    PutHtmlText(b, note);
    Put(b, "</p>\n");
  }
  Put(b, "<p>Take a seat at the tables: six dice games await.</p>\n</main>\n</body>\n</html>\n");
}

void BuildTopTenPage(const PlayerLedgerTable& table, BulletinBuffer& b) {
  static RankedPlayer ranked[kLedgerRowsMax];
  int n = RankPlayers(table, ranked);
  ScoreLine lines[kBulletinPlayers];
  int count = 0;
  // Stops at the shorter of the ranking and the lines array, so an empty ledger gives count 0 and
  // the "No players yet." page.
  for (int i = 0; i < n && count < kBulletinPlayers; ++i) {
    // The rank comes from the ranking, not from the loop's position.
    lines[count].Rank = ranked[i].Rank;
    lines[count].Name = table.Rows[ranked[i].Row].NameText();
    lines[count].Balance = ranked[i].Balance;
    ++count;
  }
  BuildScorePage("The Top Ten", false, lines, count, "", b);
}
