// The host's directory for temporary files, as its environment names it.
#pragma once

#include <string>

namespace platform {

// $TMPDIR when it is set and not empty, else /tmp; std::runtime_error, naming the directory and
// why, when that is not a directory that can be searched.
std::string temporary_directory();

} // namespace platform
