#include "platform/machine/host.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace platform {

static host* installed = nullptr;

void set_current_host(host* h) {
    installed = h;
}
host& current_host() {
    return installed != nullptr ? *installed : default_host();
}

static std::string find_data_dir() {
    if (const char* env = std::getenv("FUELSIM_DATA"); env != nullptr && *env != '\0') return env;
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto dir = exe.parent_path();
        for (auto candidate : {dir / "data", dir / ".." / "share" / "fuelsim"}) {
            if (std::filesystem::is_directory(candidate, ec)) return candidate.string();
        }
    }
#ifdef FUELSIM_BUILD_DATA_DIR
    return FUELSIM_BUILD_DATA_DIR;
#else
    return "data";
#endif
}

const std::string& data_dir() {
    static const std::string dir = find_data_dir();
    return dir;
}

int pass_rate() {
    constexpr int default_rate = 120;
    const char* env = std::getenv("FUELSIM_PASS_RATE");
    if (env == nullptr || *env == '\0') return default_rate;
    char* end = nullptr;
    long v = std::strtol(env, &end, 10);
    return *end == '\0' && v >= 1 && v <= 10000 ? static_cast<int>(v) : default_rate;
}

} // namespace platform
