// The random source: a 64-bit xoshiro256** generator, seeded through
// splitmix64, with rejection sampling so that every value below n is
// equally likely. Tests queue forced values ahead of the generator.
#include "platform/random.h"

#include <time.h>
#include <unistd.h>

namespace {

// The generator's state and the queue of forced values.
struct RandomRecord {
  uint64_t s[4] = {0, 0, 0, 0};
  bool seeded = false;
  uint64_t reseeds = 0;
  bool fixed = false;  // reseeds start from fixed_seed (tests)
  uint64_t fixed_seed = 0;
  static constexpr int kForcedMax = 4096;
  int32_t forced[kForcedMax];
  int forced_head = 0;
  int forced_count = 0;
};
RandomRecord Random;

// One step of splitmix64: spreads a seed word over the whole state.
uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Rotates a word left by k bits.
uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Nanoseconds of a host clock.
uint64_t ClockNanos(clockid_t id) {
  struct timespec ts;
  clock_gettime(id, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

// Seeds from the time of day, a high-resolution clock and the process id,
// folded into what the generator held before (so two reseeds in the same
// nanosecond still differ).
void Seed() {
  if (Random.fixed) {
    uint64_t x = Random.fixed_seed ^ (++Random.reseeds * 0xD1B54A32D192ED03ULL);
    for (uint64_t& w : Random.s) w = SplitMix(x);
    if ((Random.s[0] | Random.s[1] | Random.s[2] | Random.s[3]) == 0) Random.s[0] = 1;
    Random.seeded = true;
    return;
  }
  uint64_t x = ClockNanos(CLOCK_REALTIME);
  x ^= Rotl(ClockNanos(CLOCK_MONOTONIC), 21);
  x ^= Rotl(static_cast<uint64_t>(getpid()), 43);
  x ^= Random.s[0] ^ Rotl(Random.s[3], 7) ^ (++Random.reseeds * 0xD1B54A32D192ED03ULL);
  for (uint64_t& w : Random.s) w = SplitMix(x);
  if ((Random.s[0] | Random.s[1] | Random.s[2] | Random.s[3]) == 0) Random.s[0] = 1;
  Random.seeded = true;
}

// The next 64 random bits.
uint64_t Next() {
  if (!Random.seeded) Seed();
  uint64_t* s = Random.s;
  uint64_t result = Rotl(s[1] * 5, 7) * 9;
  uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = Rotl(s[3], 45);
  return result;
}

}  // namespace

int32_t RandomBelow(int32_t n) {
  if (n <= 0) return 0;
  if (Random.forced_count > 0) {
    int32_t v = Random.forced[Random.forced_head];
    Random.forced_head = (Random.forced_head + 1) % RandomRecord::kForcedMax;
    --Random.forced_count;
    int32_t r = v % n;
    return r < 0 ? r + n : r;
  }
  // Values from the top partial block of n would favour the low results.
  uint64_t range = static_cast<uint64_t>(n);
  uint64_t limit = UINT64_MAX - (UINT64_MAX % range + 1) % range;
  for (;;) {
    uint64_t r = Next();
    if (r <= limit) return static_cast<int32_t>(r % range);
  }
}

void RandomReseed() { Seed(); }

void RandomForce(const int32_t* values, int count) {
  for (int i = 0; i < count && Random.forced_count < RandomRecord::kForcedMax; ++i) {
    int tail = (Random.forced_head + Random.forced_count) % RandomRecord::kForcedMax;
    Random.forced[tail] = values[i];
    ++Random.forced_count;
  }
}

void RandomSetFixedSeed(bool fixed, uint64_t seed) {
  Random.fixed = fixed;
  Random.fixed_seed = seed;
  Random.reseeds = 0;
  Random.seeded = false;
}

void RandomClearForced() {
  Random.forced_head = 0;
  Random.forced_count = 0;
}
