// An executable built with the window back end runs in the window unless it starts another
// back end (the headless machine).
#include "platform/machine/host.h"
#include "platform/window/window_backend.h"

namespace platform {
host& default_host() {
    return window_host();
}
} // namespace platform
