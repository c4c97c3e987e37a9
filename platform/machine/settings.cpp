/*
 * Holds the one settings object; references already handed out see replacements.
 */
#include "platform/machine/settings.h"

namespace platform {

namespace {
settings in_force;
} // namespace

const settings& current_settings() {
    return in_force;
}

void use_settings(const settings& s) {
    in_force = s;
}

} // namespace platform
