/*
 * Keeps one note and a counter that moves only when the text differs, so repeating a note changes
 * nothing.
 */
#include "platform/machine/notices.h"

namespace platform {

namespace {
std::string note;
std::uint64_t generation = 0;
} // namespace

void set_lasting_note(const std::string& n) {
    if (n == note) return;
    note = n;
    ++generation;
}
const std::string& lasting_note() {
    return note;
}
std::uint64_t notes_generation() {
    return generation;
}

} // namespace platform
