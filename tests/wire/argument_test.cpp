/*
 * Checks how named arguments are read out of a call's JSON object, and the exact text of the error
 * when one cannot be. A table of closures drives the refusals, each closure reading one key of a
 * shared object as one C++ type. A second test takes texts out of a parsed tree instead and
 * expects the same wording. The last test covers the conversion of command, argument and event
 * names to lower camel case.
 */
#include "samples.hpp"
#include "wire/argument.hpp"
#include "wire/names.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace zarvo::wire;

TEST(ReadArgument, AnswerTextsForMissingAndMistypedArguments) {
    // Most keys here hold a value that is wrong for the type a row below reads it as; `sessionId`
    // is the one that reads well, and `cellId` is left out on purpose to be missing.
    const auto args = boost::json::parse(R"({"sessionId":"s1","cursorPos":-1,"detailLevel":1.5,"shell":null,
        "cwd":7,"limit":null,"kernel":{"mode":"signal"},"cols":70000})")
                          .as_object();
    // Each row reads a different type, so the template call is wrapped in a closure. The closures
    // hold `args` by reference, which therefore has to outlive the table.
    struct Case {
        const char* what;
        std::function<void()> read;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"missing required", [&] { read_argument<std::string>(args, "execute_request", "cellId"); },
         "invalid args `cellId` for command `execute_request`: command execute_request missing required key cellId"},
        {"negative u32", [&] { read_argument<std::uint32_t>(args, "get_inspect", "cursorPos"); },
         "invalid args `cursorPos` for command `get_inspect`: invalid value: integer `-1`, expected u32"},
        {"fractional u32", [&] { read_argument<std::uint32_t>(args, "get_inspect", "detailLevel"); },
         "invalid args `detailLevel` for command `get_inspect`: invalid type: floating point `1.5`, expected u32"},
        {"u16 out of range", [&] { read_argument<std::uint16_t>(args, "spawn_terminal", "cols"); },
         "invalid args `cols` for command `spawn_terminal`: invalid value: integer `70000`, expected u16"},
        {"null for a required text", [&] { read_argument<std::string>(args, "spawn_terminal", "shell"); },
         "invalid args `shell` for command `spawn_terminal`: invalid type: null, expected a string"},
        {"number for an optional text",
         [&] { read_argument<std::optional<std::string>>(args, "spawn_terminal", "cwd"); },
         "invalid args `cwd` for command `spawn_terminal`: invalid type: integer `7`, expected a string"},
        {"record missing a field", [&] { read_argument<samples::Environment>(args, "install_kernel", "kernel"); },
         "invalid args `kernel` for command `install_kernel`: missing field `prefix`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.read();
            // This failure does not end the test, so the remaining rows still run.
            ADD_FAILURE() << "read succeeded";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
    EXPECT_EQ(read_argument<std::string>(args, "execute_request", "sessionId"), "s1");
    // For an optional type, null and an absent key both read as no value, though the same null
    // under `shell` is refused above when a plain text is asked for.
    EXPECT_FALSE(read_argument<std::optional<std::string>>(args, "spawn_terminal", "shell"));
    EXPECT_FALSE(read_argument<std::optional<std::uint32_t>>(args, "fs_search", "limit"));
    EXPECT_FALSE(read_argument<std::optional<std::uint32_t>>(args, "fs_search", "missing"));
}

// Taken from a tree the caller is done with, a text is the last one given under its key, and what
// is no text is refused as a read refuses it.
TEST(ReadArgument, TakingFromATreeGivesTheLastTextAndRefusesWhatIsNone) {
    // The tree is not const because taking an argument may change it. Both `message` members are
    // in the text, and the later one has to win.
    Node args = parse_text(R"({"message":"first","message":"second","cwd":7,"other":"kept"})", Positions::skip);
    EXPECT_EQ(take_argument<std::string>(args, "send_lsp_message", "message"), "second");
    EXPECT_EQ(take_argument<std::optional<std::string>>(args, "send_lsp_message", "missing"), std::nullopt);
    // Read after `message` was taken: taking one argument must leave the others readable.
    EXPECT_EQ(read_argument<std::string>(args, "send_lsp_message", "other"), "kept");
    try {
        take_argument<std::string>(args, "spawn_terminal", "cwd");
        ADD_FAILURE() << "read succeeded";
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(),
                     "invalid args `cwd` for command `spawn_terminal`: invalid type: integer `7`, expected a string");
    }
}

// Underscore and hyphen both separate words: each is dropped and the letter after it is raised, so
// `path-resolved` gives `pathResolved`. A name without separators, such as `id`, comes back
// unchanged.
TEST(LowerCamelCase, CommandsArgumentsAndEvents) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"discover_kernels_with_envs", "discoverKernelsWithEnvs"},
        {"workspace_roots", "workspaceRoots"},
        {"lsp-environment-changed", "lspEnvironmentChanged"},
        {"get_shell_env_status", "getShellEnvStatus"},
        {"id", "id"},
        {"path-resolved", "pathResolved"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(lower_camel_case(in), out);
}

}  // namespace
