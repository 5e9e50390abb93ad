// How kernel extensions are found and how they name what they register.

#include "kernels/mod.hpp"

#include <gtest/gtest.h>

using namespace zarvo::kernels;
using zarvo::env_discovery::RuntimeEnvironment;

namespace {

// Only the name and the prefix are filled in, since the kernelspec name is expected to follow from
// these and the language.
RuntimeEnvironment environment(std::optional<std::string> name, std::string prefix) {
    RuntimeEnvironment env;
    env.name = std::move(name);
    env.prefix = std::move(prefix);
    return env;
}

}  // namespace

TEST(KernelspecName, SlugOfNameElsePrefix) {
    struct Case {
        std::optional<std::string> name;
        std::string prefix;
        std::string language;
        std::string expected;
    };
    // Letters are lowered, each run of other characters becomes one dash and dashes at the ends
    // go: "My Env (3.11)" gives "my-env-3-11". The bytes of non-ASCII letters count as other
    // characters, so they separate words. Only a missing name falls back to the prefix's last
    // folder; a name such as "--" that leaves nothing gives "default".
    const Case cases[] = {
        {"My Env (3.11)", "/x", "python", "zarvo-python-my-env-3-11"},
        {std::nullopt, "/home/u/miniconda3", "python", "zarvo-python-miniconda3"},
        {std::nullopt, "/home/u/envs/ml/", "python", "zarvo-python-ml"},
        {"--", "/x/y", "python", "zarvo-python-default"},
        {"Donn\xC3\xA9"
         "es",
         "/x", "r", "zarvo-r-donn-es"},
        {"  __Lead and trail!! ", "/x", "r", "zarvo-r-lead-and-trail"},
        {"", "/x/named-by-prefix", "python", "zarvo-python-default"},  // an empty name still wins
        {std::nullopt, "/", "python", "zarvo-python-default"},
        {std::nullopt, "/x/..", "python", "zarvo-python-default"},
        {"\xE6\x97\xA5\xE6\x9C\xAC"
         "2",
         "/x", "python", "zarvo-python-2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kernelspec_name(environment(c.name, c.prefix), c.language), c.expected)
            << c.name.value_or("<none>") << " " << c.prefix;
    }
}

// An empty version or name is treated like a missing one, so no empty brackets or doubled spaces
// appear.
TEST(KernelDisplayName, VersionThenName) {
    EXPECT_EQ(kernel_display_name("Python", "3.12.1", "base"), "Python 3.12.1 (base)");
    EXPECT_EQ(kernel_display_name("Python", "", std::nullopt), "Python");
    EXPECT_EQ(kernel_display_name("Python", "3.11", ""), "Python 3.11");
    EXPECT_EQ(kernel_display_name("R", std::nullopt, "stats"), "R (stats)");
}

// Backslashes are doubled and quotes get one in front, so a\b"c becomes a\\b\"c between quotes.
// The empty string still gets its pair of quotes.
TEST(QuoteRString, EscapesBackslashesAndQuotes) {
    EXPECT_EQ(quote_r_string("IRkernel"), "\"IRkernel\"");
    EXPECT_EQ(quote_r_string(R"(a\b"c)"), R"("a\\b\"c")");
    EXPECT_EQ(quote_r_string(""), "\"\"");
}

// Rscript takes the place of the last path component. A path without a folder, or "/" with no file
// name to replace, gives the bare name.
TEST(RscriptPath, BesideTheInterpreterElseBare) {
    EXPECT_EQ(rscript_path("/opt/env/bin/R"), "/opt/env/bin/Rscript");
    EXPECT_EQ(rscript_path("/R"), "/Rscript");
    EXPECT_EQ(rscript_path("R"), "Rscript");
    EXPECT_EQ(rscript_path("/"), "Rscript");
}

// Lookup is by exact case, so "R" finds nothing although "r" does.
TEST(FindKernelExtension, ExactLanguageOnly) {
    auto python = find_kernel_extension("python");
    ASSERT_TRUE(python);
    EXPECT_EQ(python->id(), "ipykernel");
    auto r = find_kernel_extension("r");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id(), "irkernel");
    for (const char* other : {"julia", "Python", "R", ""}) EXPECT_FALSE(find_kernel_extension(other)) << other;
}
