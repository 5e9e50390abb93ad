/*
 * Exercises the stored answers about Python interpreters at three levels: the cache object alone,
 * the version probe, and a full discovery run that finds an unusable cache file. The tests build a
 * tree in a Sandbox, age it, and only then take stamps or start probes, so that a later change can
 * be told from the recorded state. The last two tests prove caching indirectly, by counting
 * started child processes or the lines a script appended, and expect the second ask to cost
 * nothing where an answer may be kept.
 */
#include "env_discovery/commands.hpp"
#include "env_discovery/probe_cache.hpp"
#include "env_discovery/version_probe.hpp"
#include "fixture.hpp"
#include "wire/writer.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace zarvo::env_discovery;
using namespace discovery_test;

namespace {

// A file that cannot be opened reads as an empty string rather than an error, so a missing file
// shows up as a failed comparison in the caller.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts line feeds, so an unterminated last line is left out: "run\nrun\n" gives 2, "run\nrun"
// gives 1.
std::size_t line_count(const std::string& path) {
    const std::string text = read_text(path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

TEST(ProbeCache, AnswerIsGivenOnlyWhileWhatItDependsOnIsUnchanged) {
    struct Case {
        const char* change;
        std::function<void(Sandbox&)> make;
        bool still_given;
    };
    const std::vector<Case> cases = {
        {"nothing", [](Sandbox&) {}, true},
        {"an entry added to a folder", [](Sandbox& box) { write_file(box.path("site/ipykernel/__init__.py"), ""); },
         false},
        {"a missing folder created", [](Sandbox& box) { fs::create_directories(box.path("user-site")); }, false},
        {"PYTHONPATH set", [](Sandbox& box) { box.env().set("PYTHONPATH", box.path("elsewhere")); }, false},
        {"the interpreter rewritten",
         [](Sandbox& box) {
             // The new copy has the same bytes, and so the same size, as the old one. Only its
             // newer modification time can give the change away, which is why the tree is aged
             // before the stamp is taken.
             fs::copy_file("/usr/bin/python3", box.path("bin/python"), fs::copy_options::overwrite_existing);
         },
         false},
        {"the interpreter's link moved to another file",
         [](Sandbox& box) {
             // The copy holds the same program under another name, so the stamp must differ by
             // where the link leads. The old link has to be removed first, because create_symlink
             // fails on a name that exists.
             fs::copy_file(box.path("bin/python"), box.path("bin/python-copy"));
             fs::remove(box.path("bin/python-link"));
             fs::create_symlink(box.path("bin/python-copy"), box.path("bin/python-link"));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // A new sandbox for each case keeps one change from spilling into the next.
        Sandbox box;
        fs::create_directories(box.path("bin"));
        fs::copy_file("/usr/bin/python3", box.path("bin/python"));
        fs::create_symlink(box.path("bin/python"), box.path("bin/python-link"));
        fs::create_directories(box.path("site"));
        // Must follow the last write of the setup and precede the stamps below, since the stamps
        // record the tree as it stands at that moment.
        age_tree(box.path());
        const std::string interpreter = box.path("bin/python-link");
        const auto stamp = interpreter_stamp(interpreter);
        ASSERT_TRUE(stamp);
        // The stamp names the link's target, not the link that was asked about. The last case
        // depends on this.
        EXPECT_EQ(stamp->path, box.path("bin/python"));

        ProbeCache cache(box.path("cache/probes.json"));
        // The answer is tied to the interpreter's stamp, two folder stamps and the import
        // environment. The folder user-site does not exist yet, so its absence is recorded too,
        // and creating it counts as a change.
        cache.remember(
            interpreter, ProbeFact::ipykernel,
            {*stamp, {folder_stamp(box.path("site")), folder_stamp(box.path("user-site"))}, import_environment()},
            "yes");
        cache.save();
        c.make(box);

        // A fresh owner reads what the first one wrote.
        ProbeCache reread(box.path("cache/probes.json"));
        // Taken again after the change, as a caller would. Folder stamps are not passed in, so the
        // cache has to compare those with the disk by itself.
        const auto now = interpreter_stamp(interpreter);
        ASSERT_TRUE(now);
        const auto answer = reread.answer(interpreter, ProbeFact::ipykernel, *now, import_environment());
        if (c.still_given) {
            ASSERT_TRUE(answer);
            EXPECT_EQ(*answer, "yes");
        } else {
            EXPECT_FALSE(answer);
        }
        // Another fact of the same interpreter was never learned.
        EXPECT_FALSE(reread.answer(interpreter, ProbeFact::installer, *now, import_environment()));
    }
}

TEST(ProbeCache, VersionOfABinaryIsAskedOnceAndOfAScriptEveryTime) {
    Sandbox box;
    // With --copies the environment's python is a file of its own instead of a link to the system
    // interpreter.
    make_venv(box.path("env"), "--copies");
    // The script leaves one line in the runs file each time it is started, which makes its starts
    // countable afterwards.
    write_script(box.path("shim/python"),
                 "#!/bin/sh\necho run >> '" + box.path("shim/runs") + "'\necho 'Python 3.99.1'\n");
    age_tree(box.path());

    const auto [first, started_first] = run_counting_children(probe_interpreter_version(box.path("env/bin/python")));
    EXPECT_EQ(first, system_python_version());
    EXPECT_EQ(started_first, 1u);
    const auto [again, started_again] = run_counting_children(probe_interpreter_version(box.path("env/bin/python")));
    EXPECT_EQ(again, system_python_version());
    EXPECT_EQ(started_again, 0u);

    // A shim decides what it runs from more than its own file: it is asked every time.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(run(probe_interpreter_version(box.path("shim/python"))), "3.99.1");
    // Two asks must leave two lines; an answer taken from the cache would leave one.
    EXPECT_EQ(line_count(box.path("shim/runs")), 2u);
}

TEST(ProbeCache, UnreadableOrForeignFileIsIgnoredAndReplaced) {
    // The opening of a file in the current format, up to the first entry. Cases complete it with
    // an entry or with the closing brackets, and the rewritten file is later expected to begin
    // with it.
    const std::string ours = R"({"format":"zarvo interpreter probes","version":2,"entries":[)";
    struct Case {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"not JSON", "{\"format\": \"zarvo interpreter pro"},
        {"another program's file", R"({"entries": {"python": "3.11"}})"},
        {"a later format", R"({"format":"zarvo interpreter probes","version":3,"entries":[]})"},
        // Its package answers were kept without the files that can change them unseen.
        {"an earlier format", R"({"format":"zarvo interpreter probes","version":1,"entries":[]})"},
        {"an entry of the wrong shape",
         ours + R"({"interpreter":"/x","fact":"version","file":{"path":"/x","size":"1","mtime_ns":1},)"
                R"("folders":[],"environment":"","answer":null}]})"},
        {"an unknown fact", ours + R"({"interpreter":"/x","fact":"colour","file":{"path":"/x","size":1,"mtime_ns":1},)"
                                   R"("folders":[],"environment":"","answer":null}]})"},
        {"a symbolic link to a file of our shape", ours + "]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        const std::string ws = box.path("ws");
        make_venv(ws + "/.venv", "--copies");
        age_tree(box.path());
        const std::string file = probe_cache_file(box.home());
        // The case is picked by the start of its name, so rewording that name would turn it into
        // an ordinary file case.
        if (std::string(c.what).starts_with("a symbolic link")) {
            write_file(box.path("elsewhere.json"), c.text);
            // create_symlink makes no parent folders, so the cache folder has to exist before the
            // link is placed.
            fs::create_directories(fs::path(file).parent_path());
            fs::create_symlink(box.path("elsewhere.json"), file);
        } else {
            write_file(file, c.text);
        }

        const auto [first, started_first] = run_counting_children(discover_environments({ws}, box.path("nothing")));
        EXPECT_FALSE(first.empty());
        // At least one child process shows that nothing in the planted file was taken as an
        // answer.
        EXPECT_GT(started_first, 0u);
        // Writing through the link would leave it in place, so this tells replacing the file from
        // following the link.
        EXPECT_FALSE(fs::is_symlink(file));
        EXPECT_TRUE(read_text(file).starts_with(ours)) << read_text(file);

        const auto [second, started_second] = run_counting_children(discover_environments({ws}, box.path("nothing")));
        EXPECT_EQ(zarvo::wire::to_json(second), zarvo::wire::to_json(first));
        // Also proves the rewrite for the cases whose planted text already began with the expected
        // opening: without newly stored answers the second run would have to start children again.
        EXPECT_EQ(started_second, 0u);
    }
}
