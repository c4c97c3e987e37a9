#include "platform/machine/host_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

host_file::host_file(host_file&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

host_file& host_file::operator=(host_file&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

host_file::~host_file() {
    close();
}

bool host_file::close() {
    if (fd_ < 0) return true;
    return ::close(std::exchange(fd_, -1)) == 0;
}

int host_file::release() {
    return std::exchange(fd_, -1);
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

void set_not_regular(file_problem& problem, mode_t mode) {
    problem.fault = file_fault::not_regular;
    problem.what = kind_of(mode);
    problem.reason = "not a regular file but " + problem.what;
    problem.error = 0;
}

void set_system(file_problem& problem, int error, bool writing) {
    problem.fault = error == ENOENT   ? file_fault::missing
                    : error == EEXIST ? file_fault::exists
                                      : (writing ? file_fault::unwritable : file_fault::unreadable);
    problem.reason = std::strerror(error);
    problem.error = error;
}

} // namespace

host_file open_regular(const std::string& path, int flags, file_problem& problem, unsigned mode) {
    problem = {};
    host_file file;
    const bool writing = (flags & (O_WRONLY | O_RDWR)) != 0;
    const int fd =
        ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(mode));
    if (fd < 0) {
        const int open_errno = errno;
        // What the name is tells more than the open's reason: a link refused by O_NOFOLLOW
        // (ELOOP), a directory opened for writing (EISDIR), a socket or a FIFO with nobody at
        // its other end (ENXIO).
        struct stat st {};
        const bool looked = (flags & O_NOFOLLOW) != 0 ? ::lstat(path.c_str(), &st) == 0
                                                      : ::stat(path.c_str(), &st) == 0;
        if (open_errno != ENOENT && open_errno != EEXIST && looked && !S_ISREG(st.st_mode))
            set_not_regular(problem, st.st_mode);
        else
            set_system(problem, open_errno, writing);
        return file;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        set_system(problem, errno, writing);
        ::close(fd);
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        set_not_regular(problem, st.st_mode);
        ::close(fd);
        return file;
    }
    // A regular file never blocks; the flag goes, so that it reads and writes as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.fd_ = fd;
    file.size_ = st.st_size > 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
    return file;
}

host_file open_for_reading(const std::string& path, std::uintmax_t limit, file_problem& problem,
                           links how) {
    host_file file =
        open_regular(path, O_RDONLY | (how == links::refused ? O_NOFOLLOW : 0), problem);
    if (file.is_open() && file.size() > limit) {
        problem.fault = file_fault::too_big;
        problem.size = file.size();
        problem.reason = std::to_string(file.size()) + " bytes, more than " + std::to_string(limit);
        file.close();
    }
    return file;
}

std::optional<std::string> read_regular_file(const std::string& path, std::uintmax_t limit,
                                             file_problem& problem, links how) {
    host_file file = open_for_reading(path, limit, problem, how);
    if (!file.is_open()) return std::nullopt;
    std::string content(static_cast<std::size_t>(file.size()), '\0');
    const long long got = read_all(file.fd(), content.data(), content.size());
    if (got < 0) {
        set_system(problem, errno, false);
        return std::nullopt;
    }
    content.resize(static_cast<std::size_t>(got));
    return content;
}

host_file create_for_writing(const std::string& path, creation how, file_problem& problem,
                             unsigned mode) {
    // O_NOFOLLOW: a link planted under the name would have the program write elsewhere. With
    // O_EXCL a name that is there, a dangling link included, fails as taken.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | (how == creation::new_name ? O_EXCL : 0);
    host_file file = open_regular(path, flags, problem, mode);
    // Emptied only once it is known to be a regular file of its own.
    if (file.is_open() && how == creation::replace && file.size() > 0 &&
        ::ftruncate(file.fd(), 0) != 0) {
        set_system(problem, errno, true);
        file.close();
    }
    return file;
}

bool write_all(int fd, const void* data, std::size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        if (w == 0) {
            errno = ENOSPC;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

long long read_all(int fd, void* data, std::size_t n, long long offset) {
    auto* p = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = offset < 0
                              ? ::read(fd, p + got, n - got)
                              : ::pread(fd, p + got, n - got,
                                        static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<long long>(got);
}

namespace {

// The length of the UTF-8 character at the start of TEXT, or 0 when its bytes are none (an
// overlong form, a surrogate, beyond U+10FFFF, cut short) or it is a C1 control character.
std::size_t utf8_character(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    if (lead == 0xC2 && byte(1) < 0xA0) return 0; // U+0080 to U+009F
    return length;
}

} // namespace

std::string quoted_for_message(std::string_view value, char quote) {
    constexpr std::size_t most = 40;
    std::string out(1, quote);
    std::size_t at = 0;
    for (std::size_t characters = 0; at < value.size() && characters < most; ++characters) {
        const auto c = static_cast<unsigned char>(value[at]);
        if (c >= ' ' && c < 0x7F && c != static_cast<unsigned char>(quote) && c != '\\') {
            out += static_cast<char>(c);
            ++at;
        } else if (std::size_t n = c >= 0x80 ? utf8_character(value.substr(at)) : 0; n > 0) {
            out.append(value.substr(at, n));
            at += n;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
            ++at;
        }
    }
    out += quote;
    if (at < value.size()) out += "...";
    return out;
}

} // namespace platform
