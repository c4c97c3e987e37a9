// The scratch file of an experiment's per-run figures.
#include "experiments/figure_store.h"

#include "experiments/pooled.h"
#include "platform/machine/host_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace experiments {

namespace {

// Records written and read a few hundred at a time: at a few hundred bytes a record, the buffers
// stay small.
constexpr std::size_t chunk_records = 256;

} // namespace

figure_store::figure_store(std::string path)
    : path_(std::move(path)),
      record_size_(sizeof(std::uint32_t) + stored_figures() * sizeof(double)) {
    platform::file_problem problem;
    // O_EXCL turns a file already at the path into an error. The throw below then leaves the
    // constructor, so the destructor does not run and that older file is not unlinked.
    fd_ = platform::open_regular(path_, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, problem, 0600)
              .release();
    if (fd_ < 0) throw std::runtime_error("cannot write " + path_ + ": " + problem.reason);
    pending_.reserve(chunk_records * record_size_);
}

figure_store::~figure_store() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(path_.c_str());
}

void figure_store::fail(int error) const {
    throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(error));
}

void figure_store::add(const run_row& run) {
    // A run that already carries its figures is added with them; otherwise they are worked out
    // here. Both ways end in the overload below, which alone builds the record.
    if (!run.stored_figures.empty()) return add(run.config, run.replication, run.stored_figures);
    std::vector<double> values(stored_figures());
    stored_values(run, values.data());
    add(run.config, run.replication, values);
}

void figure_store::add(const configuration& config, std::uint32_t replication,
                       const std::vector<double>& values) {
    if (values.size() != stored_figures())
        throw std::logic_error("figure_store: not one value a figure");
    // Only the last configuration is compared, so a group is one unbroken stretch of records. A
    // configuration that came back after another would open a second group, not join its first.
    if (configs_.empty() || !(configs_.back() == config)) {
        configs_.push_back(config);
        groups_.push_back({records_, 0});
    }
    pending_.resize(pending_.size() + record_size_);
    char* record = pending_.data() + pending_.size() - record_size_;
    // Copied as bytes: the doubles start 4 bytes into the record, where a double need not be
    // aligned.
    std::memcpy(record, &replication, sizeof replication);
    std::memcpy(record + sizeof replication, values.data(), values.size() * sizeof(double));
    ++groups_.back().count;
    ++records_;
    if (pending_.size() >= chunk_records * record_size_) flush();
}

// records_ and the groups count a record as soon as it is added, written or not, so each reading
// method flushes before it makes a cursor.
void figure_store::flush() {
    if (!platform::write_all(fd_, pending_.data(), pending_.size())) fail(errno);
    pending_.clear();
}

void figure_store::read(std::size_t first, std::size_t n, std::vector<char>& to) {
    to.resize(n * record_size_);
    const auto offset = static_cast<off_t>(first * record_size_);
    const long long got = platform::read_all(fd_, to.data(), to.size(), offset);
    // Fewer bytes than asked for is an error too, as the records asked for have been counted and
    // flushed.
    if (got < 0 || static_cast<std::size_t>(got) < to.size())
        throw std::runtime_error("cannot read " + path_ + ": " +
                                 (got < 0 ? std::strerror(errno) : "cut short"));
}

// One figure of one configuration's records, a chunk at a time.
class figure_store::cursor {
  public:
    cursor(figure_store& store, std::size_t config, std::size_t figure, std::size_t chunk)
        : store_(store), group_(store.groups_[config]), figure_(figure), chunk_(chunk) {}
    // The next record; false after the last.
    bool next(std::uint32_t& replication, double& value) {
        if (done_ == group_.count) return false;
        // True on the first call as well, both being 0 then. The last chunk is what remains: 600
        // records by 256 are read as 256, 256 and 88.
        if (at_ == in_buffer_) {
            in_buffer_ = std::min(chunk_, group_.count - done_);
            store_.read(group_.first + done_, in_buffer_, buffer_);
            at_ = 0;
        }
        const char* record = buffer_.data() + at_ * store_.record_size_;
        std::memcpy(&replication, record, sizeof replication);
        // Figure 3, for instance, lies 4 + 3 * 8 = 28 bytes into the record.
        std::memcpy(&value, record + sizeof replication + figure_ * sizeof value, sizeof value);
        ++at_;
        ++done_;
        return true;
    }

  private:
    figure_store& store_;
    // Refers into groups_, whose elements move when it grows, so no run may be added while a
    // cursor is in use, not even from a visit callback.
    const group& group_;
    std::size_t figure_, chunk_;
    std::vector<char> buffer_;
    std::size_t in_buffer_ = 0, at_ = 0, done_ = 0;
};

std::vector<double> figure_store::values(std::size_t config, std::size_t figure) {
    flush();
    std::vector<double> values;
    values.reserve(groups_[config].count);
    cursor records(*this, config, figure, chunk_records);
    std::uint32_t replication;
    double value;
    while (records.next(replication, value)) values.push_back(value);
    return values;
}

void figure_store::pairs(std::size_t a, std::size_t b, std::size_t figure,
                         const std::function<void(double, double)>& visit) {
    flush();
    cursor as(*this, a, figure, chunk_records), bs(*this, b, figure, chunk_records);
    std::uint32_t ia, ib;
    double va, vb;
    bool more_a = as.next(ia, va), more_b = bs.next(ib, vb);
    while (more_a && more_b) {
        // A merge of two ascending sequences: the side with the smaller index moves on alone.
        // Indices 0, 1, 3 against 1, 2, 3 give visits at 1 and 3.
        if (ia < ib) {
            more_a = as.next(ia, va);
        } else if (ib < ia) {
            more_b = bs.next(ib, vb);
        } else {
            visit(va, vb);
            more_a = as.next(ia, va);
            more_b = bs.next(ib, vb);
        }
    }
}

void figure_store::across(std::size_t figure,
                          const std::function<void(std::span<const double>)>& visit) {
    flush();
    const std::size_t n = configs_.size();
    // Without a configuration the division by n below would be by zero.
    if (n == 0) return;
    // As many records in memory, whatever the number of configurations, as for a pair.
    const std::size_t chunk = std::max<std::size_t>(16, 2 * chunk_records / n);
    std::vector<cursor> cursors;
    cursors.reserve(n);
    for (std::size_t k = 0; k < n; ++k) cursors.emplace_back(*this, k, figure, chunk);
    std::vector<std::uint32_t> index(n);
    std::vector<double> values(n);
    // A configuration that has run out ends the whole walk, here and below: no later index can be
    // common to all.
    for (std::size_t k = 0; k < n; ++k)
        if (!cursors[k].next(index[k], values[k])) return;
    for (;;) {
        // Every cursor brought up to the furthest index; visited when all are at it.
        const std::uint32_t furthest = *std::max_element(index.begin(), index.end());
        bool all_there = true;
        for (std::size_t k = 0; k < n; ++k) {
            // Indices 3, 5, 4 have 5 as the furthest. If the third cursor skips from 4 to 6, the
            // round ends without a visit and the next one aims at 6.
            while (index[k] < furthest)
                if (!cursors[k].next(index[k], values[k])) return;
            all_there = all_there && index[k] == furthest;
        }
        if (!all_there) continue;
        visit(values);
        for (std::size_t k = 0; k < n; ++k)
            if (!cursors[k].next(index[k], values[k])) return;
    }
}

} // namespace experiments
