// The station's own pointer, kept the way its mouse handler keeps it: it starts at (0, 0)
// after the driver's reset and adds the motion counters, held on the screen. Tests of the
// machine install station_pointer::handler to see where the station's arrow would stand.
#pragma once

#include "platform/machine/pc.h"

#include <algorithm>
#include <cstdint>

namespace station_pointer {

inline int x = 0, y = 0;

inline void reset() {
    x = 0;
    y = 0;
}

inline void handler(std::uint16_t) {
    std::int16_t h = 0, v = 0;
    pc::mouse_read_motion(&h, &v);
    x = std::clamp(x + h, 0, 799);
    y = std::clamp(y + v, 0, 599);
}

} // namespace station_pointer
