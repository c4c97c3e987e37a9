/*
 * Finds a data file by name and reads it whole into a string, refusing one over the caller's
 * limit. read_data_file gets its open file from open_data_file, and hands back failures as text.
 * is_missing later recognises one of those texts.
 */
#include "platform/machine/data_file.h"

#include "platform/machine/host.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace platform {

host_file open_data_file(const std::string& name, file_problem& problem, std::string& places,
                         std::string& opened) {
    // Any slash makes the name a path: "a.png" is tried in both places, "./a.png" only as written.
    const bool bare = name.find('/') == std::string::npos;
    places = bare ? "the current directory and the data directory " + data_dir() : name;
    opened = name;
    host_file file = open_regular(name, O_RDONLY, problem);
    if (file.is_open() || !bare) return file;
    // Kept because the second open reports into the same problem.
    const file_problem here = problem;
    const std::string in_data = data_dir() + "/" + name;
    file = open_regular(in_data, O_RDONLY, problem);
    if (file.is_open()) opened = in_data;
    // The reason worth telling is the one of a file that is there but unusable.
    if (!file.is_open() && here.fault != file_fault::missing) problem = here;
    return file;
}

std::optional<std::string> read_data_file(const std::string& path, std::uintmax_t limit,
                                          const char* kind, std::string& error) {
    file_problem problem;
    std::string places, opened;
    host_file file = open_data_file(path, problem, places, opened);
    if (file.is_open() && file.size() > limit) {
        error = std::to_string(file.size()) + " bytes, larger than any " + kind + " (at most " +
                std::to_string(limit) + ")";
        return std::nullopt;
    }
    // An open file has passed the limit by now, so the limit bounds this allocation too.
    std::string content(static_cast<std::size_t>(file.size()), '\0');
    const long long got = file.is_open() ? read_all(file.fd(), content.data(), content.size()) : -1;
    if (got < 0) {
        error = file.is_open() ? std::strerror(errno) : problem.reason;
        return std::nullopt;
    }
    // A short read would otherwise leave zero bytes at the end.
    content.resize(static_cast<std::size_t>(got));
    return content;
}

bool is_missing(const std::string& error) {
    // Compares the whole text, so a caller must pass error unaltered, without a file name in
    // front.
    return error == std::strerror(ENOENT);
}

} // namespace platform
