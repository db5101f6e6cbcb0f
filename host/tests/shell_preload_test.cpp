#include "shell/preload.h"

#include <gtest/gtest.h>

namespace klov {
namespace {

TEST(Preload, EarlyLibrariesGoAheadOfTheInheritedListWhichIsKept) {
    struct Case {
        std::string_view early;
        std::optional<std::string> inherited;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/l/a.so:/l/b.so", std::nullopt, "/l/a.so:/l/b.so"},
        {"/l/a.so", "", "/l/a.so"},
        {"/l/a.so", "/u/x.so /u/y.so", "/l/a.so:/u/x.so /u/y.so"},
        {"", "/u/x.so", "/u/x.so"},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(preload_list(c.early, c.inherited), c.expected)
            << c.early << " | " << c.inherited.value_or("-");
}

std::optional<std::string> preload_variable() {
    const char* value = std::getenv("LD_PRELOAD");
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Only the web process gets the list: the program's own environment comes back as it was, or a file manager
// started later would inherit it.
TEST(Preload, TheListIsSetOnlyBetweenPreloadAndRestore) {
    const auto original = preload_variable();
    for (const auto& inherited : {std::optional<std::string>(), std::optional<std::string>("/u/x.so")}) {
        if (inherited)
            setenv("LD_PRELOAD", inherited->c_str(), 1);
        else
            unsetenv("LD_PRELOAD");
        const Preload preload = reserve_preload();
        // What a process started now (the network process) gets: the loader reads an empty list as none.
        EXPECT_EQ(preload_variable().value_or(""), inherited.value_or(""));
        preload_early_libraries(preload);
        EXPECT_EQ(preload_variable().value_or(""), preload_list(early_libraries(), inherited).value_or(""));
        restore_preload(preload);
        EXPECT_EQ(preload_variable().value_or(""), inherited.value_or(""));
    }
    if (original)
        setenv("LD_PRELOAD", original->c_str(), 1);
    else
        unsetenv("LD_PRELOAD");
}

} // namespace
} // namespace klov
