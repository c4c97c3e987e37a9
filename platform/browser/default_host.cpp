// An executable built for the browser runs on the browser back end.
#include "platform/browser/browser_backend.h"
#include "platform/machine/host.h"

namespace platform {
host& default_host() {
    return browser_host();
}
} // namespace platform
