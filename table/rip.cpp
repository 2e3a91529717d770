// The RIPscrip command encoder: every number a MegaNum of the width its
// field has, every command starting with the "!|" prefix.
#include "table/rip.h"

namespace {

// The base-36 digits in value order.
constexpr char kMegaDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Appends MegaNum (value, width) to a command text.
void PutNum(Text& t, int32_t value, int16_t width) { t += MegaNum(value, width); }

// The sum of 1, 2, 4, ... for the flags that are set, first flag lowest.
int32_t FlagSum(const bool* flags, int n) {
  int32_t sum = 0;
  for (int i = 0; i < n; ++i)
    if (flags[i]) sum |= 1 << i;
  return sum;
}

}  // namespace

Text MegaNum(int32_t value, int16_t width) {
  char digits[16];
  int len = 0;
  if (value < 0) value = 0;  // never sent; kept in range rather than encoded
  // At least two digits, the highest of them possibly 0.
  do {
    digits[len++] = kMegaDigits[value % 36];
    value /= 36;
  } while (value >= 36);
  digits[len++] = kMegaDigits[value];
  Text t;
  for (int pad = len; pad < width && pad < 10; ++pad) t.Push('0');
  while (len > 0) t.Push(static_cast<uint8_t>(digits[--len]));
  return t;
}

Text RipColor(int16_t colour) {
  Text t("!|c");
  PutNum(t, colour, 2);
  return t;
}

Text RipTextArgument(const Text& text) {
  Text t;
  for (int i = 0; i < text.size(); ++i) {
    uint8_t c = text[i];
    if (c == '!' || c == '|' || c == '\\') t.Push('\\');
    t.Push(c);
  }
  return t;
}

Text RipTextXY(int16_t x, int16_t y, const Text& text) {
  Text t("!|@");
  PutNum(t, x, 2);
  PutNum(t, y, 2);
  t += RipTextArgument(text);
  t += "|#";
  return t;
}

Text RipFontStyle(int16_t font, int16_t direction, int16_t size) {
  Text t("!|Y");
  PutNum(t, font, 2);
  PutNum(t, direction, 2);
  PutNum(t, size, 2);
  t += "00";
  return t;
}

Text RipBar(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  Text t("!|B");
  PutNum(t, x0, 2);
  PutNum(t, y0, 2);
  PutNum(t, x1, 2);
  PutNum(t, y1, 2);
  return t;
}

Text RipFilledOval(int16_t x, int16_t y, int16_t x_radius, int16_t y_radius) {
  Text t("!|o");
  PutNum(t, x, 2);
  PutNum(t, y, 2);
  PutNum(t, x_radius, 2);
  PutNum(t, y_radius, 2);
  return t;
}

Text RipOvalArc(int16_t x, int16_t y, int16_t start_angle, int16_t end_angle,
                int16_t x_radius, int16_t y_radius) {
  Text t("!|V");
  PutNum(t, x, 2);
  PutNum(t, y, 2);
  PutNum(t, start_angle, 2);
  PutNum(t, end_angle, 2);
  PutNum(t, x_radius, 2);
  PutNum(t, y_radius, 2);
  return t;
}

Text RipLineStyle(int16_t style, int16_t user_pattern, int16_t thickness) {
  Text t("!|=");
  PutNum(t, style, 2);
  PutNum(t, user_pattern, 4);
  PutNum(t, thickness, 2);
  return t;
}

Text RipFillStyle(int16_t pattern, int16_t colour) {
  Text t("!|S");
  PutNum(t, pattern, 2);
  PutNum(t, colour, 2);
  return t;
}

Text RipButtonStyle(int16_t width, int16_t height, int16_t orientation,
                    bool f1, bool f2, bool f3, bool f4, bool f5, bool f6, bool f7, bool f8,
                    bool f9, bool f10, bool f11, bool f12, bool f13, bool f14, bool f15,
                    bool f16, int16_t bevel_size, int16_t label_colour,
                    int16_t shadow_colour, int16_t bright_colour, int16_t dark_colour,
                    int16_t surface_colour, int16_t group, bool g1, bool g2, bool g3,
                    bool g4, bool g5, int16_t underline_colour, int16_t corner_colour) {
  const bool flags[16] = {f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16};
  const bool second[5] = {g1, g2, g3, g4, g5};
  Text t("!|1B");
  PutNum(t, width, 2);
  PutNum(t, height, 2);
  PutNum(t, orientation, 2);
  PutNum(t, FlagSum(flags, 16), 4);
  PutNum(t, bevel_size, 2);
  PutNum(t, label_colour, 2);
  PutNum(t, shadow_colour, 2);
  PutNum(t, bright_colour, 2);
  PutNum(t, dark_colour, 2);
  PutNum(t, surface_colour, 2);
  PutNum(t, group, 2);
  PutNum(t, FlagSum(second, 5), 2);
  PutNum(t, underline_colour, 2);
  PutNum(t, corner_colour, 2);
  t += "000000";
  return t;
}
