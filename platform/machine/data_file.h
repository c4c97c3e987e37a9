// Reading a whole file that the program takes as data (a font, an icon, a picture): only a
// regular file, and only up to a size no such file comes near.
#pragma once

#include "platform/machine/host_file.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The data file NAME open for reading: a bare name is looked up in the current directory
// first, then in the program's data directory (links are followed, as an installed tree may
// link its data). When neither opens, PROBLEM is the first reason other than a missing file.
// PLACES is set to where it looked, for a message: "the current directory and the data
// directory DIR" for a bare name, the name itself otherwise; OPENED to the path that opened
// (the name when none did).
host_file open_data_file(const std::string& name, file_problem& problem, std::string& places,
                         std::string& opened);

// The content of the data file at PATH (looked up as open_data_file does), or nothing with the
// reason in ERROR. A FIFO, a device, a directory or a socket is refused without waiting on it,
// and so is a link to one; so is a file of more than LIMIT bytes, before it is read ("N bytes,
// larger than any KIND (at most LIMIT)"). A file that grows while it is read is read as far as
// its size when opened.
std::optional<std::string> read_data_file(const std::string& path, std::uintmax_t limit,
                                          const char* kind, std::string& error);

// Whether ERROR, from read_data_file, says only that the file is not there.
bool is_missing(const std::string& error);

} // namespace platform
