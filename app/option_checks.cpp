/*
 * Builds the checks that hold option values to their wanted form, and wraps them as CLI11
 * validators. A validator asks its check's accepts() and, on a refusal, composes the program's own
 * sentence, stores it for refusal() and returns it to CLI11. The shard and phase readers both
 * check and convert.
 */
#include "app/option_checks.h"

#include "app/settings.h"

#include <charconv>

namespace app {

namespace {
// One slot for the whole program: a later refusal replaces an earlier one.
std::string last_refusal;
} // namespace

CLI::Validator checked(std::string name, value_check check) {
    return CLI::Validator(
        [name = std::move(name), check = std::move(check)](std::string& value) -> std::string {
            // To CLI11 an empty string means the value passed; other text is the error.
            if (check.accepts(value)) return "";
            last_refusal = name + " wants " + check.wanted + ", not " + shown_value(value);
            return last_refusal;
        },
        "");
}

const std::string& refusal() {
    return last_refusal;
}

value_check whole_number(std::uint64_t least, std::uint64_t most) {
    return {"a whole number from " + std::to_string(least) + " to " + std::to_string(most),
            [least, most](const std::string& value) {
                // Refuses signs, spaces and points. Leading zeros pass, so "007" reads as 7.
                if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
                    return false;
                std::uint64_t v = 0;
                // A number too large for 64 bits comes back as an error here and is refused.
                const auto [end, error] =
                    std::from_chars(value.data(), value.data() + value.size(), v);
                return error == std::errc() && end == value.data() + value.size() && v >= least &&
                       v <= most;
            }};
}

value_check one_of(std::vector<std::string> names) {
    // Joins the names for the message: three give "peak, moderate or offpeak", two "1 or 2".
    std::string wanted;
    for (std::size_t i = 0; i < names.size(); ++i)
        wanted += (i == 0 ? "" : i + 1 < names.size() ? ", " : " or ") + names[i];
    return {wanted, [names = std::move(names)](const std::string& value) {
                for (const std::string& n : names)
                    if (value == n) return true;
                return false;
            }};
}

bool shard_from_text(const std::string& text, int& index, int& count) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    // The limit is the largest 32-bit int, so the std::stoi calls below cannot overflow.
    const value_check number = whole_number(1, 2147483647);
    const std::string i = text.substr(0, slash), n = text.substr(slash + 1);
    if (!number.accepts(i) || !number.accepts(n)) return false;
    index = std::stoi(i);
    count = std::stoi(n);
    // "3/2" is refused here after both outputs have been written, so use them only on true.
    return index <= count;
}

bool phase_from_text(const std::string& text, std::optional<int>& microseconds) {
    if (text == "random") {
        microseconds.reset();
        return true;
    }
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string digits = point == std::string::npos ? "" : text.substr(point + 1);
    if (whole != "0" || (point != std::string::npos && digits.empty()) || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Pads to six digits: "25" becomes "250000", and "000001" reads as 1.
    microseconds = digits.empty() ? 0 : std::stoi(digits + std::string(6 - digits.size(), '0'));
    return true;
}

} // namespace app
