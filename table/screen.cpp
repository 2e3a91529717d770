// The table screen every game plays on: the prepared backdrop, the balance
// as two chip stacks, the croupier's face, the dice and the message area,
// each drawn as RIPscrip commands on a RIP terminal and as ANSI text
// otherwise.
#include "table/screen.h"

#include "console/output.h"
#include "console/showfile.h"
#include "door/session.h"
#include "table/banners.h"
#include "table/rip.h"

namespace {

// The highest chip each stack can show. In ANSI rows 21 up to 1, on the
// menu and the table alike. In RIP the menu's bank column runs the whole
// height of the screen, down to y 0 (340 - 5 * 68 = 0); the table's is the
// slot through its rail, y 106 to 349, which a chip of radius 12 fills up
// to chip 44 (its top at 340 - 5 * 44 - 12 = 108). Taller stacks stop at
// the top of their column rather than cut the message board's frame, the
// red stripe or the status line.
constexpr int32_t kAnsiChipsMax = 21;
constexpr int32_t kRipMenuChipsMax = 68;
constexpr int32_t kRipTableChipsMax = 44;

// One pip of a die: its offset from the die's corner and the faces it shows
// on (bit f set for face f).
struct DiePip {
  int16_t dx;
  int16_t dy;
  uint8_t faces;
};

// The pips in drawing order: top row, centre, bottom row.
constexpr DiePip kDiePips[] = {
    {10, 10, (1 << 2) | (1 << 3) | (1 << 4) | (1 << 5) | (1 << 6)},
    {20, 10, (1 << 6)},
    {30, 10, (1 << 4) | (1 << 5) | (1 << 6)},
    {20, 20, (1 << 1) | (1 << 3) | (1 << 5)},
    {10, 30, (1 << 4) | (1 << 5) | (1 << 6)},
    {20, 30, (1 << 6)},
    {30, 30, (1 << 2) | (1 << 3) | (1 << 4) | (1 << 5) | (1 << 6)},
};

// The three text rows of each ANSI die face, faces 1 to 6.
constexpr const char* kAnsiDieFaces[6][3] = {
    {"   ", " O ", "   "}, {"O  ", "   ", "  O"}, {"O  ", " O ", "  O"},
    {"O O", "   ", "O O"}, {"O O", " O ", "O O"}, {"OOO", "   ", "OOO"},
};

// The croupier's eyes and mouth in ANSI, moods 1 to 3.
constexpr const char* kAnsiEyes[3] = {" o o ", " O O ", " - - "};
constexpr const char* kAnsiMouths[3] = {"-=-", "\\_/", " = "};

// The RIP eye height, moods 1 to 3.
constexpr int16_t kRipEyeHeight[3] = {5, 7, 3};

// The hair's curls: centre and radius, after the two broad side locks.
struct HairCurl {
  int16_t x;
  int16_t y;
  int16_t radius;
};
constexpr HairCurl kHairCurls[] = {
    {43, 22, 7}, {60, 22, 7}, {50, 20, 5}, {45, 18, 5}, {55, 18, 5}, {58, 18, 5},
};

// Mood 1 to 3 as an index 0 to 2; other moods draw the neutral face.
int MoodIndex(int16_t mood) { return (mood >= 1 && mood <= 3) ? mood - 1 : 0; }

// Chips to draw in one stack, cut to what fits on the screen.
int32_t ChipsThatFit(int32_t chips, int32_t most) {
  if (chips < 0) return 0;
  return chips > most ? most : chips;
}

// The RIP croupier, head to mouth; mood is the index 0 to 2. Its outlines
// are thin whatever a grin drawn before left.
void DrawRipCroupier(int mood) {
  DoorWriteLn(RipLineStyle(0, 0, 1));
  DoorWriteLn(RipColor(6));
  DoorWriteLn(RipFillStyle(1, 6));
  DoorWriteLn(RipFilledOval(50, 50, 20, 30));
  DoorWriteLn(RipColor(8));
  DoorWriteLn(RipFillStyle(4, 8));
  for (const HairCurl& curl : kHairCurls)
    DoorWriteLn(RipFilledOval(curl.x, curl.y, curl.radius, curl.radius));
  DoorWriteLn(RipFillStyle(1, 6));
  DoorWriteLn(RipFilledOval(50, 50, 4, 6));
  DoorWriteLn(RipColor(7));
  DoorWriteLn(RipFillStyle(1, 7));
  DoorWriteLn(RipFilledOval(40, 40, 5, kRipEyeHeight[mood]));
  DoorWriteLn(RipFilledOval(60, 40, 5, kRipEyeHeight[mood]));
  DoorWriteLn(RipColor(1));
  DoorWriteLn(RipFillStyle(1, 7));
  DoorWriteLn(RipFilledOval(40, 40, 2, 2));
  DoorWriteLn(RipFilledOval(60, 40, 2, 2));
  switch (mood + 1) {
    case 2:  // the broad white grin of a house win
      DoorWriteLn(RipColor(15));
      DoorWriteLn(RipLineStyle(0, 0, 3));
      DoorWriteLn(RipOvalArc(50, 60, 180, 0, 15, 9));
      DoorWriteLn(RipOvalArc(50, 60, 180, 0, 15, 5));
      break;
    case 3:  // the thin frown of a player's win or a push
      DoorWriteLn(RipColor(4));
      DoorWriteLn(RipLineStyle(0, 0, 1));
      DoorWriteLn(RipOvalArc(50, 65, 0, 180, 15, 5));
      break;
    default:  // the thin neutral smile
      DoorWriteLn(RipColor(4));
      DoorWriteLn(RipLineStyle(0, 0, 1));
      DoorWriteLn(RipOvalArc(50, 60, 180, 0, 15, 5));
      break;
  }
}

// The ANSI croupier: hair, eyes, nose and cheeks, mouth; mood is the index
// 0 to 2.
void DrawAnsiCroupier(int mood) {
  DoorSetColor(8, 0);
  DoorGotoXY(8, 2);
  DoorWriteLn("\xDC\xDB\xDB\xDC\xDC");
  DoorSetColor(7, 6);
  DoorGotoXY(8, 3);
  DoorWriteLn(kAnsiEyes[mood]);
  DoorSetColor(0, 6);
  DoorGotoXY(8, 4);
  DoorWriteLn("\xC0 < \xD9");
  DoorSetColor(4, 6);
  DoorGotoXY(9, 5);
  DoorWriteLn(kAnsiMouths[mood]);
}

// The thousands (red) and hundreds (green) stacks over what is on screen,
// in a RIP bank column that holds rip_most chips. The outlines are thin and
// white, as both backdrops leave the drawing state, whatever was drawn
// since.
void DrawChipStacksIn(int32_t balance, int32_t rip_most) {
  int32_t thousands = balance / 1000;
  int32_t hundreds = (balance / 100) % 10;
  if (DoorSession.RipOn) {
    thousands = ChipsThatFit(thousands, rip_most);
    hundreds = ChipsThatFit(hundreds, rip_most);
    if (thousands > 0 || hundreds > 0) {
      DoorWriteLn(RipColor(15));
      DoorWriteLn(RipLineStyle(0, 0, 1));
    }
    if (thousands > 0) {
      DoorWriteLn(RipFillStyle(1, 4));
      for (int32_t i = 1; i <= thousands; ++i)
        DoorWriteLn(RipFilledOval(570, static_cast<int16_t>(340 - 5 * i), 4, 12));
    }
    if (hundreds > 0) {
      DoorWriteLn(RipFillStyle(1, 2));
      for (int32_t i = 1; i <= hundreds; ++i)
        DoorWriteLn(RipFilledOval(580, static_cast<int16_t>(340 - 5 * i), 4, 10));
    }
    return;
  }
  thousands = ChipsThatFit(thousands, kAnsiChipsMax);
  hundreds = ChipsThatFit(hundreds, kAnsiChipsMax);
  if (thousands > 0) {
    DoorSetColor(12, 4);
    for (int32_t i = 1; i <= thousands; ++i) {
      DoorGotoXY(75, static_cast<int16_t>(22 - i));
      DoorWriteLn("O");
    }
  }
  if (hundreds > 0) {
    DoorSetColor(10, 2);
    for (int32_t i = 1; i <= hundreds; ++i) {
      DoorGotoXY(76, static_cast<int16_t>(22 - i));
      DoorWriteLn("O");
    }
  }
}

}  // namespace

