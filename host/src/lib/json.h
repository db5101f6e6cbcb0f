#pragma once

#include <nlohmann/json.hpp>

namespace klov {

// Every JSON value the host writes keeps the key order its records declare.
using Json = nlohmann::ordered_json;

} // namespace klov
