// SPDX-License-Identifier: MIT
// Deterministic hashing and value noise. Everything is a pure function of its integer
// inputs, so any tile computes exactly the values its neighbours compute at shared points.
#pragma once

#include <cstdint>

namespace mkchart {

inline std::uint64_t mix64(std::uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

inline std::uint64_t hash3(std::uint64_t seed, std::int64_t a, std::int64_t b, std::uint64_t c = 0) {
  std::uint64_t h = mix64(seed ^ mix64(static_cast<std::uint64_t>(a)));
  h = mix64(h ^ static_cast<std::uint64_t>(b) * 0xD6E8FEB86659FD93ull);
  return mix64(h ^ c);
}

// Uniform in [0, 1).
inline double unitFromHash(std::uint64_t h) { return static_cast<double>(h >> 11) * 0x1.0p-53; }

// Small sequential generator for one-off layout decisions (island places, the rose).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() { return mix64(state_++); }
  double uniform() { return unitFromHash(next()); }
  double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  int range(int lo, int hi) { return lo + static_cast<int>(uniform() * (hi - lo + 1)); }

 private:
  std::uint64_t state_;
};

// Value noise in [-1, 1] on the integer lattice of (x, y), smoothly interpolated.
// One finalizer round per lattice point: this is the innermost loop of the terrain.
inline float latticeValue(std::uint64_t seed, std::int64_t ix, std::int64_t iy) {
  const std::uint64_t key = seed ^ (static_cast<std::uint64_t>(ix) * 0x9E3779B97F4A7C15ull) ^
                            (static_cast<std::uint64_t>(iy) * 0xC2B2AE3D27D4EB4Full);
  const std::uint32_t bits = static_cast<std::uint32_t>(mix64(key) >> 40);  // 24 bits
  return static_cast<float>(bits) * (2.0f / 16777216.0f) - 1.0f;
}

inline float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

inline std::int64_t floorToInt(double v) {
  const auto i = static_cast<std::int64_t>(v);
  return (v < static_cast<double>(i)) ? i - 1 : i;
}

inline float valueNoise(std::uint64_t seed, double x, double y) {
  const std::int64_t ix = floorToInt(x);
  const std::int64_t iy = floorToInt(y);
  const float fx = smooth(static_cast<float>(x - static_cast<double>(ix)));
  const float fy = smooth(static_cast<float>(y - static_cast<double>(iy)));
  const float v00 = latticeValue(seed, ix, iy);
  const float v10 = latticeValue(seed, ix + 1, iy);
  const float v01 = latticeValue(seed, ix, iy + 1);
  const float v11 = latticeValue(seed, ix + 1, iy + 1);
  const float top = v00 + (v10 - v00) * fx;
  const float bottom = v01 + (v11 - v01) * fx;
  return top + (bottom - top) * fy;
}

}  // namespace mkchart
