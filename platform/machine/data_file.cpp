#include "platform/machine/data_file.h"

#include "platform/machine/file_stream.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace platform {

std::optional<std::string> read_data_file(const std::string& path, std::uintmax_t limit,
                                          const char* kind, std::string& error) {
    file_stream file;
    if (!file.open_data(path.c_str())) {
        error = file.error();
        return std::nullopt;
    }
    // The stream does not tell its size: the name does, as it follows the same links. Should
    // the name have been replaced since the open, the read below fails short or reads a part.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    const auto size = static_cast<std::uintmax_t>(st.st_size);
    if (size > limit) {
        error = std::to_string(size) + " bytes, larger than any " + kind + " (at most " +
                std::to_string(limit) + ")";
        return std::nullopt;
    }
    std::string content(static_cast<std::size_t>(size), '\0');
    if (!file.read(content.data(), content.size())) {
        error = file.error();
        return std::nullopt;
    }
    return content;
}

bool is_missing(const std::string& error) {
    return error == std::strerror(ENOENT);
}

} // namespace platform
