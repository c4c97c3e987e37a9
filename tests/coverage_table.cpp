// The coverage table of the summary's intervals (docs/coverage.csv), its reference values
// (docs/coverage_reference.csv) and the lookup of the cases that cover poorly
// (experiments/coverage_lookup.inc), from the runs.csv of batches run by `fuelsim batch`:
//
//   coverage_table reference OUT.csv DIR...          each figure's value over the runs
//   coverage_table lookup REFERENCE.csv OUT.inc DIR... 300 batches of each n: the poor cases,
//                                                      and their table on standard output
//   coverage_table table REFERENCE.csv OUT.csv DIR...  200 batches of each n: the table, and its
//                                                      headline on standard output
//
// tools/coverage_table.sh runs the batches and these in turn (docs/experiments.md).
#include "tests/support/coverage_study.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

using namespace coverage_study;

constexpr int lookup_batches = 300, table_batches = 200;

void write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    if (!in) throw std::runtime_error("cannot read " + path);
    return s.str();
}

table measure(const std::string& reference, const std::vector<std::string>& dirs, int batches,
              bool base) {
    const auto truth = read_reference(read(reference));
    const pool runs = read_pool(dirs);
    table t;
    for (const auto& [k, r] : runs) {
        auto found = truth.find(k);
        if (found == truth.end()) throw std::runtime_error("no reference for a configuration");
        for (int n : measured_runs)
            for (interval_method m : {interval_method::t, interval_method::bootstrap})
                evaluate(k, r, found->second, n, batches, m, base, t);
        std::fprintf(stderr, "coverage_table: %d pumps, %s, %d L measured\n", k.pumps,
                     hour_name(hour_of_order(k.hour)), k.capacity);
    }
    return t;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 3 && args[0] == "reference") {
            const pool runs = read_pool({args.begin() + 2, args.end()});
            std::string out = reference_header();
            for (const auto& [k, r] : runs) out += reference_rows(k, reference_values(r));
            write(args[1], out);
            return 0;
        }
        if (args.size() >= 4 && args[0] == "lookup") {
            const table t = measure(args[1], {args.begin() + 3, args.end()}, lookup_batches, true);
            write(args[2], lookup_lines(t));
            std::cout << table_header() << table_rows(t);
            return 0;
        }
        if (args.size() >= 4 && args[0] == "table") {
            const table t = measure(args[1], {args.begin() + 3, args.end()}, table_batches, false);
            write(args[2], table_header() + table_rows(t));
            std::cout << headline(t);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "coverage_table: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: coverage_table reference OUT.csv DIR... | lookup REFERENCE.csv "
                         "OUT.inc DIR... | table REFERENCE.csv OUT.csv DIR...\n");
    return 2;
}
