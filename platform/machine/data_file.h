// Reading a whole file that the program takes as data (a font, an icon): only a regular file,
// and only up to a size no such file comes near.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The content of the file at PATH, or nothing with the reason in ERROR. A FIFO, a device, a
// directory or a socket is refused without waiting on it, and so is a link to one (links are
// followed, as an installed tree may link its data); so is a file of more than LIMIT bytes,
// before it is read ("N bytes, larger than any KIND (at most LIMIT)"). A file that grows while
// it is read is read as far as its size when opened.
std::optional<std::string> read_data_file(const std::string& path, std::uintmax_t limit,
                                          const char* kind, std::string& error);

// Whether ERROR, from read_data_file, says only that the file is not there.
bool is_missing(const std::string& error);

} // namespace platform
