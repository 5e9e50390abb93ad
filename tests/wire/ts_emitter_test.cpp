/*
 * Checks the TypeScript made from the sample types in two ways: against a stored golden text, and
 * by having tsc compile it beside values written by to_json. Both start from emit_samples(), so
 * they judge the same declarations. The golden comparison catches a change in the text, while the
 * compile catches a disagreement between what the writer produces and what the emitter declares.
 * Files are located from source_dir(), and the compile is skipped where tsc is not installed.
 */
#include "samples.hpp"
#include "wire/ts_emitter.hpp"
#include "wire/writer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace samples;
using zarvo::wire::to_json;
using zarvo::wire::TypeScriptEmitter;

// The calls to type_of matter for their effect: the emitter gathers the declarations each type
// needs, and declarations() returns them together. CellOutput and CommandOverride are not asked
// for by name and come in through the types that hold them.
std::string emit_samples() {
    TypeScriptEmitter ts;
    ts.type_of<Environment>();
    ts.type_of<OutputEvent>();
    ts.type_of<Settings>();
    ts.type_of<AcquireRequest>();
    ts.type_of<Unhandled>();
    ts.type_of<Widths>();
    ts.type_of<TerminalError>();
    // Asking again only yields the reference.
    EXPECT_EQ(ts.type_of<std::vector<std::optional<InterruptMode>>>(), "(InterruptMode | null)[]");
    return ts.declarations();
}

// The environment variable wins; the fallback is a macro that the build has to define.
fs::path source_dir() {
    const char* dir = std::getenv("ZARVO_SOURCE_DIR");
    return dir ? fs::path(dir) : fs::path(ZARVO_TEST_SOURCE_FALLBACK);
}

// A file that cannot be opened gives an empty string, so a missing golden file shows up as a
// mismatch.
std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(TypeScriptEmitter, MatchesGolden) {
    const fs::path golden = source_dir() / "tests/wire/golden/samples.ts";
    const std::string emitted = emit_samples();
    // The temporary stream is closed at the end of this statement, so the new text is on disk
    // before it is read back below. Setting the variable to any value triggers the rewrite.
    if (std::getenv("ZARVO_UPDATE_GOLDEN")) std::ofstream(golden) << emitted;
    EXPECT_EQ(emitted, read_file(golden)) << "regenerate with ZARVO_UPDATE_GOLDEN=1 if the change is intended";
}

TEST(TypeScriptEmitter, RefusesTwoTypesUnderOneName) {
    TypeScriptEmitter ts;
    // Asking twice for the same type is allowed and gives the same name. Only a second C++ type
    // under that name throws.
    ts.type_of<InterruptMode>();
    EXPECT_EQ(ts.type_of<InterruptMode>(), "InterruptMode");
    EXPECT_THROW(ts.type_of<ClashingMode>(), std::logic_error);
}

// Each test works in a temporary directory named after the process id, so test processes running
// at once do not overwrite each other's files.
class TscCheck : public ::testing::Test {
protected:
    void SetUp() override {
        tsc_ = source_dir() / "frontend/node_modules/.bin/tsc";
        // The skip returns from SetUp at once, leaving dir_ empty. TearDown still runs after a
        // skip, which is why it tests dir_ before removing anything.
        if (!fs::exists(tsc_)) GTEST_SKIP() << "tsc missing: run scripts/setup.sh";
        dir_ = fs::temp_directory_path() / ("zarvo-ts-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "types.ts") << emit_samples();
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // Runs tsc over types.ts and a check file holding `body`; returns tsc's exit status and output.
    std::pair<int, std::string> check(const std::string& body) {
        std::ofstream(dir_ / "check.ts") << "import type * as T from \"./types\";\n" << body;
        const fs::path log = dir_ / "tsc.log";
        // Changing directory first lets the bare file names resolve. --strict keeps null apart
        // from other types, without which the nullable members would not really be checked, and
        // --noEmit limits tsc to checking.
        const std::string command =
            "cd '" + dir_.string() + "' && HOME='" + dir_.string() + "' '" + tsc_.string() +
            "' --noEmit --strict --target es2020 --moduleResolution node types.ts check.ts > tsc.log 2>&1";
        const int status = std::system(command.c_str());
        // std::system returns a wait status, from which the macro takes the exit code.
        return {WEXITSTATUS(status), read_file(log)};
    }

    fs::path tsc_;
    fs::path dir_;
};

// JSON is also a valid TypeScript expression, so each written value is pasted in as the
// initializer of a constant with a declared type. Everything goes into one body, so tsc is started
// only once.
TEST_F(TscCheck, WrittenValuesTypeCheckAndWrongShapesDoNot) {
    Environment env;
    env.prefix = "/opt/env";
    env.metadata.insert_or_assign("source", "conda");
    Unhandled unhandled{Channel::shell, boost::json::parse(R"({"a":[1,{"b":null}],"c":"d"})"), {1.5, std::nullopt}};
    Widths widths{1, 2, 3, 4, -5, -6, -7, -8, 9.5};
    std::string body;
    body += "export const env: T.RuntimeEnvironment = " + to_json(env, {.pretty = true}) + ";\n";
    body += "export const stream: T.KernelEvent = " + to_json(OutputEvent{StreamOutput{"stdout", "x"}}) + ";\n";
    body += "export const clear: T.KernelEvent = " + to_json(OutputEvent{ClearOutput{true}}) + ";\n";
    body += "export const display: T.KernelEvent = " +
            to_json(OutputEvent{DisplayData{boost::json::parse(R"({"text/plain":"1"})"), "d1"}}) + ";\n";
    body += "export const settings: T.LspSettings = " + to_json(Settings{{{"python", {"pylsp", {"-v"}}}}}) + ";\n";
    body += "export const request: T.LspAcquireRequest = " + to_json(AcquireRequest{"py", std::nullopt, std::nullopt}) +
            ";\n";
    body += "export const unhandled: T.UnhandledMessage = " + to_json(unhandled) + ";\n";
    body += "export const error: T.TerminalError = " + to_json(TerminalError{ErrorKind::io, "eof"}) + ";\n";
    body += "export const widths: T.Widths = " + to_json(widths) + ";\n";
    // Optional members may be left out by a sender.
    body +=
        "export const sparse: T.RuntimeEnvironment = "
        "{ mode: \"signal\", prefix: \"/p\", version: null, metadata: {} };\n";
    // Each wrong shape must be refused, else tsc reports the unused expectation.
    for (const char* wrong : {
             "export const a: T.KernelEvent = { event: { type: \"stream\", wait: true } };",
             "export const b: T.InterruptMode = \"Signal\";",
             "export const c: T.RuntimeEnvironment = { mode: \"signal\", prefix: \"/p\", metadata: {} };",
             "export const d: T.LspAcquireRequest = { language: \"py\", root_uri: 1, command_override: null };",
             "export const e: T.Widths = { u8: 1 };",
             "export const f: T.TerminalError = { kind: \"SpawnFailed\", details: \"x\" };",
         }) {
        // The directive covers just the line after it, so each wrong sample has to stay on a
        // single line. The first one, for example, puts the wait field of clear_output under the
        // stream tag.
        body += std::string("// @ts-expect-error\n") + wrong + "\n";
    }
    const auto [status, output] = check(body);
    EXPECT_EQ(status, 0) << output;
}

}  // namespace
