// Dice in NdM notation, booking money on a balance, and numbers as text.
#include "table/dice.h"

#include "platform/random.h"

namespace {

// A 16-bit decimal integer as the runtime reads one: leading blanks
// skipped, an optional sign, digits; anything else (a letter, a trailing
// blank, no digits at all, a number outside -32768..32767) reads as 0.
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
    value = value * 10 + (c - '0');
    if (value > 32768) return 0;
  }
  if (negative) value = -value;
  return value > 32767 ? 0 : value;
}

}  // namespace

// The total of N throws of an M-sided die for the text "NdM", or -1 when
// the text has no "d" or "D".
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

// Books a win (positive) or a loss (negative) on the balance. The sum is
// held at the 32-bit limits: a rich player who wins stays rich instead of
// wrapping round to bankrupt.
void AddToBalance(int32_t& balance, int16_t amount) {
  int64_t sum = static_cast<int64_t>(balance) + amount;
  balance = sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}

// n in decimal, "-" first when negative.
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
