// The random source: range, forced values for tests, and reseeds that give
// different sequences, even in two processes started at the same moment.
#include "platform/random.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Drops any forced values a test left behind.
class Random : public ::testing::Test {
 protected:
  void SetUp() override { RandomClearForced(); }
  void TearDown() override { RandomClearForced(); }
};

TEST_F(Random, WholeNumbersBelowN) {
  EXPECT_EQ(RandomBelow(0), 0);
  EXPECT_EQ(RandomBelow(-5), 0);
  EXPECT_EQ(RandomBelow(1), 0);
  for (int32_t n : {2, 3, 6, 10, 1000, 0x40000001, INT32_MAX}) {
    bool upper_half = false;
    for (int i = 0; i < 2000; ++i) {
      int32_t r = RandomBelow(n);
      ASSERT_GE(r, 0) << n;
      ASSERT_LT(r, n) << n;
      upper_half = upper_half || r >= n / 2;
    }
    EXPECT_TRUE(upper_half) << n;
  }
}

TEST_F(Random, ForcedValuesComeFirstInOrderAndInRange) {
  const int32_t values[] = {4, 13, -1, 0};
  RandomForce(values, 4);
  RandomReseed();  // a reseed keeps them
  EXPECT_EQ(RandomBelow(6), 4);
  EXPECT_EQ(RandomBelow(6), 1);   // 13 mod 6
  EXPECT_EQ(RandomBelow(10), 9);  // -1 is the top value
  EXPECT_EQ(RandomBelow(0), 0);   // n of 0 takes no value
  EXPECT_EQ(RandomBelow(6), 0);
  RandomForce(values, 2);
  RandomClearForced();
  int32_t seen[6] = {};
  for (int i = 0; i < 600; ++i) ++seen[RandomBelow(6)];
  for (int f = 0; f < 6; ++f) EXPECT_GT(seen[f], 40) << f;  // the generator again
}

// The first draws after a reseed.
std::vector<int32_t> Draws() {
  std::vector<int32_t> v;
  for (int i = 0; i < 8; ++i) v.push_back(RandomBelow(1000000));
  return v;
}

TEST_F(Random, EveryReseedStartsAnotherSequence) {
  RandomReseed();
  std::vector<int32_t> a = Draws();
  RandomReseed();
  std::vector<int32_t> b = Draws();
  EXPECT_NE(a, b);
}

// A fixed seed throws the same dice in every run from the same call on,
// still a new sequence at every reseed; turned off, the clocks again.
TEST_F(Random, FixedSeedRepeatsTheSameThrows) {
  std::vector<int32_t> runs[2][2];
  for (auto& run : runs) {
    RandomSetFixedSeed(true, 77);
    run[0] = Draws();  // before any reseed: seeded from the fixed seed too
    RandomReseed();
    run[1] = Draws();
  }
  EXPECT_EQ(runs[0][0], runs[1][0]);
  EXPECT_EQ(runs[0][1], runs[1][1]);
  EXPECT_NE(runs[0][0], runs[0][1]);
  RandomSetFixedSeed(true, 78);
  EXPECT_NE(Draws(), runs[0][0]);
  RandomSetFixedSeed(false);
  RandomReseed();
  std::vector<int32_t> free_run = Draws();
  RandomSetFixedSeed(false);
  RandomReseed();
  EXPECT_NE(Draws(), free_run);
}

TEST_F(Random, TwoNodesReseedingAtTheSameMomentThrowDifferently) {
  // Two children forked from one state reseed at once; the process id tells
  // them apart.
  RandomReseed();
  int out[2][2];
  pid_t pids[2];
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(pipe(out[k]), 0);
    pids[k] = fork();
    if (pids[k] == 0) {
      RandomReseed();
      std::vector<int32_t> v = Draws();
      (void)!write(out[k][1], v.data(), v.size() * sizeof(int32_t));
      _exit(0);
    }
    close(out[k][1]);
  }
  std::vector<int32_t> got[2];
  for (int k = 0; k < 2; ++k) {
    got[k].resize(8);
    ASSERT_EQ(read(out[k][0], got[k].data(), 8 * sizeof(int32_t)), ssize_t(8 * sizeof(int32_t)));
    close(out[k][0]);
    waitpid(pids[k], nullptr, 0);
  }
  EXPECT_NE(got[0], got[1]);
}

}  // namespace
