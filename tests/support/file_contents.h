// A test's look at a whole file, as bytes: empty when it cannot be read.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

inline std::string file_contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
