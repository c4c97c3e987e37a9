#include "platform/machine/file_stream.h"

#include "platform/machine/data_file.h"
#include "platform/machine/host.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

file_stream::~file_stream() {
    close();
}

void file_stream::set_failed() {
    if (!failed_) {
        error_ = (file_ != nullptr && std::ferror(file_)) ? std::strerror(errno)
                                                          : "unexpected end of file";
    }
    failed_ = true;
}

// Every open goes through host_file: without blocking (a FIFO would wait for a writer for
// ever), and only a regular file is kept. Anything else fails the open with the reason in error_.
bool file_stream::open_regular(const char* name, int flags, const char* mode) {
    close();
    path_ = name;
    platform::file_problem problem;
    return adopt(platform::open_regular(name, flags, problem), problem, mode);
}

bool file_stream::adopt(platform::host_file file, const platform::file_problem& problem,
                        const char* mode) {
    std::FILE* f = file.is_open() ? ::fdopen(file.fd(), mode) : nullptr;
    if (f == nullptr) {
        error_ = file.is_open() ? std::strerror(errno) : problem.reason;
        failed_ = true;
        return false;
    }
    file.release();
    file_ = f;
    failed_ = false;
    error_.clear();
    return true;
}

bool file_stream::open_update(const char* name) {
    // A write past the process's file size limit (ulimit -f) fails as a full disk does, rather
    // than ending the program with SIGXFSZ: the program goes on without the rest of its file.
    std::signal(SIGXFSZ, SIG_IGN);
    // fopen has no mode for "read and write, create if missing, keep the content". A link is
    // never followed: a link planted under the name would have the run write elsewhere.
    return open_regular(name, O_RDWR | O_CREAT | O_NOFOLLOW, "r+b");
}

bool file_stream::open_read(const char* name) {
    return open_regular(name, O_RDONLY | O_NOFOLLOW, "rb");
}

bool file_stream::open_same(const file_stream& other) {
    close();
    path_ = other.path_;
    if (other.file_ == nullptr) {
        error_ = std::strerror(EBADF);
        failed_ = true;
        return false;
    }
    int fd = ::fcntl(::fileno(other.file_), F_DUPFD_CLOEXEC, 0);
    std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (f == nullptr) {
        error_ = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        failed_ = true;
        return false;
    }
    file_ = f;
    failed_ = false;
    error_.clear();
    return true;
}

bool file_stream::open_data(const char* name) {
    close();
    platform::file_problem problem;
    platform::host_file file = platform::open_data_file(name, problem, places_, path_);
    return adopt(std::move(file), problem, "rb");
}

void file_stream::close() {
    if (file_ != nullptr) {
        if (std::fclose(file_) != 0 && !failed_) {
            error_ = std::strerror(errno);
            failed_ = true;
        }
        file_ = nullptr;
    }
}

std::uintmax_t file_stream::size() const {
    struct stat st {};
    if (file_ == nullptr || ::fstat(::fileno(file_), &st) != 0 || st.st_size < 0) return 0;
    return static_cast<std::uintmax_t>(st.st_size);
}

bool file_stream::seek(long offset) {
    if (failed_ || file_ == nullptr) return false;
    if (std::fseek(file_, offset, SEEK_SET) != 0) {
        set_failed();
        return false;
    }
    return true;
}

bool file_stream::read(void* buffer, std::size_t n) {
    if (failed_ || file_ == nullptr) return false;
    if (std::fread(buffer, 1, n, file_) != n) {
        set_failed();
        return false;
    }
    return true;
}

bool file_stream::write(const void* buffer, std::size_t n) {
    if (failed_ || file_ == nullptr) return false;
    if (std::fwrite(buffer, 1, n, file_) != n) {
        set_failed();
        return false;
    }
    return true;
}

namespace {
std::uint64_t flush_count = 0;
} // namespace

bool file_stream::flush() {
    if (failed_ || file_ == nullptr) return false;
    if (std::fflush(file_) != 0) {
        set_failed();
        return false;
    }
    ++flush_count;
    return true;
}

std::uint64_t file_stream::flushes_done() {
    return flush_count;
}

namespace {
std::uint64_t sync_count = 0;
} // namespace

bool file_stream::sync() {
    if (!flush()) return false;
    if (!platform::current_host().sync_files()) return true;
    if (::fdatasync(::fileno(file_)) != 0) {
        error_ = std::strerror(errno);
        failed_ = true;
        return false;
    }
    ++sync_count;
    return true;
}

std::uint64_t file_stream::syncs_done() {
    return sync_count;
}

bool file_stream::truncate(long size) {
    if (!flush()) return false;
    // A file of that size already is left as it is: on a journalling file system even a cut
    // to the same size costs a journal entry, and most runs end with nothing to cut.
    struct stat st {};
    if (::fstat(::fileno(file_), &st) == 0 && st.st_size == static_cast<off_t>(size)) return true;
    if (::ftruncate(::fileno(file_), static_cast<off_t>(size)) != 0) {
        error_ = std::strerror(errno);
        failed_ = true;
        return false;
    }
    return true;
}

namespace {
file_stream::lock_call lock_with = ::flock;
} // namespace

file_stream::lock_call file_stream::set_lock_call(lock_call call) {
    return std::exchange(lock_with, call != nullptr ? call : ::flock);
}

bool file_stream::lock() {
    unlocked_.clear();
    if (failed_ || file_ == nullptr) return false;
    if (lock_with(::fileno(file_), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) {
        // No locks on this file system: unlocked, as before, and the caller is told why.
        unlocked_ = std::strerror(errno);
        return true;
    }
    close();
    error_ = "in use";
    failed_ = true;
    return false;
}

bool file_stream::named(const char* name) const {
    struct stat ours {};
    struct stat now {};
    if (file_ == nullptr || ::fstat(::fileno(file_), &ours) != 0) return false;
    return ::lstat(name, &now) == 0 && now.st_dev == ours.st_dev && now.st_ino == ours.st_ino;
}
