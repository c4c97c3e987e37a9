#include "platform/machine/host.h"

#include "platform/machine/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace platform {

static host* installed = nullptr;
static const std::uint32_t* installed_ticks = nullptr; // installed->ticks_at_points()

void set_current_host(host* h) {
    installed = h;
    installed_ticks = h != nullptr ? h->ticks_at_points() : nullptr;
}
host& current_host() {
    return installed != nullptr ? *installed : default_host();
}
const std::uint32_t* current_ticks_at_points() {
    return installed_ticks;
}

static std::string find_data_dir() {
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
    if (!current_settings().data_dir.empty()) return current_settings().data_dir;
    static const std::string found = find_data_dir();
    return found;
}

int pass_rate() {
    return current_settings().pass_rate;
}

std::optional<unsigned> seed_setting() {
    return current_settings().seed;
}

} // namespace platform
