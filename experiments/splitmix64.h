// SplitMix64 (Steele, Lea and Flood, 2014): the experiments' one mixing of numbers into seeds and
// streams, the replications' seeds and the bootstraps' resamples alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace experiments {

// The increment of SplitMix64's state: 2^64 over the golden ratio, odd.
constexpr std::uint64_t golden_gamma = 0x9E3779B97F4A7C15ULL;

// SplitMix64's finaliser: every bit of z goes into every bit of the result.
constexpr std::uint64_t mix64(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// FNV-1a of a name's bytes: a name (a figure's, "phase") as a number to mix in.
constexpr std::uint64_t fnv1a64(std::string_view name) {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    return h;
}

// A key with each part mixed in after it, in turn: key = mix64((key ^ part) + golden_gamma).
constexpr std::uint64_t mixed_in(std::uint64_t key, std::initializer_list<std::uint64_t> parts) {
    for (std::uint64_t part : parts) key = mix64((key ^ part) + golden_gamma);
    return key;
}

// The generator: the state goes up by the golden gamma, each number is the state mixed.
class splitmix64 {
  public:
    explicit splitmix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() { return mix64(state_ += golden_gamma); }
    // 0 to n - 1: the upper 32 bits scaled by n (Lemire's multiply-shift; its bias, below n /
    // 2^32, is far below anything a resample can show).
    std::size_t below(std::size_t n) {
        return static_cast<std::size_t>(((next() >> 32) * static_cast<std::uint64_t>(n)) >> 32);
    }

  private:
    std::uint64_t state_;
};

} // namespace experiments
