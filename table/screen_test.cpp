// The table screen's pieces, byte for byte as the caller receives them, in
// the RIP and the ANSI form.
#include "table/screen.h"

#include <functional>
#include <vector>

#include "table/banners.h"
#include "table/table_test_fixture.h"
#include "tests/rip_state.h"

namespace {

using ScreenTest = TableLineTest;

// One piece drawn in one mode, and the lines that must reach the caller.
struct RipCase {
  const char* name;
  std::function<void()> draw;
  const char* lines;  // the RIP lines, each ended by "\n"
};

// RIP pieces: what the lines say, with the ANSI colour of the line ends
// taken away.
TEST_F(ScreenTest, RipPiecesSendTheirCommands) {
  const RipCase cases[] = {
      {"six at (250, 150)", [] { DrawDie(250, 150, 6); },
       "!|S010F|B6Y46825A\n!|c00\n!|=00000001\n!|S0108\n"
       "!|o784G0303\n!|o7I4G0303\n!|o7S4G0303\n"
       "!|o78500303\n!|o7I500303\n!|o7S500303\n"},
      {"one at (300, 200)", [] { DrawDie(300, 200, 1); },
       "!|S010F|B8C5K9G6O\n!|c00\n!|=00000001\n!|S0108\n!|o8W640303\n"},
      {"two: corners only", [] { DrawDie(0, 0, 2); },
       "!|S010F|B00001414\n!|c00\n!|=00000001\n!|S0108\n!|o0A0A0303\n!|o0U0U0303\n"},
      {"five: corners and centre", [] { DrawDie(0, 0, 5); },
       "!|S010F|B00001414\n!|c00\n!|=00000001\n!|S0108\n!|o0A0A0303\n!|o0U0A0303\n!|o0K0K0303\n"
       "!|o0A0U0303\n!|o0U0U0303\n"},
      {"1000: one red chip", [] { DrawChipStacks(1000); }, "!|c0F\n!|=00000001\n!|S0104\n!|oFU9B040C\n"},
      {"1100: one red, one green", [] { DrawChipStacks(1100); },
       "!|c0F\n!|=00000001\n!|S0104\n!|oFU9B040C\n!|S0102\n!|oG49B040A\n"},
      {"950: nine green", [] { DrawChipStacks(950); },
       "!|c0F\n!|=00000001\n!|S0102\n!|oG49B040A\n!|oG496040A\n!|oG491040A\n!|oG48W040A\n!|oG48R040A\n"
       "!|oG48M040A\n!|oG48H040A\n!|oG48C040A\n!|oG487040A\n"},
      {"0: nothing", [] { DrawChipStacks(0); }, ""},
      {"-60: nothing", [] { DrawChipStacks(-60); }, ""},
      {"clearing the message area", [] { ClearMessageArea(); },
       "!|c0F\n!|S0106\n!|B4L0PGO2M\n!|Y00000100\n"},
      {"neutral croupier", [] { DrawCroupier(1); },
       "!|=00000001\n!|c06\n!|S0106\n!|o1E1E0K0U\n!|c08\n!|S0408\n"
       "!|o170M0707\n!|o1O0M0707\n!|o1E0K0505\n!|o190I0505\n!|o1J0I0505\n!|o1M0I0505\n"
       "!|S0106\n!|o1E1E0406\n!|c07\n!|S0107\n!|o14140505\n!|o1O140505\n"
       "!|c01\n!|S0107\n!|o14140202\n!|o1O140202\n"
       "!|c04\n!|=00000001\n!|V1E1O50000F05\n"},
      {"grinning croupier's eyes and mouth", [] { DrawCroupier(2); },
       "!|=00000001\n!|c06\n!|S0106\n!|o1E1E0K0U\n!|c08\n!|S0408\n"
       "!|o170M0707\n!|o1O0M0707\n!|o1E0K0505\n!|o190I0505\n!|o1J0I0505\n!|o1M0I0505\n"
       "!|S0106\n!|o1E1E0406\n!|c07\n!|S0107\n!|o14140507\n!|o1O140507\n"
       "!|c01\n!|S0107\n!|o14140202\n!|o1O140202\n"
       "!|c0F\n!|=00000003\n!|V1E1O50000F09\n!|V1E1O50000F05\n"},
      {"frowning croupier's eyes and mouth", [] { DrawCroupier(3); },
       "!|=00000001\n!|c06\n!|S0106\n!|o1E1E0K0U\n!|c08\n!|S0408\n"
       "!|o170M0707\n!|o1O0M0707\n!|o1E0K0505\n!|o190I0505\n!|o1J0I0505\n!|o1M0I0505\n"
       "!|S0106\n!|o1E1E0406\n!|c07\n!|S0107\n!|o14140503\n!|o1O140503\n"
       "!|c01\n!|S0107\n!|o14140202\n!|o1O140202\n"
       "!|c04\n!|=00000001\n!|V1E1T00500F05\n"},
  };
  for (const RipCase& c : cases) {
    Rip();
    Sent();
    c.draw();
    EXPECT_EQ(Printable(RipLines(Sent())), Printable(c.lines)) << c.name;
  }
}

// Every RIP piece sets the drawing state it draws with, whatever was drawn
// before it: each is drawn alone on a screen that has only just started
// (the reset and the write mode, which only a backdrop's first commands
// set) and followed through the drawing-state model, so that no piece
// draws with what the one before it left (a grin's thick line once made
// the dice drawn after it black blobs). A button takes its style and its label's font from whoever draws it, as
// every caller of DrawRipButton sets both right before it.
TEST_F(ScreenTest, EveryRipPieceSetsTheStateItDrawsWith) {
  struct Case {
    const char* name;
    std::function<void()> draw;
  };
  const Case cases[] = {
      {"the table without its backdrop", [] { ShowGameTable(2350); }},
      {"the menu's chips", [] { DrawChipStacks(2350); }},
      {"the hundreds chips alone", [] { DrawChipStacks(900); }},
      {"the neutral croupier", [] { DrawCroupier(1); }},
      {"the grinning croupier", [] { DrawCroupier(2); }},
      {"the frowning croupier", [] { DrawCroupier(3); }},
      {"a six", [] { DrawDie(250, 150, 6); }},
      {"the message area cleared", [] { ClearMessageArea(); }},
      {"a title", [] { ShowGameTitle("Craps"); }},
      {"a push", [] { ShowPush(); }},
      {"the player's win", [] { ShowPlayerWins(); }},
      {"the house's win", [] { ShowHouseWins(); }},
      {"a button after its style and font",
       [] {
         SetRipButtonStyle(4);
         SetRipFontStyle(2, 4);
         DrawRipButton(450, 70, "OK", 46, '.');
       }},
  };
  for (const Case& c : cases) {
    Rip();
    Sent();
    c.draw();
    std::vector<std::string> faults = RipStateFaults("!|*\r\n!|W00\r\n" + RipLines(Sent()));
    EXPECT_TRUE(faults.empty()) << c.name << ": " << RipStateFaultSummary(faults);
  }
}

// Every RIP line reaches the caller clean, the command and CR LF alone,
// whatever colour is in force; the local screen still takes DoorWriteLn's
// colour steps and ends in the colour it had.
TEST_F(ScreenTest, RipLinesLeaveThroughDoorWriteLn) {
  Rip();
  VideoSetTextAttr(0x1E);
  Sent();
  DrawChipStacks(1000);
  EXPECT_EQ(Printable(Sent()), Printable("!|c0F\r\n!|=00000001\r\n!|S0104\r\n!|oFU9B040C\r\n"));
  EXPECT_EQ(VideoTextAttr(), 0x1E);
}

// A stack taller than its bank column stops at the column's top: in ANSI
// 21 chips (rows 21 up to 1) on the menu and the table alike; in RIP 68 on
// the menu, whose column runs to y 0, and 44 on the table, whose column is
// the slot through its rail from y 106 (chip 44 at y 120 reaches y 108).
// A stack below its limit shows every chip.
TEST_F(ScreenTest, TallStacksStopAtTheTopOfTheirColumn) {
  struct Case {
    bool rip;
    bool table;  // ShowGameTable (no backdrop in the folder), else the menu's DrawChipStacks
    int32_t balance;
    int chips;
    const char* top;  // the top chip's RIP line or ANSI position
  };
  const Case cases[] = {
      {true, false, 40000, 40, "!|oFU3W040C"},       // y 140
      {true, false, 68000, 68, "!|oFU00040C"},       // y 0
      {true, false, 100000, 68, "!|oFU00040C"},
      {true, true, 43000, 43, "!|oFU3H040C"},        // y 125
      {true, true, 44000, 44, "!|oFU3C040C"},        // y 120, its top at 108
      {true, true, 45000, 44, "!|oFU3C040C"},
      {true, true, 100000, 44, "!|oFU3C040C"},
      {true, true, 2000000000, 44, "!|oFU3C040C"},
      {false, false, 21000, 21, "\x1B[1;75H"},
      {false, false, 22000, 21, "\x1B[1;75H"},
      {false, true, 22000, 21, "\x1B[1;75H"},
      {false, false, 2000000000, 21, "\x1B[1;75H"},
  };
  for (const Case& c : cases) {
    if (c.rip) Rip(); else Ansi();
    Sent();
    if (c.table)
      ShowGameTable(c.balance);
    else
      DrawChipStacks(c.balance);
    std::string sent = Sent();
    int count = 0;
    std::string needle = c.rip ? "!|oFU" : ";75H";
    for (size_t at = sent.find(needle); at != std::string::npos; at = sent.find(needle, at + 1))
      ++count;
    EXPECT_EQ(count, c.chips) << c.balance << (c.table ? " on the table" : " on the menu");
    EXPECT_NE(sent.find(c.top), std::string::npos) << c.balance;
    EXPECT_EQ(sent.find(c.rip ? "!|oFU-" : "\x1B[0;75H"), std::string::npos);
  }
}

// The ANSI chips: red on the left from row 21 up, green on the right.
TEST_F(ScreenTest, AnsiChipStacks) {
  Ansi();
  Sent();
  DrawChipStacks(2350);
  ConsoleBytes e = Expect();
  e.C(12, 4).G(75, 21).L("O").G(75, 20).L("O");
  e.C(10, 2).G(76, 21).L("O").G(76, 20).L("O").G(76, 19).L("O");
  EXPECT_EQ(Printable(Sent()), Printable(e.bytes));
  for (int32_t none : {0, -60, 99}) {
    DrawChipStacks(none);
    EXPECT_EQ(Sent(), "") << none;
  }
}

// The ANSI dice faces at their places, black on light grey.
TEST_F(ScreenTest, AnsiDiceFaces) {
  const char* faces[6][3] = {
      {"   ", " O ", "   "}, {"O  ", "   ", "  O"}, {"O  ", " O ", "  O"},
      {"O O", "   ", "O O"}, {"O O", " O ", "O O"}, {"OOO", "   ", "OOO"},
  };
  Ansi();
  for (int face = 1; face <= 6; ++face) {
    Sent();
    DrawDie(35, 12, static_cast<int16_t>(face));
    ConsoleBytes e = Expect();
    e.attribute = 7;
    e.C(0, 7);
    for (int line = 0; line < 3; ++line) e.G(35, 12 + line).L(faces[face - 1][line]);
    VideoSetTextAttr(7);
    EXPECT_EQ(Printable(Sent()), Printable(e.bytes)) << face;
  }
  // On the local screen too: face 2 at column 35, row 12.
  VideoReset();
  VideoSetWindow(1, 1, 80, 23);
  DrawDie(35, 12, 2);
  EXPECT_EQ(VideoMemory[(12 - 1) * 160 + (35 - 1) * 2], 'O');
  EXPECT_EQ(VideoMemory[(12 - 1) * 160 + (35 - 1) * 2 + 1], 0x70);
  EXPECT_EQ(VideoMemory[(14 - 1) * 160 + (37 - 1) * 2], 'O');
}

// The ANSI croupier: four lines, each with its colour and place.
TEST_F(ScreenTest, AnsiCroupierMoods) {
  struct Case {
    int mood;
    const char* eyes;
    const char* mouth;
  };
  const Case cases[] = {{1, " o o ", "-=-"}, {2, " O O ", "\\_/"}, {3, " - - ", " = "}};
  Ansi();
  for (const Case& c : cases) {
    VideoSetTextAttr(7);
    Sent();
    DrawCroupier(static_cast<int16_t>(c.mood));
    ConsoleBytes e = Expect();
    e.C(8, 0).G(8, 2).L("\xDC\xDB\xDB\xDC\xDC");
    e.C(7, 6).G(8, 3).L(c.eyes);
    e.C(0, 6).G(8, 4).L("\xC0 < \xD9");
    e.C(4, 6).G(9, 5).L(c.mouth);
    EXPECT_EQ(Printable(Sent()), Printable(e.bytes)) << c.mood;
  }
}

// The ANSI message area: two rows of 33 blanks, white on brown; the title
// row 3 is left alone.
TEST_F(ScreenTest, AnsiClearMessageArea) {
  Ansi();
  Sent();
  ClearMessageArea();
  std::string blanks(33, ' ');
  EXPECT_EQ(Printable(Sent()), Printable(Expect().C(15, 6).G(30, 4).L(blanks).G(30, 5).L(blanks).bytes));
}

// With no backdrop file in the folder the table is the chips and the
// croupier alone; in plain mode the texts follow one another.
TEST_F(ScreenTest, GameTableWithoutBackdropAndWithoutAnsi) {
  Ansi();
  Sent();
  ShowGameTable(1000);
  ConsoleBytes e = Expect();
  e.C(12, 4).G(75, 21).L("O");
  e.C(8, 0).G(8, 2).L("\xDC\xDB\xDB\xDC\xDC");
  e.C(7, 6).G(8, 3).L(" o o ");
  e.C(0, 6).G(8, 4).L("\xC0 < \xD9");
  e.C(4, 6).G(9, 5).L("-=-");
  EXPECT_EQ(Printable(Sent()), Printable(e.bytes));

  Plain();
  DrawDie(35, 12, 3);
  EXPECT_EQ(Sent(), "O  \r\n O \r\n  O\r\n");
}

}  // namespace
