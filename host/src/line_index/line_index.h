#pragma once

#include <string>

namespace klov {

// One large file, mapped read-only, with its sparse line index.
struct LargeFile {
    std::string path;
};

} // namespace klov
