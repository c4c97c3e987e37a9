#include "platform/machine/desktop_dirs.h"

#include "platform/machine/host_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::desktop_dirs {

namespace {

// The variable's value when it is an absolute path, else empty.
std::string absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : "";
}

// user-dirs.dirs holds lines such as XDG_PICTURES_DIR="$HOME/Pictures": a value in double
// quotes, either an absolute path or "$HOME/" and a path under it. Nothing else in it counts.
std::string pictures_in_user_dirs(const std::string& file, const std::string& home) {
    // A file of a few lines: anything that is not a small regular file is not it (and a FIFO
    // of that name is not waited on).
    platform::file_problem problem;
    const std::string bytes = platform::read_regular_file(file, 64 * 1024, problem).value_or("");
    const std::string key = "XDG_PICTURES_DIR=\"";
    std::size_t from = 0;
    std::string found;
    while (from < bytes.size()) {
        std::size_t end = bytes.find('\n', from);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(from, end - from);
        from = end + 1;
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME/", 0) == 0)
            value = home + value.substr(5);
        else if (value == "$HOME")
            value = home;
        if (value.empty() || value[0] != '/' || value.find('"') != std::string::npos) continue;
        found = value; // the last line of the key counts, as for the shell that reads it
    }
    return found;
}

} // namespace

std::string data_home() {
    std::string base = absolute_variable("XDG_DATA_HOME");
    if (base.empty()) {
        const std::string home = absolute_variable("HOME");
        if (home.empty()) return "";
        base = home + "/.local/share";
    }
    return base + "/fuelsim";
}

std::string pictures() {
    const std::string home = absolute_variable("HOME");
    if (home.empty()) return "";
    std::string config = absolute_variable("XDG_CONFIG_HOME");
    if (config.empty()) config = home + "/.config";
    std::string folder = pictures_in_user_dirs(config + "/user-dirs.dirs", home);
    // A pictures folder set to the home folder itself means "none" to the convention.
    if (folder.empty() || folder == home || folder == home + "/") folder = home + "/Pictures";
    return folder + "/fuelsim";
}

bool make_dirs(const std::string& dir, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    error = ec ? ec.message() : std::strerror(errno != 0 ? errno : ENOTDIR);
    return false;
}

namespace {
std::string screenshots;
} // namespace

void set_screenshot_folder(const std::string& folder) {
    screenshots = folder;
}

const std::string& screenshot_folder() {
    return screenshots;
}

std::string shown_path(const std::string& path) {
    const std::string home = absolute_variable("HOME");
    if (home.size() <= 1 || path.rfind(home + "/", 0) != 0) return path;
    std::string shown = "~";
    shown.append(path, home.size(), std::string::npos);
    return shown;
}

bool enter_data_home(std::string& where, std::string& error) {
    where = data_home();
    if (where.empty()) {
        error = "HOME is not set to an absolute path";
        return false;
    }
    if (!make_dirs(where, error)) return false;
    if (::chdir(where.c_str()) == 0) return true;
    error = std::strerror(errno);
    return false;
}

} // namespace platform::desktop_dirs
