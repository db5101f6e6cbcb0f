#include "shell/preload.h"

#include <cstdlib>

namespace klov {

namespace {

constexpr const char* kPreload = "LD_PRELOAD";

} // namespace

std::string_view early_libraries() {
    return KLOV_EARLY_LIBRARIES;
}

std::optional<std::string> preload_list(std::string_view early, const std::optional<std::string>& inherited) {
    if (early.empty())
        return inherited;
    std::string list(early);
    if (inherited && !inherited->empty())
        list += ":" + *inherited;
    return list;
}

Preload reserve_preload() {
    Preload preload;
    if (const char* value = std::getenv(kPreload))
        preload.inherited = value;
    else
        setenv(kPreload, "", 1);
    return preload;
}

void preload_early_libraries(const Preload& preload) {
    if (auto list = preload_list(early_libraries(), preload.inherited))
        setenv(kPreload, list->c_str(), 1);
}

void restore_preload(const Preload& preload) {
    // Never removed: removing shifts the table under other threads' reads. Empty is no list to the loader.
    setenv(kPreload, preload.inherited.value_or("").c_str(), 1);
}

} // namespace klov
