// Notes for the person at the screen that a back end shows outside the station's own screen
// (the window in its title), such as that the report could not be saved.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A note that holds for as long as the program runs; a later call replaces it, an empty one
// takes it away.
void set_lasting_note(const std::string& note);
const std::string& lasting_note();
// Bumped by every change of the note, so that a back end shows it again only when it changed.
std::uint64_t notes_generation();

} // namespace platform
