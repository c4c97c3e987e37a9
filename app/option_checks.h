// Checks of the options' values in the program's own words: a value refused is told by the
// program's sentence, which names the option, what it wants and the value given, never by the
// parser's.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace app {

// What an option wants of each of its values: a few words for the message ("a whole number from
// 1 to 100") and whether a value is one.
struct value_check {
    std::string wanted;
    std::function<bool(const std::string& value)> accepts;
};

// CHECK as a validator of the option NAME. A value it refuses is kept, with the sentence
// "NAME wants WANTED, not 'VALUE'", for refusal().
CLI::Validator checked(std::string name, value_check check);
// The sentence of the last value refused; empty when none was.
const std::string& refusal();

// A number of decimal digits alone, from LEAST to MOST.
value_check whole_number(std::uint64_t least, std::uint64_t most);
// One of NAMES, word for word.
value_check one_of(std::vector<std::string> names);
// I/N with 1 <= I <= N, as --shard takes it.
bool shard_from_text(const std::string& text, int& index, int& count);
// "random" (none), or seconds from 0 to below 1 with at most six digits after a point ("0",
// "0.25"), read in microseconds, as --phase takes it.
bool phase_from_text(const std::string& text, std::optional<int>& microseconds);

} // namespace app
