// Titles, banners, buttons, prompts and sound cues, byte for byte as the
// caller receives them.
#include "table/banners.h"

#include <functional>

#include "table/table_test_fixture.h"

namespace {

using BannersTest = TableLineTest;

// The grinning (2) and frowning (3) croupier's RIP lines, as the banners
// draw them first.
constexpr const char* kRipCroupierTop =
    "!|=00000001\n!|c06\n!|S0106\n!|o1E1E0K0U\n!|c08\n!|S0408\n"
    "!|o170M0707\n!|o1O0M0707\n!|o1E0K0505\n!|o190I0505\n!|o1J0I0505\n!|o1M0I0505\n"
    "!|S0106\n!|o1E1E0406\n!|c07\n!|S0107\n";
constexpr const char* kRipGrin =
    "!|o14140507\n!|o1O140507\n!|c01\n!|S0107\n!|o14140202\n!|o1O140202\n"
    "!|c0F\n!|=00000003\n!|V1E1O50000F09\n!|V1E1O50000F05\n";
constexpr const char* kRipFrown =
    "!|o14140503\n!|o1O140503\n!|c01\n!|S0107\n!|o14140202\n!|o1O140202\n"
    "!|c04\n!|=00000001\n!|V1E1T00500F05\n";

// One RIP piece and its lines.
struct RipCase {
  const char* name;
  std::function<void()> draw;
  std::string lines;
};

TEST_F(BannersTest, RipPiecesSendTheirCommands) {
  const std::string wide = "!|1B2S0K0207QI030F000E080600020E01000000\n";
  const std::string narrow = "!|1B0Z0K0207QI030F000E080600020E01000000\n";
  const RipCase cases[] = {
      {"sound 0", [] { PlayRipSound(0); }, ""},
      {"sound 1", [] { PlayRipSound(1); }, "!|1\x1B" "0000$REVPHASER$|#\n"},
      {"sound 2", [] { PlayRipSound(2); }, "!|1\x1B" "0000$PHASER$|#\n"},
      {"sound 3", [] { PlayRipSound(3); }, "!|1\x1B" "0000$BLIP$|#\n"},
      {"sound 4", [] { PlayRipSound(4); }, "!|1\x1B" "0000$MUSIC$|#\n"},
      {"sound 5", [] { PlayRipSound(5); }, "!|1\x1B" "0000$ALARM$|#\n"},
      {"sound 6", [] { PlayRipSound(6); }, "!|1\x1B" "0000$BEEP$|#\n"},
      {"sound 7", [] { PlayRipSound(7); }, ""},
      {"style 0", [] { SetRipButtonStyle(0); }, ""},
      {"style 1", [] { SetRipButtonStyle(1); }, wide},
      {"style 2", [] { SetRipButtonStyle(2); }, wide},
      {"style 4", [] { SetRipButtonStyle(4); }, wide},
      {"style 5", [] { SetRipButtonStyle(5); }, narrow},
      {"style 6", [] { SetRipButtonStyle(6); }, ""},
      {"farewell button", [] { DrawRipButton(450, 70, "Bye!", 46, '.'); },
       "!|1UCI1Y00001A00<>Bye\\!<>.|#\n"},
      {"a button that sends a backslash", [] { DrawRipButton(0, 0, "a|b", '\\', '\\'); },
       "!|1U000000002K00<>a\\|b<>\\\\|#\n"},
      {"hit button", [] { DrawRipButton(300, 70, "Hit", 72, 'H'); },
       "!|1U8C1Y00002000<>Hit<>H|#\n"},
      {"narrow digit button", [] { DrawRipButton(425, 70, "6", '6', '6'); },
       "!|1UBT1Y00001I00<>6<>6|#\n"},
      {"default font", [] { SetRipFontStyle(0, 1); }, "!|Y00000100\n"},
      {"title", [] { ShowGameTitle("Twenty-One"); }, "!|c0F\n!|Y01000200\n!|@4V0PTwenty-One|#\n"},
      {"push", [] { ShowPush(); },
       std::string(kRipCroupierTop) + kRipFrown +
           "!|c0F\n!|Y02000600\n!|@4V1YWe Push\\!|#\n!|1\x1B" "0000$BLIP$|#\n"},
      {"player wins", [] { ShowPlayerWins(); },
       std::string(kRipCroupierTop) + kRipFrown +
           "!|c0F\n!|Y02000600\n!|@4V1YYou Win.|#\n!|1\x1B" "0000$MUSIC$|#\n"},
      {"house wins", [] { ShowHouseWins(); },
       std::string(kRipCroupierTop) + kRipGrin +
           "!|c0F\n!|Y02000600\n!|@4V1YI win\\!|#\n!|1\x1B" "0000$BLIP$|#\n"},
  };
  for (const RipCase& c : cases) {
    Rip();
    Sent();
    c.draw();
    EXPECT_EQ(Printable(RipLines(Sent())), Printable(c.lines)) << c.name;
  }
}

// The ANSI forms: the key prompt, the title and the three banners.
TEST_F(BannersTest, AnsiPieces) {
  Ansi();
  auto croupier = [](ConsoleBytes& e, const char* eyes, const char* mouth) {
    e.C(8, 0).G(8, 2).L("\xDC\xDB\xDB\xDC\xDC");
    e.C(7, 6).G(8, 3).L(eyes);
    e.C(0, 6).G(8, 4).L("\xC0 < \xD9");
    e.C(4, 6).G(9, 5).L(mouth);
  };
  struct Case {
    const char* name;
    std::function<void()> draw;
    std::function<void(ConsoleBytes&)> expect;
  };
  const Case cases[] = {
      {"option", [] { DrawAnsiOption(55, 5, "R", "eroll"); },
       [](ConsoleBytes& e) { e.G(55, 5).C(15, 6).W("[R]").C(14, 6).L("eroll"); }},
      {"title", [] { ShowGameTitle("Twenty-One"); },
       [](ConsoleBytes& e) { e.G(30, 3).C(15, 6).L("The Game is TWENTY-ONE"); }},
      {"push", [] { ShowPush(); },
       [&](ConsoleBytes& e) {
         croupier(e, " - - ", " = ");
         e.C(15, 6).G(30, 4).L("We Push!");
       }},
      {"player wins", [] { ShowPlayerWins(); },
       [&](ConsoleBytes& e) {
         croupier(e, " - - ", " = ");
         e.C(15, 6).G(30, 4).L("You win.");
       }},
      {"house wins", [] { ShowHouseWins(); },
       [&](ConsoleBytes& e) {
         croupier(e, " O O ", "\\_/");
         e.C(15, 6).G(30, 4).L("I win!");
       }},
  };
  for (const Case& c : cases) {
    VideoSetTextAttr(7);
    Sent();
    c.draw();
    ConsoleBytes e = Expect();
    c.expect(e);
    EXPECT_EQ(Printable(Sent()), Printable(e.bytes)) << c.name;
  }
}

// On the local screen the key prompt shows "[R]" white on brown and the
// rest yellow on brown.
TEST_F(BannersTest, AnsiOptionOnTheLocalScreen) {
  Ansi();
  DrawAnsiOption(55, 5, "R", "eroll");
  auto cell = [](int column, int row) { return VideoMemory + (row - 1) * 160 + (column - 1) * 2; };
  EXPECT_EQ(cell(55, 5)[0], '[');
  EXPECT_EQ(cell(56, 5)[0], 'R');
  EXPECT_EQ(cell(56, 5)[1], 0x6F);
  EXPECT_EQ(cell(58, 5)[0], 'e');
  EXPECT_EQ(cell(58, 5)[1], 0x6E);
}

}  // namespace
