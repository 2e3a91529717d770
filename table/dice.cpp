// Dice in NdM notation, booking money on a balance, and numbers as text.
#include "table/dice.h"

#include "platform/random.h"

namespace {

// A decimal integer as the runtime reads one: leading blanks skipped, an
// optional sign, digits; anything else (a letter, a trailing blank, no
// digits at all) reads as 0.
int32_t ReadDecimal(const Text& text, int from, int to) {
  int i = from;
  while (i < to && text[i] == ' ') ++i;
  bool negative = false;
  if (i < to && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= to) return 0;
  int32_t value = 0;
  for (; i < to; ++i) {
    uint8_t c = text[i];
    if (c < '0' || c > '9') return 0;
    if (value < 100000000) value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

}  // namespace

int16_t RollDice(const Text& spec) {
  int sep = spec.Find('d');
  if (sep < 0) sep = spec.Find('D');
  if (sep < 0) return -1;
  int32_t count = sep == 0 ? 1 : ReadDecimal(spec, 0, sep);
  int32_t sides = sep == spec.size() - 1 ? 6 : ReadDecimal(spec, sep + 1, spec.size());
  int32_t total = 0;
  for (int32_t i = 0; i < count; ++i) total += RandomBelow(sides) + 1;
  return static_cast<int16_t>(total);
}

void AddToBalance(int32_t& balance, int16_t amount) { balance += static_cast<int32_t>(amount); }

Text IntToText(int16_t n) {
  char digits[8];
  int len = 0;
  int32_t v = n < 0 ? -static_cast<int32_t>(n) : n;
  do {
    digits[len++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  Text t;
  if (n < 0) t.Push('-');
  while (len > 0) t.Push(static_cast<uint8_t>(digits[--len]));
  return t;
}
