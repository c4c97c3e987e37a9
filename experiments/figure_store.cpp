// The scratch file of an experiment's per-run figures.
#include "experiments/figure_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace experiments {

namespace {

// Records written and read a few thousand at a time.
constexpr std::size_t chunk_records = 4096;

} // namespace

figure_store::figure_store(std::string path)
    : path_(std::move(path)),
      record_size_(sizeof(std::uint32_t) + run_figures().size() * sizeof(double)) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0) fail(errno);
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
    if (configs_.empty() || !(configs_.back() == run.config)) {
        configs_.push_back(run.config);
        groups_.push_back({records_, 0});
    }
    pending_.resize(pending_.size() + record_size_);
    char* record = pending_.data() + pending_.size() - record_size_;
    std::memcpy(record, &run.replication, sizeof run.replication);
    std::size_t at = sizeof run.replication;
    for (const run_figure& f : run_figures()) {
        double value = f.value(run);
        std::memcpy(record + at, &value, sizeof value);
        at += sizeof value;
    }
    ++groups_.back().count;
    ++records_;
    if (pending_.size() >= chunk_records * record_size_) flush();
}

void figure_store::flush() {
    const char* p = pending_.data();
    std::size_t n = pending_.size();
    while (n > 0) {
        ssize_t w = ::write(fd_, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) fail(w < 0 ? errno : ENOSPC);
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    pending_.clear();
}

figure_column figure_store::column(std::size_t config, std::size_t figure) {
    flush();
    const group& g = groups_[config];
    figure_column c;
    c.replications.reserve(g.count);
    c.values.reserve(g.count);
    std::vector<char> chunk;
    for (std::size_t done = 0; done < g.count;) {
        const std::size_t n = std::min(chunk_records, g.count - done);
        chunk.resize(n * record_size_);
        const auto offset = static_cast<off_t>((g.first + done) * record_size_);
        std::size_t got = 0;
        while (got < chunk.size()) {
            ssize_t r = ::pread(fd_, chunk.data() + got, chunk.size() - got,
                                offset + static_cast<off_t>(got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0)
                throw std::runtime_error("cannot read " + path_ + ": " +
                                         (r < 0 ? std::strerror(errno) : "cut short"));
            got += static_cast<std::size_t>(r);
        }
        for (std::size_t k = 0; k < n; ++k) {
            const char* record = chunk.data() + k * record_size_;
            std::uint32_t replication;
            double value;
            std::memcpy(&replication, record, sizeof replication);
            std::memcpy(&value, record + sizeof replication + figure * sizeof value, sizeof value);
            c.replications.push_back(replication);
            c.values.push_back(value);
        }
        done += n;
    }
    return c;
}

} // namespace experiments
