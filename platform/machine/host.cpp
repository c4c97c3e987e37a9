/*
 * Holds the pointers to the back end in force and its tick count, and answers for data directory,
 * pass rate and seed from the current settings.
 */
#include "platform/machine/host.h"

#include "platform/machine/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace platform {

host* installed_host::in_force = nullptr;
const std::uint32_t* installed_host::ticks_at = nullptr;

// The host is not owned; its tick address is fetched only here, so both must outlive their use.
void set_current_host(host* h) {
    installed_host::in_force = h;
    installed_host::ticks_at = h != nullptr ? h->ticks_at_points() : nullptr;
}

static std::string find_data_dir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto dir = exe.parent_path();
        // For /opt/bin/sim: /opt/bin/data, then /opt/bin/../share/fuelsim.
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
    // Searched once, when first needed; the settings are consulted on every call.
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
