// Dice texts, booking money and numbers as text; and that a thrown die is
// fair, by a chi-square bound that a biased die does not pass.
#include "table/dice.h"

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "platform/random.h"
#include "tests/model_reset.h"

namespace {

// Drops any forced values a test left behind.
class Dice : public ::testing::Test {
 protected:
  void SetUp() override { ResetAllModels(); }
  void TearDown() override { ResetAllModels(); }
};

TEST_F(Dice, TextsOfTheNotation) {
  struct Case {
    const char* spec;
    int low, high;  // the range of results
    int throws;     // dice thrown at random (each forced to its top face to
                    // show it); a side count of 0 or less draws nothing
  };
  const Case cases[] = {
      {"1d6", 1, 6, 1},     {"d6", 1, 6, 1},     {"d", 1, 6, 1},       {"4d", 4, 24, 4},
      {"2d10", 2, 20, 2},   {"3d10", 3, 30, 3},  {"2D6", 2, 12, 2},    {"0d6", 0, 0, 0},
      {"x2d6", 0, 0, 0},    {"-2d6", 0, 0, 0},   {"+2d6", 2, 12, 2},   {" 2d6", 2, 12, 2},
      {"2 d6", 0, 0, 0},    {"6", -1, -1, 0},    {"", -1, -1, 0},      {"2d0", 2, 2, 0},
      {"2d6 ", 2, 2, 0},    // a trailing blank: M reads as 0, every throw is 1
      {"2dx", 2, 2, 0},     {"40000d6", 0, 0, 0},  // N past 16 bits reads as 0
      {"Dd6", 0, 0, 0},     // the lower-case d wins: N is "D", which reads as 0
      {"2D3d6", 0, 0, 0},   // N is "2D3"
      {"1d-6", 1, 1, 0},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 300; ++i) {
      int r = RollDice(c.spec);
      ASSERT_GE(r, c.low) << c.spec;
      ASSERT_LE(r, c.high) << c.spec;
    }
  }
  // Forced values show how many dice are thrown and how many sides each has.
  for (const Case& c : cases) {
    if (c.throws == 0) continue;
    std::vector<int32_t> top(static_cast<size_t>(c.throws), -1);  // -1 mod n is the top face
    RandomForce(top.data(), c.throws);
    EXPECT_EQ(RollDice(c.spec), c.high) << c.spec;
  }
  // A text without "d" throws nothing.
  int32_t marker = 3;
  RandomForce(&marker, 1);
  EXPECT_EQ(RollDice("66"), -1);
  EXPECT_EQ(RollDice("1d6"), 4);
}

TEST_F(Dice, ForcedThrowsAddUp) {
  const int32_t faces[] = {0, 5, 2, 9};  // 9 mod 10 on the third die of 3d10
  RandomForce(faces, 2);
  EXPECT_EQ(RollDice("2d6"), 1 + 6);
  RandomForce(faces + 1, 3);
  EXPECT_EQ(RollDice("3d10"), 6 + 3 + 10);
}

// Chi-square of face counts against a fair die.
double ChiSquare(const int counts[6], int total) {
  double expected = total / 6.0, sum = 0;
  for (int f = 0; f < 6; ++f) sum += (counts[f] - expected) * (counts[f] - expected) / expected;
  return sum;
}

// Five degrees of freedom: a fair die exceeds this once in a million runs.
constexpr double kChiSquareBound = 35.89;
constexpr int kThrows = 60000;

TEST_F(Dice, EachFaceTurnsUpAboutEquallyOften) {
  RandomReseed();
  int counts[6] = {};
  for (int i = 0; i < kThrows; ++i) {
    int r = RollDice("1d6");
    ASSERT_GE(r, 1);
    ASSERT_LE(r, 6);
    ++counts[r - 1];
  }
  EXPECT_LT(ChiSquare(counts, kThrows), kChiSquareBound)
      << counts[0] << " " << counts[1] << " " << counts[2] << " " << counts[3] << " " << counts[4]
      << " " << counts[5];
}

TEST_F(Dice, TheBoundCatchesABiasedDie) {
  // A die that shows six 18% of the time instead of 16.7%.
  std::mt19937 gen(7);
  std::discrete_distribution<int32_t> loaded({82, 82, 82, 82, 82, 90});
  int counts[6] = {};
  std::vector<int32_t> batch(4096);
  for (int done = 0; done < kThrows;) {
    int n = std::min(kThrows - done, 4096);
    for (int i = 0; i < n; ++i) batch[static_cast<size_t>(i)] = loaded(gen);
    RandomForce(batch.data(), n);
    for (int i = 0; i < n; ++i) ++counts[RollDice("1d6") - 1];
    done += n;
  }
  EXPECT_GT(ChiSquare(counts, kThrows), kChiSquareBound);
}

TEST(Money, AddToBalanceWidensTheAmountWithItsSignAndSaturates) {
  struct Case {
    int32_t balance;
    int16_t amount;
    int32_t after;
  };
  const Case cases[] = {
      {40, -100, -60},        {32767, 100, 32867},   {1000, 500, 1500},
      {0, -32768, -32768},    {-60, 32767, 32707},   {70000, -1, 69999},
      // Held at the 32-bit limits, never wrapped round.
      {INT32_MAX, 1, INT32_MAX},          {INT32_MAX - 10, 500, INT32_MAX},
      {INT32_MAX, -32768, INT32_MAX - 32768}, {INT32_MAX - 100, 100, INT32_MAX},
      {INT32_MIN, -60, INT32_MIN},        {INT32_MIN + 5, -32768, INT32_MIN},
      {INT32_MIN, 32767, INT32_MIN + 32767},
  };
  for (const Case& c : cases) {
    int32_t b = c.balance;
    AddToBalance(b, c.amount);
    EXPECT_EQ(b, c.after) << c.balance << " + " << c.amount;
  }
}

TEST(Money, IntToTextIsPlainDecimal) {
  struct Case {
    int16_t n;
    const char* text;
  };
  const Case cases[] = {{-100, "-100"}, {0, "0"},         {500, "500"},
                        {7, "7"},       {32767, "32767"}, {-32768, "-32768"}};
  for (const Case& c : cases) EXPECT_EQ(IntToText(c.n), c.text) << c.n;
}

}  // namespace
