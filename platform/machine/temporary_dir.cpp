/*
 * Reads the environment afresh at each call and checks the directory before returning it, so a bad
 * setting fails here with its reason.
 */
#include "platform/machine/temporary_dir.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

namespace platform {

std::string temporary_directory() {
    const char* chosen = std::getenv("TMPDIR");
    const std::string dir = chosen != nullptr && *chosen != '\0' ? chosen : "/tmp";
    struct stat st {};
    int error = 0;
    // stat follows symbolic links, so a link to a directory passes; errno is kept at once, before
    // building the message can change it.
    if (::stat(dir.c_str(), &st) != 0)
        error = errno;
    else if (!S_ISDIR(st.st_mode))
        error = ENOTDIR;
    if (error != 0)
        throw std::runtime_error("cannot use the temporary directory " + dir + ": " +
                                 std::generic_category().message(error));
    return dir;
}

} // namespace platform
