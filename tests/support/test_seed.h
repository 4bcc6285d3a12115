// Seeds of the randomised tests. A failing run prints its seed; setting
// LUMARIN_TEST_SEED to it replays the same data.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

namespace lumarin::test {

// LUMARIN_TEST_SEED when it is set to a number, otherwise a fresh seed.
inline uint32_t TestSeed() {
  if (const char* text = std::getenv("LUMARIN_TEST_SEED"); text != nullptr && *text != '\0') {
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
  }
  return std::random_device{}();
}

// The text every failure inside a randomised test carries (use with SCOPED_TRACE).
inline std::string SeedNote(uint32_t seed) { return "replay with LUMARIN_TEST_SEED=" + std::to_string(seed); }

}  // namespace lumarin::test

// Declares `seed` for the enclosing test and makes every failure below print it.
#define LUMARIN_SEEDED_TEST_SEED(seed)               \
  const uint32_t seed = ::lumarin::test::TestSeed(); \
  SCOPED_TRACE(::lumarin::test::SeedNote(seed))
