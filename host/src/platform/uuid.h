// New note ids.
#pragma once

#include <string>

namespace klov {

// A version-4 UUID from the system's random source, in its 36-character lowercase text form.
std::string new_uuid_v4();

} // namespace klov
