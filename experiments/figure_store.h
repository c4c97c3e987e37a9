// The figures of every run of an experiment, kept on the disk while its files are written, for
// the summary and the paired comparisons at the end: kept in memory they would grow with the runs.
#pragma once

#include "experiments/experiments.h"
#include "experiments/run_figures.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace experiments {

// A scratch file of one record a run: its replication's index and the value of each of
// run_figures(), as the machine has them (it is read back by the program that wrote it, only).
class figure_store {
  public:
    // A new file at `path`, made exclusively, and removed when the store goes. Throws
    // std::runtime_error naming the file when it cannot be made.
    explicit figure_store(std::string path);
    ~figure_store();
    figure_store(const figure_store&) = delete;
    figure_store& operator=(const figure_store&) = delete;

    // A run's figures. The runs come by configuration, the configurations in the outputs' order
    // and each one's replications by index. Throws std::runtime_error naming the file when it
    // cannot be written.
    void add(const run_row& run);
    // The same from the run's figures, values[f] that of run_figures()[f].
    void add(const configuration& config, std::uint32_t replication,
             const std::vector<double>& values);

    // The configurations added, in their order, and how many runs each has.
    const std::vector<configuration>& configurations() const { return configs_; }
    std::size_t runs_of(std::size_t config) const { return groups_[config].count; }

    // One figure (its place in run_figures()) over one configuration's runs, read back in the
    // order they came.
    std::vector<double> values(std::size_t config, std::size_t figure);
    // One figure of two configurations' runs of the same index, read back a few at a time:
    // visit(a's value, b's value) for each index both have, in the order of the indices.
    void pairs(std::size_t a, std::size_t b, std::size_t figure,
               const std::function<void(double, double)>& visit);
    // One figure of every configuration's runs of the same index, for each index that all of
    // them have: visit(values) with values[k] the k-th configuration's, in the order of the
    // indices.
    void across(std::size_t figure, const std::function<void(std::span<const double>)>& visit);

  private:
    struct group {
        std::size_t first = 0, count = 0; // records
    };
    class cursor;
    // Records [first, first + n) into `to`.
    void read(std::size_t first, std::size_t n, std::vector<char>& to);
    void flush();
    [[noreturn]] void fail(int error) const;

    std::string path_;
    int fd_ = -1;
    std::size_t record_size_;
    std::size_t records_ = 0;
    std::vector<configuration> configs_;
    std::vector<group> groups_;
    std::vector<char> pending_; // records not yet written
};

} // namespace experiments
