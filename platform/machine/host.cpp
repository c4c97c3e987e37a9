#include "platform/machine/host.h"

#include "platform/machine/host_file.h"

#include <cerrno>
#include <cstdio>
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

void tell_unusable_setting(const char* name, const char* value, const char* wanted,
                           const char* used) {
    // The value as given, cut short and with its unprintable bytes spelt out: it may be
    // anything at all.
    std::fprintf(stderr, "fuelsim: %s=%s is not %s; using %s\n", name,
                 quoted_for_message(value).c_str(), wanted, used);
}

int pass_rate() {
    constexpr int default_rate = 120;
    const char* env = std::getenv("FUELSIM_PASS_RATE");
    if (env == nullptr || *env == '\0') return default_rate;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && errno == 0 && v >= 1 && v <= 10000)
        return static_cast<int>(v);
    tell_unusable_setting("FUELSIM_PASS_RATE", env, "a whole number from 1 to 10000",
                          "120 passes a second");
    return default_rate;
}

std::optional<unsigned> seed_setting() {
    const char* env = std::getenv("FUELSIM_SEED");
    if (env == nullptr || *env == '\0') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(env, &end, 10);
    if (*end == '\0' && *env >= '0' && *env <= '9' && errno == 0 && v <= 0xFFFF'FFFFULL)
        return static_cast<unsigned>(v);
    tell_unusable_setting("FUELSIM_SEED", env, "a whole number from 0 to 4294967295",
                          "the calendar's seed");
    return std::nullopt;
}

} // namespace platform
