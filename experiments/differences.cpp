// Paired comparisons of configurations against a baseline, and differences.csv.
#include "experiments/differences.h"
#include "experiments/run_figures.h"

#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>

namespace experiments {

namespace {

const char* const config_columns[] = {"pumps", "hour", "capacity", "start", "passrate"};

bool whole_number(const std::string& text, int& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

// Sets the part of `c` that column `key` holds from its text; false when the text is not a value
// such a column could hold.
bool set_part(configuration& c, const std::string& key, const std::string& value) {
    if (key == "pumps") return whole_number(value, c.pumps);
    if (key == "hour") return hour_from_name(value, c.hour);
    if (key == "capacity") return whole_number(value, c.capacity);
    if (key == "start") return clock_from_text(value, c.clock_seconds);
    return whole_number(value, c.passrate);
}

// A configuration as --baseline is written.
std::string config_text(const configuration& c) {
    return "pumps=" + std::to_string(c.pumps) + ",hour=" + hour_name(c.hour) +
           ",capacity=" + std::to_string(c.capacity) + ",start=" + clock_text(c.clock_seconds) +
           ",passrate=" + std::to_string(c.passrate);
}

double mean_of(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

double variance_of(const std::vector<double>& values, double mean) {
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    return squares / static_cast<double>(values.size() - 1);
}

} // namespace

configuration baseline_from_text(const std::string& text,
                                 const std::vector<configuration>& configs) {
    if (configs.empty())
        throw std::invalid_argument("--baseline: the experiment has no configuration");
    configuration chosen = configs.front();
    std::vector<std::string> given;
    std::size_t from = 0;
    while (!text.empty()) {
        std::size_t comma = text.find(',', from);
        std::string part = text.substr(from, comma - from);
        std::size_t equals = part.find('=');
        std::string key = part.substr(0, equals);
        bool known = false;
        for (const char* column : config_columns) known = known || key == column;
        if (equals == std::string::npos || !known)
            throw std::invalid_argument("--baseline wants KEY=VALUE,... with the keys pumps, hour, "
                                        "capacity, start and passrate, not \"" +
                                        part.substr(0, 40) + "\"");
        for (const auto& g : given)
            if (g == key) throw std::invalid_argument("--baseline: " + key + " given twice");
        given.push_back(key);
        if (!set_part(chosen, key, part.substr(equals + 1)))
            throw std::invalid_argument("--baseline: \"" + part.substr(0, 40) +
                                        "\" is not a value of " + key);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    for (const auto& c : configs)
        if (c == chosen) return c;
    throw std::invalid_argument("--baseline: " + config_text(chosen) +
                                " is not a configuration of the experiment");
}

bool welch_interval(const std::vector<double>& a, const std::vector<double>& b, double& low,
                    double& high) {
    if (a.size() < 2 || b.size() < 2) return false;
    double na = static_cast<double>(a.size()), nb = static_cast<double>(b.size());
    double ma = mean_of(a), mb = mean_of(b);
    double qa = variance_of(a, ma) / na, qb = variance_of(b, mb) / nb;
    double se = std::sqrt(qa + qb);
    low = high = ma - mb;
    if (se == 0) return true; // both constant: no spread, no width
    double dof = (qa + qb) * (qa + qb) / (qa * qa / (na - 1) + qb * qb / (nb - 1));
    boost::math::students_t t_dist(dof);
    double half = boost::math::quantile(boost::math::complement(t_dist, 0.025)) * se;
    low -= half;
    high += half;
    return true;
}

paired_difference compare_paired(const std::vector<double>& values,
                                 const std::vector<double>& baseline) {
    paired_difference d;
    d.pairs = static_cast<int>(values.size());
    d.mean = mean_of(values);
    d.baseline_mean = mean_of(baseline);
    std::vector<double> differences;
    for (std::size_t k = 0; k < values.size(); ++k) differences.push_back(values[k] - baseline[k]);
    d.difference = mean_of(differences);
    d.has_interval = confidence_interval(differences, d.paired_low, d.paired_high) &&
                     welch_interval(values, baseline, d.unpaired_low, d.unpaired_high);
    return d;
}

std::string differences_csv(const std::vector<configuration>& configs,
                            const configuration& baseline, const column_source& column) {
    std::string out;
    for (const char* c : config_columns) csv_field(out, c);
    for (const char* c : config_columns) csv_field(out, std::string("baseline_") + c);
    for (const char* c :
         {"figure", "pairs", "mean", "baseline_mean", "difference", "paired_ci95_low",
          "paired_ci95_high", "unpaired_ci95_low", "unpaired_ci95_high"})
        csv_field(out, c);
    out += "\r\n";

    const auto base = static_cast<std::size_t>(std::find(configs.begin(), configs.end(), baseline) -
                                               configs.begin());
    const auto figures = run_figures();
    for (std::size_t k = 0; k < configs.size(); ++k) {
        const configuration& config = configs[k];
        if (k == base) continue;
        for (std::size_t f = 0; f < figures.size(); ++f) {
            if (!figures[f].applies(config) || !figures[f].applies(baseline)) continue;
            // The replications both have, by index; one the baseline lacks has no pair.
            std::vector<double> values, baseline_values;
            {
                const figure_column mine = column(k, f);
                const figure_column theirs =
                    base < configs.size() ? column(base, f) : figure_column{};
                std::size_t j = 0;
                for (std::size_t i = 0; i < mine.replications.size(); ++i) {
                    while (j < theirs.replications.size() &&
                           theirs.replications[j] < mine.replications[i])
                        ++j;
                    if (j == theirs.replications.size()) break;
                    if (theirs.replications[j] != mine.replications[i]) continue;
                    values.push_back(mine.values[i]);
                    baseline_values.push_back(theirs.values[j]);
                }
            }
            paired_difference d = compare_paired(values, baseline_values);
            std::string line;
            config_fields(line, config);
            config_fields(line, baseline);
            csv_field(line, figures[f].name);
            csv_field(line, std::to_string(d.pairs));
            auto number = [&](bool known, double value) {
                csv_field(line, known ? fixed(value, figures[f].decimals) : std::string());
            };
            number(d.pairs > 0, d.mean);
            number(d.pairs > 0, d.baseline_mean);
            number(d.pairs > 0, d.difference);
            number(d.has_interval, d.paired_low);
            number(d.has_interval, d.paired_high);
            number(d.has_interval, d.unpaired_low);
            number(d.has_interval, d.unpaired_high);
            out += line + "\r\n";
        }
    }
    return out;
}

std::string differences_csv(const std::vector<run_row>& runs, const configuration& baseline) {
    // Each configuration's replications by index, the configurations in the outputs' order.
    std::map<configuration, std::map<std::uint32_t, const run_row*>> by_config;
    for (const auto& run : runs) by_config[run.config][run.replication] = &run;
    by_config[baseline];
    std::vector<configuration> configs;
    std::vector<const std::map<std::uint32_t, const run_row*>*> replications;
    for (const auto& [config, of_config] : by_config) {
        configs.push_back(config);
        replications.push_back(&of_config);
    }
    return differences_csv(configs, baseline, [&](std::size_t config, std::size_t figure) {
        figure_column c;
        for (const auto& [index, run] : *replications[config]) {
            c.replications.push_back(index);
            c.values.push_back(run_figures()[figure].value(*run));
        }
        return c;
    });
}

} // namespace experiments
