// Placeholder until the window back end lands: a host that does nothing.
#include "platform/host.h"

namespace platform {

namespace {
class null_host final : public host {
  public:
    void graphics_on() override {}
    void graphics_off() override {}
    void service() override {}
    void pass() override {}
    std::uint32_t ticks() override { return 0; }
    unsigned calendar_seed() override { return 1; }
    void shutdown() override {}
};
} // namespace

host& window_host() {
    static null_host h;
    return h;
}

} // namespace platform
