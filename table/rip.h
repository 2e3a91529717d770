// The RIPscrip command encoder: base-36 MegaNum numbers and one builder per
// drawing command the casino sends. Builders only return the text; callers
// send each on a line of its own with DoorWriteLn.
#pragma once

#include <cstdint>

#include "platform/text.h"

// The value in base 36 (digits 0-9, A-Z), at least two digits, padded on
// the left with "0" to the width; a longer number keeps all its digits.
Text MegaNum(int32_t value, int16_t width);
// The drawing colour: "!|c" colour.
Text RipColor(int16_t colour);
// A text as a RIP text argument carries it: "!", "|" and "\" each with a
// backslash before it, so that the terminal shows them rather than reading
// them as the start of a command, the end of one or an escape. Every text
// the door sends in a RIP command goes through here.
Text RipTextArgument(const Text& text);
// Text at a pixel position, then the end of the command line: "!|@" x y text "|#".
Text RipTextXY(int16_t x, int16_t y, const Text& text);
// Font, direction and size, then the reserved "00": "!|Y".
Text RipFontStyle(int16_t font, int16_t direction, int16_t size);
// A filled rectangle without border: "!|B" x0 y0 x1 y1.
Text RipBar(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
// A filled oval by centre and radii: "!|o" x y rx ry.
Text RipFilledOval(int16_t x, int16_t y, int16_t x_radius, int16_t y_radius);
// An arc of an oval: "!|V" x y start end rx ry.
Text RipOvalArc(int16_t x, int16_t y, int16_t start_angle, int16_t end_angle,
                int16_t x_radius, int16_t y_radius);
// Line style, user pattern (four digits) and thickness: "!|=".
Text RipLineStyle(int16_t style, int16_t user_pattern, int16_t thickness);
// Fill pattern and colour: "!|S".
Text RipFillStyle(int16_t pattern, int16_t colour);
// The button style "!|1B", fourteen fields and the reserved "000000", from
// width, height, label orientation; sixteen yes/no flags; bevel size, label
// colour, drop-shadow colour, bright, dark, surface colour, group number;
// five yes/no flags of the second set; underline colour, corner colour.
Text RipButtonStyle(int16_t width, int16_t height, int16_t orientation,
                    bool f1, bool f2, bool f3, bool f4, bool f5, bool f6, bool f7, bool f8,
                    bool f9, bool f10, bool f11, bool f12, bool f13, bool f14, bool f15,
                    bool f16, int16_t bevel_size, int16_t label_colour,
                    int16_t shadow_colour, int16_t bright_colour, int16_t dark_colour,
                    int16_t surface_colour, int16_t group, bool g1, bool g2, bool g3,
                    bool g4, bool g5, int16_t underline_colour, int16_t corner_colour);
