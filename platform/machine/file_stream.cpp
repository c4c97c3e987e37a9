#include "platform/machine/file_stream.h"

#include "platform/machine/host.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// What a path that is not a regular file is, for the message.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not an ordinary file";
}

} // namespace

// Every open goes through here: without blocking (a FIFO would wait for a writer for ever),
// and only a regular file is kept. Anything else fails the open with the reason in error_.
bool file_stream::open_regular(const char* name, int flags, const char* mode) {
    close();
    path_ = name;
    int fd = ::open(name, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat st {};
    std::string not_regular;
    if (fd < 0) {
        int open_errno = errno;
        // O_NOFOLLOW refuses a link with ELOOP; a directory opened for writing gives EISDIR.
        if ((open_errno == ELOOP || open_errno == EISDIR) && ::lstat(name, &st) == 0 &&
            !S_ISREG(st.st_mode)) {
            not_regular = kind_of(st.st_mode);
        } else {
            error_ = std::strerror(open_errno);
            failed_ = true;
            return false;
        }
    } else if (::fstat(fd, &st) != 0) {
        error_ = std::strerror(errno);
        ::close(fd);
        failed_ = true;
        return false;
    } else if (!S_ISREG(st.st_mode)) {
        not_regular = kind_of(st.st_mode);
        ::close(fd);
    }
    if (!not_regular.empty()) {
        error_ = "not a regular file but " + not_regular;
        failed_ = true;
        return false;
    }
    // A regular file never blocks; clear the flag so that it reads and writes as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, mode);
    if (f == nullptr) {
        error_ = std::strerror(errno);
        ::close(fd);
        failed_ = true;
        return false;
    }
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
    bool bare = std::strchr(name, '/') == nullptr;
    places_ = bare ? "the current directory and the data directory " + platform::data_dir() : name;
    // The program's own files may be links (an installed tree often links them).
    if (open_regular(name, O_RDONLY, "rb")) return true;
    std::string error = error_;
    if (bare) {
        std::string in_data = platform::data_dir() + "/" + name;
        if (open_regular(in_data.c_str(), O_RDONLY, "rb")) return true;
        // The reason worth telling is the one of a file that is there but unusable.
        if (error == std::strerror(ENOENT)) error = error_;
    }
    path_ = name;
    error_ = error;
    return false;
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

bool file_stream::lock() {
    if (failed_ || file_ == nullptr) return false;
    if (::flock(::fileno(file_), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) return true; // no locks on this file system: unlocked, as before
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