// The backdrop, the chips for the balance in the table's own bank column,
// and the neutral croupier.
void ShowGameTable(int32_t balance) {
  DoorShowFile(DoorSession.RipOn ? "DRUVO2.RIP" : "DRUVO2.ANS", false);
  DrawChipStacksIn(balance, kRipTableChipsMax);
  DrawCroupier(1);
}

// The stacks in the menu's bank column, which runs the screen's height.
void DrawChipStacks(int32_t balance) { DrawChipStacksIn(balance, kRipMenuChipsMax); }

// The croupier's face in the given mood, over the previous one.
void DrawCroupier(int16_t mood) {
  if (DoorSession.RipOn)
    DrawRipCroupier(MoodIndex(mood));
  else
    DrawAnsiCroupier(MoodIndex(mood));
}

// One die with its top left corner at (x, y).
void DrawDie(int16_t x, int16_t y, int16_t face) {
  if (DoorSession.RipOn) {
    Text square = "!|S010F|B";
    square += MegaNum(x, 2);
    square += MegaNum(y, 2);
    square += MegaNum(x + 40, 2);
    square += MegaNum(y + 40, 2);
    DoorWriteLn(square);
    // Pips with thin black outlines, whatever line a grin left.
    DoorWriteLn(RipColor(0));
    DoorWriteLn(RipLineStyle(0, 0, 1));
    DoorWriteLn(RipFillStyle(1, 8));
    if (face < 1 || face > 6) return;
    for (const DiePip& pip : kDiePips)
      if (pip.faces & (1 << face))
        DoorWriteLn(RipFilledOval(static_cast<int16_t>(x + pip.dx),
                                  static_cast<int16_t>(y + pip.dy), 3, 3));
    return;
  }
  DoorSetColor(0, 7);
  if (face < 1 || face > 6) return;
  for (int line = 0; line < 3; ++line) {
    DoorGotoXY(x, static_cast<int16_t>(y + line));
    DoorWriteLn(kAnsiDieFaces[face - 1][line]);
  }
}

// Blanks the message area (in RIP the title line too) on the brown cloth.
void ClearMessageArea() {
  if (DoorSession.RipOn) {
    DoorWriteLn(RipColor(15));
    DoorWriteLn(RipFillStyle(1, 6));
    DoorWriteLn(RipBar(165, 25, 600, 94));
    SetRipFontStyle(0, 1);
    return;
  }
  Text blanks = Text::Repeat(' ', 33);
  DoorSetColor(15, 6);
  DoorGotoXY(30, 4);
  DoorWriteLn(blanks);
  DoorGotoXY(30, 5);
  DoorWriteLn(blanks);
}
