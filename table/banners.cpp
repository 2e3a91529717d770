// The shared pieces by which the games talk to the player in the message
// area: the game's title, the three outcome banners, RIP buttons with their
// style, ANSI key prompts and the RIP terminal's sound cues.
#include "table/banners.h"

#include "platform/text.h"
#include "console/output.h"
#include "door/session.h"
#include "table/rip.h"
#include "table/screen.h"

namespace {

// The text variables a RIP terminal plays as sounds, kinds 1 to 6.
constexpr const char* kRipSounds[6] = {
    "$REVPHASER$", "$PHASER$", "$BLIP$", "$MUSIC$", "$ALARM$", "$BEEP$",
};

// One outcome banner: the croupier's face, the RIP text with its sound and
// the ANSI text.
struct Banner {
  int16_t mood;
  const char* rip_text;
  int16_t sound;
  const char* ansi_text;
};

constexpr Banner kPushBanner = {3, "We Push!", 3, "We Push!"};
constexpr Banner kPlayerWinsBanner = {3, "You Win.", 4, "You win."};
constexpr Banner kHouseWinsBanner = {2, "I win!", 3, "I win!"};

// The croupier's face, then the banner's words at the banner place.
void ShowBanner(const Banner& banner) {
  DrawCroupier(banner.mood);
  if (DoorSession.RipOn) {
    DoorWriteLn(RipColor(15));
    DoorWriteLn(RipFontStyle(2, 0, 6));
    DoorWriteLn(RipTextXY(175, 70, banner.rip_text));
    PlayRipSound(banner.sound);
    return;
  }
  DoorSetColor(15, 6);
  DoorGotoXY(30, 4);
  DoorWriteLn(banner.ansi_text);
}

}  // namespace

// Asks the RIP terminal to play the sound of the kind (1-6); others send
// nothing.
void PlayRipSound(int16_t kind) {
  if (kind < 1 || kind > 6) return;
  Text query = "!|1\x1B" "0000";
  query += kRipSounds[kind - 1];
  query += "|#";
  DoorWriteLn(query);
}

// The casino's bevelled brown button style: kinds 1-4 wide, 5 narrow;
// others send nothing.
void SetRipButtonStyle(int16_t kind) {
  int16_t width;
  if (kind >= 1 && kind <= 4)
    width = 100;
  else if (kind == 5)
    width = 35;
  else
    return;
  // Flags: invertible (2), chiselled (8), label shadow (32), plain (256),
  // bevel (512), mouse button (1024), label centred vertically (8192);
  // second set: hot key highlighted (2).
  DoorWriteLn(RipButtonStyle(width, 20, 2,
                             false, true, false, true, false, true, false, false,
                             true, true, true, false, false, true, false, false,
                             3, 15, 0, 14, 8, 6, 0,
                             false, true, false, false, false,
                             14, 1));
}

// One RIP button at (x, y), sized by the style in force, that sends the
// command character when clicked or when its hot key is pressed.
void DrawRipButton(int16_t x, int16_t y, const Text& label, uint8_t hot_key, uint8_t command) {
  Text corners = MegaNum(x, 2);
  corners += MegaNum(y, 2);
  corners += "0000";
  Text button = "!|1U";
  button += corners.Left(8);
  button += MegaNum(hot_key, 2).Left(2);
  button += "00<>";
  button += RipTextArgument(label);
  button += "<>";
  button += RipTextArgument(Text::Char(command));
  button += "|#";
  DoorWriteLn(button);
}

// A key prompt such as "[R]eroll": the key in white, the rest in yellow,
// both on brown.
void DrawAnsiOption(int16_t column, int16_t row, const Text& key, const Text& rest) {
  DoorGotoXY(column, row);
  DoorSetColor(15, 6);
  DoorWrite("[" + key + "]");
  DoorSetColor(14, 6);
  DoorWriteLn(rest);
}

// A font style with horizontal direction.
void SetRipFontStyle(int16_t font, int16_t size) {
  Text style = "!|Y";
  style += MegaNum(font, 2);
  style += "00";
  style += MegaNum(size, 2);
  style += "00";
  DoorWriteLn(style);
}

// The game's name in the message area's title place.
void ShowGameTitle(const Text& name) {
  if (DoorSession.RipOn) {
    DoorWriteLn(RipColor(15));
    DoorWriteLn(RipFontStyle(1, 0, 2));
    DoorWriteLn(RipTextXY(175, 25, name));
    return;
  }
  DoorGotoXY(30, 3);
  DoorSetColor(15, 6);
  DoorWriteLn("The Game is " + UpperCaseText(name));
}

// A tie: the frowning croupier and "We Push!".
void ShowPush() { ShowBanner(kPushBanner); }

// The player's win: the frowning croupier, a tune on RIP.
void ShowPlayerWins() { ShowBanner(kPlayerWinsBanner); }

// The house's win: the grinning croupier.
void ShowHouseWins() { ShowBanner(kHouseWinsBanner); }
