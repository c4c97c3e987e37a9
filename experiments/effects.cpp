// The factors' main effects and two-factor interactions, and effects.csv.
#include "experiments/effects.h"
#include "experiments/records.h"
#include "experiments/run_figures.h"

#include <algorithm>

namespace experiments {

namespace {

// A level of a factor as its column writes it: "2", "moderate", "10:00:00".
std::string level_text(const factor& f, double level) {
    const auto& column = config_columns()[f.column];
    configuration c;
    column.set(c, level);
    std::string text;
    append_cell(text, column, column.get(c), c);
    return text;
}

// The place of a configuration's value among a factor's levels.
std::size_t level_of(const factor& f, const configuration& c) {
    const double v = config_columns()[f.column].get(c);
    return static_cast<std::size_t>(std::find(f.levels.begin(), f.levels.end(), v) -
                                    f.levels.begin());
}

// One row's effect: of factor `a`'s level `j` against its first, or with `b`, the change of that
// effect from b's first level to its level `l`.
struct term {
    std::size_t a = 0, j = 0;
    bool interaction = false;
    std::size_t b = 0, l = 0;
    contrast weights;
};

// The weights of a sum and difference of cell means: sign(c) names the cell of configuration c,
// 0 for none, a code above 0 for a cell whose mean is added and below 0 for one whose mean is
// taken away; each configuration of a cell weighs 1 / the cell's size. The configurations in
// their order.
template <typename Sign>
contrast contrast_of(const std::vector<configuration>& configs, Sign sign) {
    // A cell's size: the configurations of its code.
    std::vector<int> signs;
    for (const auto& c : configs) signs.push_back(sign(c));
    contrast out;
    for (std::size_t k = 0; k < configs.size(); ++k) {
        if (signs[k] == 0) continue;
        const auto size = std::count(signs.begin(), signs.end(), signs[k]);
        out.terms.emplace_back(k, signs[k] > 0 ? 1.0 / static_cast<double>(size)
                                               : -1.0 / static_cast<double>(size));
    }
    return out;
}

std::vector<term> terms_of(const std::vector<configuration>& configs,
                           const std::vector<factor>& factors) {
    std::vector<term> terms;
    for (std::size_t a = 0; a < factors.size(); ++a)
        for (std::size_t j = 1; j < factors[a].levels.size(); ++j) {
            terms.push_back(
                {.a = a, .j = j, .weights = contrast_of(configs, [&](const configuration& c) {
                                     const std::size_t at = level_of(factors[a], c);
                                     return at == j ? 1 : at == 0 ? -1 : 0;
                                 })});
        }
    // An interaction's four cells, each with a code of its own (contrast_of counts a cell's
    // size by its code): (j, l) and (0, 0) added, 1 and 2; (0, l) and (j, 0) taken away, -1
    // and -2.
    for (std::size_t a = 0; a < factors.size(); ++a)
        for (std::size_t b = a + 1; b < factors.size(); ++b)
            for (std::size_t j = 1; j < factors[a].levels.size(); ++j)
                for (std::size_t l = 1; l < factors[b].levels.size(); ++l) {
                    terms.push_back({.a = a,
                                     .j = j,
                                     .interaction = true,
                                     .b = b,
                                     .l = l,
                                     .weights = contrast_of(configs, [&](const configuration& c) {
                                         const std::size_t at_a = level_of(factors[a], c);
                                         const std::size_t at_b = level_of(factors[b], c);
                                         if (at_a == j && at_b == l) return 1;
                                         if (at_a == 0 && at_b == 0) return 2;
                                         if (at_a == 0 && at_b == l) return -1;
                                         if (at_a == j && at_b == 0) return -2;
                                         return 0;
                                     })});
                }
    return terms;
}

std::string effects_header() {
    std::string out;
    for (const char* column :
         {"term", "factor", "level", "base_level", "by_factor", "by_level", "by_base_level",
          "figure", "replications", "effect", "ci95_low", "ci95_high", "p_value", "caution"})
        csv_field(out, column);
    return out + "\r\n";
}

} // namespace

std::vector<factor> factors_of(const std::vector<configuration>& configs) {
    std::vector<factor> factors;
    const auto columns = config_columns();
    for (std::size_t k = 0; k < columns.size(); ++k) {
        factor f;
        f.column = k;
        for (const auto& c : configs) f.levels.push_back(columns[k].get(c));
        std::sort(f.levels.begin(), f.levels.end());
        f.levels.erase(std::unique(f.levels.begin(), f.levels.end()), f.levels.end());
        if (f.levels.size() >= 2) factors.push_back(std::move(f));
    }
    return factors;
}

std::string why_not_factorial(const std::vector<configuration>& configs) {
    const std::vector<factor> factors = factors_of(configs);
    std::vector<configuration> distinct = configs;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::size_t combinations = 1;
    bool counted_all = true;
    std::string levels;
    for (std::size_t k = 0; k < factors.size(); ++k) {
        combinations *= factors[k].levels.size();
        levels += k == 0 ? "" : k + 1 == factors.size() ? " and " : ", ";
        levels += config_columns()[factors[k].column].name;
        for (std::size_t i = 0; i < factors[k].levels.size(); ++i) {
            levels += i == 0 ? " (" : ", ";
            levels += level_text(factors[k], factors[k].levels[i]);
        }
        levels += ")";
        if (combinations > distinct.size() && k + 1 < factors.size()) {
            counted_all = false; // no need to count further
            break;
        }
    }
    if (combinations == distinct.size()) return "";
    return "the " + std::to_string(distinct.size()) +
           " configurations are not every combination of the levels of " + levels +
           ", which make " + std::to_string(combinations) + (counted_all ? "" : " or more");
}

std::string effects_csv(const std::vector<configuration>& configs,
                        const replications_source& source) {
    std::string out = effects_header();
    if (!why_not_factorial(configs).empty()) return out;
    const std::vector<factor> factors = factors_of(configs);
    const std::vector<term> terms = terms_of(configs, factors);
    if (terms.empty()) return out;
    const auto figures = run_figures();
    // Each figure all the configurations have, every term's contrast at once.
    std::vector<std::size_t> common;
    std::vector<std::vector<contrast_estimate>> estimates(figures.size());
    std::vector<contrast> contrasts;
    for (const auto& t : terms) contrasts.push_back(t.weights);
    for (std::size_t f = 0; f < figures.size(); ++f) {
        if (!std::all_of(configs.begin(), configs.end(), figures[f].applies)) continue;
        common.push_back(f);
        estimates[f] = estimate_contrasts(contrasts, f, source);
    }
    for (std::size_t k = 0; k < terms.size(); ++k) {
        const term& t = terms[k];
        const factor& a = factors[t.a];
        for (std::size_t f : common) {
            const run_figure& figure = figures[f];
            const contrast_estimate& e = estimates[f][k];
            std::string line;
            csv_field(line, t.interaction ? "interaction" : "main");
            csv_field(line, config_columns()[a.column].name);
            csv_field(line, level_text(a, a.levels[t.j]));
            csv_field(line, level_text(a, a.levels[0]));
            if (t.interaction) {
                const factor& b = factors[t.b];
                csv_field(line, config_columns()[b.column].name);
                csv_field(line, level_text(b, b.levels[t.l]));
                csv_field(line, level_text(b, b.levels[0]));
            } else {
                for (int i = 0; i < 3; ++i) csv_field(line, "");
            }
            csv_field(line, figure.name);
            csv_field(line, std::to_string(e.replications));
            auto number = [&](bool known, double value) {
                csv_field(line, known ? fixed(value, figure.decimals) : std::string());
            };
            number(e.replications > 0, e.estimate);
            const auto interval = e.has_interval() ? e.interval(0.05) : std::pair<double, double>{};
            number(e.has_interval(), interval.first);
            number(e.has_interval(), interval.second);
            const bool tested = e.has_interval() && !e.constant;
            csv_field(line, tested ? probability_text(e.p_value()) : std::string());
            csv_field(line, e.caution());
            out += line + "\r\n";
        }
    }
    return out;
}

std::string effects_csv(const std::vector<run_row>& runs) {
    std::vector<configuration> configs;
    const replications_source source = replications_of(runs, configs);
    return effects_csv(configs, source);
}

} // namespace experiments
