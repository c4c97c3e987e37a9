#include "platform/machine/file_stream.h"

#include "platform/machine/host.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

file_stream::~file_stream() {
    close();
}

bool file_stream::opened(std::FILE* f, const std::string& path) {
    path_ = path;
    if (f == nullptr) {
        error_ = std::strerror(errno);
        failed_ = true;
        return false;
    }
    file_ = f;
    failed_ = false;
    error_.clear();
    return true;
}

void file_stream::set_failed() {
    if (!failed_) {
        error_ = (file_ != nullptr && std::ferror(file_)) ? std::strerror(errno)
                                                          : "unexpected end of file";
    }
    failed_ = true;
}

bool file_stream::open_update(const char* name) {
    close();
    // fopen has no mode for "read and write, create if missing, keep the content".
    int fd = ::open(name, O_RDWR | O_CREAT, 0666);
    if (fd < 0) return opened(nullptr, name);
    std::FILE* f = ::fdopen(fd, "r+b");
    if (f == nullptr) ::close(fd);
    return opened(f, name);
}

bool file_stream::open_read(const char* name) {
    close();
    return opened(std::fopen(name, "rb"), name);
}

bool file_stream::open_data(const char* name) {
    close();
    if (std::FILE* f = std::fopen(name, "rb")) return opened(f, name);
    int first_errno = errno;
    if (std::strchr(name, '/') == nullptr) {
        std::string in_data = platform::data_dir() + "/" + name;
        if (std::FILE* f = std::fopen(in_data.c_str(), "rb")) return opened(f, in_data);
    }
    errno = first_errno;
    return opened(nullptr, name);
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

bool file_stream::flush() {
    if (failed_ || file_ == nullptr) return false;
    if (std::fflush(file_) != 0) {
        set_failed();
        return false;
    }
    return true;
}
