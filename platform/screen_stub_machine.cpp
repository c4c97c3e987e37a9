// TEMPORARY: the screen's storage until the drawing library's own lands.
#include "platform/screen.h"

namespace platform {
screen_t& screen() {
    static screen_t s;
    return s;
}
} // namespace platform
