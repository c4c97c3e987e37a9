// Between the script reader and the headless machine.
#pragma once

namespace headless {
// While on, queued steps wait for the next start() instead of joining the running script:
// a script file is loaded before the run it configures.
void queue_for_next_start(bool on);
} // namespace headless
