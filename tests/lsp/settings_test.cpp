/*
 * Checks how load_lsp_settings and save_lsp_settings treat the file lsp.json in a config
 * directory, by putting real files, links and pipes on disk and comparing bytes, error kinds and
 * messages. The fixture gives each test a path of its own, with helpers that write raw text, read
 * it back and catch the error of a load. Load tests look at the settings or the LspError that come
 * out. Save tests put old content in place, save, compare the resulting text and mostly load it
 * again to see the same settings return.
 */
#include "lsp/settings.hpp"
#include "support/full_disk.hpp"
#include "wire/uuid.hpp"
#include "wire/writer.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>

namespace zarvo::lsp {
namespace {

namespace fs = std::filesystem;

class SettingsFile : public ::testing::Test {
protected:
    // The path is only named here, not created, so a test that writes nothing sees a missing
    // directory. "config" sits one level below the random name, which leaves room beside it for
    // pipes and link targets that TearDown removes along with it.
    void SetUp() override { dir_ = fs::temp_directory_path() / ("zarvo-settings-" + wire::random_uuid()) / "config"; }
    void TearDown() override { fs::remove_all(dir_.parent_path()); }
    void write(const std::string& text) {
        fs::create_directories(dir_);
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // a load that follows sees the whole text. Binary mode keeps the bytes as given.
        std::ofstream(dir_ / "lsp.json", std::ios::binary) << text;
    }
    // Gives the raw bytes for exact comparison; a file that cannot be opened reads as an empty
    // string.
    std::string read() {
        std::ifstream in(dir_ / "lsp.json", std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // Returns the LspError by value so that callers can compare kind and details together. An
    // exception of another type passes through and fails the test by itself.
    LspError load_failure() {
        try {
            load_lsp_settings(dir_);
        } catch (const LspError& e) {
            return e;
        }
        // Not fatal: the test goes on with the default error below, so its later comparisons are
        // likely to fail too.
        ADD_FAILURE() << "loaded";
        return {};
    }
    fs::path dir_;
};

TEST_F(SettingsFile, MissingOrEmptyFileIsEmptySettings) {
    // Nothing has been written yet, so the directory itself is missing here as well.
    EXPECT_TRUE(load_lsp_settings(dir_).languages.empty());
    write("{}");
    EXPECT_TRUE(load_lsp_settings(dir_).languages.empty());
    write(R"({"languages": {"python": {"command": "pylsp"}}, "other": [1, 2]})");
    auto settings = load_lsp_settings(dir_);
    ASSERT_NE(settings.languages.find("python"), nullptr);
    // "args" may be left out and then counts as an empty list, and the unknown member "other" does
    // not hinder the load.
    EXPECT_EQ(*settings.languages.find("python"), (LspCommandOverride{"pylsp", {}}));
}

// A file the user has made and not yet written holds no overrides, so every language keeps its
// server; anything but white space still has to be settings.
TEST_F(SettingsFile, AFileOfNothingButWhiteSpaceHasNoOverrides) {
    for (const char* text : {"", " ", "\n", " \t\r\n\n  "}) {
        write(text);
        EXPECT_EQ(load_lsp_settings(dir_), LspSettings{}) << '"' << text << '"';
    }
    const std::string prefix = "parse " + (dir_ / "lsp.json").string() + ": ";
    // None of these is blank to JSON: a stray comma, a vertical tab, a no-break space in UTF-8 and
    // an object that is never closed. JSON white space is only space, tab, line feed and carriage
    // return.
    for (const char* text : {"\n,\n", "\v", "\xC2\xA0", "\n{\n"}) {
        write(text);
        const LspError error = load_failure();
        EXPECT_EQ(error.kind, LspErrorKind::protocol) << '"' << text << '"';
        // rfind with position 0 can match only at the very start, so this asks whether the details
        // begin with the prefix.
        EXPECT_EQ(error.details.rfind(prefix, 0), 0u) << error.details;
    }
}

TEST_F(SettingsFile, BadContentIsAProtocolErrorNamingThePath) {
    const std::string prefix = "parse " + (dir_ / "lsp.json").string() + ": ";
    struct Case {
        const char* text;
        const char* needle;
    };
    // Columns count from 1 and point at the closing quote of the repeated key. In the "note" case
    // the second key fills columns 30 to 35, so the error names column 35. Repeats are found at
    // any depth tried here: at the top, among the languages, inside an override, in its "env" and
    // in an object within an array.
    for (const Case c :
         {Case{R"({"languages": {"python": {"args": []}}})", "missing field `command`"},
          Case{R"({"languages": {}} x)", "line 1"},
          Case{R"({"languages": {"python": {"command": "a", "command": "b"}}})", "duplicate field `command`"},
          Case{R"({"languages": {"python": {"command": "a"}, "c": {"command": "clangd"}, "python": {"command": "b"}}})",
               "duplicate key `python` at line 1 column 79"},
          Case{R"({"languages": null})", "invalid type"},
          // Members no reading looks at name their keys once too: which of two would count is unclear.
          Case{R"({"note": 1, "languages": {}, "note": 2})", "duplicate key `note` at line 1 column 35"},
          Case{R"({"languages": {"python": {"command": "a", "note": 1, "note": 2}}})",
               "duplicate key `note` at line 1 column 59"},
          Case{R"({"languages": {"python": {"command": "a", "env": {"A": "1", "A": "2"}}}})",
               "duplicate key `A` at line 1 column 63"},
          Case{R"({"x": [{"k": 1}, {"k": 1, "k": 2}], "languages": {}})", "duplicate key `k` at line 1 column 29"}}) {
        write(c.text);
        auto error = load_failure();
        // Loading never rewrites what the user wrote.
        EXPECT_EQ(read(), c.text);
        EXPECT_EQ(error.kind, LspErrorKind::protocol) << c.text;
        EXPECT_EQ(error.details.rfind(prefix, 0), 0u) << error.details;
        EXPECT_NE(error.details.find(c.needle), std::string::npos) << error.details;
    }
    // The byte FF occurs in no valid UTF-8 text. Such a file fails as a read error of kind io,
    // before its JSON counts, and not as a parse error like the cases above.
    write("{\"languages\": {\"\xFF\": {\"command\": \"x\"}}}");
    EXPECT_EQ(load_failure(), (LspError{LspErrorKind::io, "read " + (dir_ / "lsp.json").string() +
                                                              ": stream did not contain valid UTF-8"}));
}

TEST_F(SettingsFile, FileThatOpensButCannotBeReadIsAnIoError) {
    // A directory stands where the file should be. Opening it for reading works on Linux and only
    // the read fails, with EISDIR, which is error 21.
    fs::create_directories(dir_ / "lsp.json");
    EXPECT_EQ(load_failure(),
              (LspError{LspErrorKind::io, "read " + (dir_ / "lsp.json").string() + ": Is a directory (os error 21)"}));
}

// A pipe or a link to one where the file should be: nothing would ever write into it, so reading
// it would hold the caller for good. It is refused at once, and a save puts a file in its place.
TEST_F(SettingsFile, APipeIsRefusedWithoutWaiting) {
    // The pipe is made outside dir_, so that in the linked case the directory holds nothing but
    // the link.
    const fs::path pipe = dir_.parent_path() / "pipe";
    struct Case {
        const char* name;
        bool linked;
    };
    for (const Case c : {Case{"pipe", false}, Case{"link to a pipe", true}}) {
        // Each case starts from nothing, since the save at the end of the one before left its
        // result behind.
        fs::remove_all(dir_.parent_path());
        fs::create_directories(dir_);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        if (c.linked) {
            fs::create_symlink(pipe, dir_ / "lsp.json");
        } else {
            fs::rename(pipe, dir_ / "lsp.json");
        }
        // The load runs on a thread of its own so that a blocked open or read shows up as a
        // timeout here instead of stopping the test program.
        auto loading = std::async(std::launch::async, [this] { return load_failure(); });
        if (loading.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // A hang guard only: a writer that comes and goes lets the stuck read end.
            const int writer = ::open((dir_ / "lsp.json").c_str(), O_WRONLY | O_NONBLOCK);
            // Opening for writing succeeds only while a reader has the pipe open or is waiting to;
            // closing it at once then gives that reader end of file. Without a reader the open
            // fails, and there is nothing to close.
            if (writer >= 0) ::close(writer);
            loading.wait();
            FAIL() << c.name << ": the load waited for a writer";
        }
        EXPECT_EQ(loading.get(),
                  (LspError{LspErrorKind::io, "read " + (dir_ / "lsp.json").string() + ": not a regular file"}))
            << c.name;

        LspSettings settings;
        settings.languages.insert_or_assign("python", LspCommandOverride{"pylsp", {}});
        // The lambda refers to settings, which is declared earlier and so outlives the future; a
        // future from std::async waits for its thread when destroyed, even if the assertion below
        // leaves the test.
        auto saving = std::async(std::launch::async, [&] { save_lsp_settings(dir_, settings); });
        ASSERT_EQ(saving.wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.name;
        // Rethrows whatever the save threw, so a failed save is not taken for a finished one.
        saving.get();
        EXPECT_EQ(load_lsp_settings(dir_), settings) << c.name;
    }
}

// Whatever the user wrote beside "languages" (a schema, notes of their own) outlives a save byte
// for byte, "languages" keeping its place among it; a file that is no settings object is replaced
// by the settings alone.
TEST_F(SettingsFile, SavingKeepsTheOtherTopLevelMembersAsWritten) {
    LspSettings settings;
    settings.languages.insert_or_assign("python", LspCommandOverride{"pylsp", {"-v"}});
    // The member as a save lays it out, without the two spaces before it, because the expected
    // texts below join it at different places.
    const std::string languages =
        "\"languages\": {\n    \"python\": {\n      \"command\": \"pylsp\",\n      \"args\": [\n        \"-v\"\n"
        "      ]\n    }\n  }";
    struct Case {
        const char* old_text;
        std::string saved;
    };
    for (const Case& c : {
             Case{"{\"$schema\":\"https://example.org/s.json\" , \"languages\": {\"r\": {\"command\": \"R\"}},\n"
                  "\t\"notes\": [ 2.50, -0, {\"a\": \"b\\\"}]\"} ]}",
                  "{\n  \"$schema\": \"https://example.org/s.json\",\n  " + languages +
                      ",\n  \"notes\": [ 2.50, -0, {\"a\": \"b\\\"}]\"} ]\n}\n"},
             Case{"{\n  \"theme\": {\n      \"dark\": true\n  },\n  \"n\": null\n}\n",
                  "{\n  \"theme\": {\n      \"dark\": true\n  },\n  \"n\": null,\n  " + languages + "\n}\n"},
             Case{"{\"langu\\u0061ges\": {}, \"k\\u00e9y\": \"v\"}",
                  "{\n  " + languages + ",\n  \"k\\u00e9y\": \"v\"\n}\n"},
             Case{"{\"languages\": {}, \"a\": 1} trailing", "{\n  " + languages + "\n}\n"},
             Case{"[{}]", "{\n  " + languages + "\n}\n"},
             Case{"", "{\n  " + languages + "\n}\n"},
             // A file that names a key twice does not load; saved, it does: the repeats go, with
             // every member whose value holds one.
             Case{"{\"n\": 1, \"keep\": {\"x\": 1}, \"n\": 2, \"drop\": [{\"y\": 1, \"y\": 2}]}",
                  "{\n  \"n\": 1,\n  \"keep\": {\"x\": 1},\n  " + languages + "\n}\n"},
         }) {
        write(c.old_text);
        save_lsp_settings(dir_, settings);
        EXPECT_EQ(read(), c.saved) << c.old_text;
        // Loading again shows that the members kept from the old text do not get in the way, even
        // where the old text itself would not load.
        EXPECT_EQ(load_lsp_settings(dir_), settings) << c.old_text;
    }
}

// What the user wrote inside an override beside its command and args (a note, a setting of a
// later version) outlives a save as written, and command and args keep their places among it. An
// override the save removes takes its members along; one it adds has command and args alone.
TEST_F(SettingsFile, SavingKeepsTheOtherMembersOfEachOverrideAsWritten) {
    LspSettings settings;
    settings.languages.insert_or_assign("python", LspCommandOverride{"pylsp", {"-v"}});
    // "python" is inserted before "c", and saved files list them in this order whatever the order
    // in the old text; the second case below has "c" first and still ends with "python" first.
    settings.languages.insert_or_assign("c", LspCommandOverride{"clangd", {}});
    // An override as it looks when nothing is kept from the old text; an empty list stays on one
    // line.
    const std::string c = "    \"c\": {\n      \"command\": \"clangd\",\n      \"args\": []\n    }";
    const std::string python_args = "\"args\": [\n        \"-v\"\n      ]";
    struct Case {
        const char* old_text;
        std::string saved;
    };
    // Command and args are replaced where they stand, and one that is absent is added behind the
    // kept members: "trace" in the second case stays between the command and the new args. An old
    // value that is no object, like the string for "python", has nothing to keep. In the last case
    // "env" goes because its value repeats "A", and of the two "note" members the first stays.
    for (const Case& k : {
             Case{R"({"languages": {"python": {"note": "mine" , "command": "old", "env": {"A": [1, 2.50]},)"
                  R"( "args": ["x"], "z": null}}})",
                  "{\n  \"languages\": {\n    \"python\": {\n      \"note\": \"mine\",\n      \"command\": \"pylsp\",\n"
                  "      \"env\": {\"A\": [1, 2.50]},\n      " +
                      python_args + ",\n      \"z\": null\n    },\n" + c + "\n  }\n}\n"},
             Case{R"({"languages": {"c": {"command": "cc", "trace": true}, "python": {"n\u006fte": 1}}})",
                  "{\n  \"languages\": {\n    \"python\": {\n      \"n\\u006fte\": 1,\n      \"command\": \"pylsp\",\n"
                  "      " +
                      python_args +
                      "\n    },\n    \"c\": {\n      \"command\": \"clangd\",\n      \"trace\": true,\n"
                      "      \"args\": []\n    }\n  }\n}\n"},
             Case{R"({"languages": {"r": {"command": "R", "note": "gone"}, "python": "not an override"}})",
                  "{\n  \"languages\": {\n    \"python\": {\n      \"command\": \"pylsp\",\n      " + python_args +
                      "\n    },\n" + c + "\n  }\n}\n"},
             Case{R"({"languages": {"python": {"command": "old", "env": {"A": 1, "A": 2}, "note": 1, "note": 2}}})",
                  "{\n  \"languages\": {\n    \"python\": {\n      \"command\": \"pylsp\",\n      \"note\": 1,\n"
                  "      " +
                      python_args + "\n    },\n" + c + "\n  }\n}\n"},
         }) {
        write(k.old_text);
        save_lsp_settings(dir_, settings);
        EXPECT_EQ(read(), k.saved) << k.old_text;
        EXPECT_EQ(load_lsp_settings(dir_), settings) << k.old_text;
    }
}

TEST_F(SettingsFile, SaveWritesPrettyJsonAndReplacesTheFile) {
    // The directory does not exist at this point, so the save has to create it.
    save_lsp_settings(dir_, {});
    EXPECT_EQ(read(), "{\n  \"languages\": {}\n}\n");

    LspSettings settings;
    settings.languages.insert_or_assign("python", LspCommandOverride{"pylsp", {}});
    settings.languages.insert_or_assign("c", LspCommandOverride{"clangd", {"--log=error"}});
    save_lsp_settings(dir_, settings);
    // The languages appear in the order of insertion, not sorted, so "python" comes before "c".
    EXPECT_EQ(read(),
              "{\n  \"languages\": {\n    \"python\": {\n      \"command\": \"pylsp\",\n      \"args\": []\n    },\n"
              "    \"c\": {\n      \"command\": \"clangd\",\n      \"args\": [\n        \"--log=error\"\n      ]\n"
              "    }\n  }\n}\n");
    EXPECT_EQ(load_lsp_settings(dir_), settings);
    // Nothing but the settings file is left in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SettingsFile, AFullDiskKeepsTheOldFileWhole) {
    LspSettings old;
    old.languages.insert_or_assign("python", LspCommandOverride{"pylsp", {}});
    save_lsp_settings(dir_, old);
    const std::string before = read();
    LspSettings bigger;
    // Each of the 200 arguments takes a line of about 21 bytes, some 4200 in all, so the new text
    // is well past the 1000 bytes allowed below while the old one is far under it.
    bigger.languages.insert_or_assign("python",
                                      LspCommandOverride{"pylsp", std::vector<std::string>(200, "--verbose")});
    // The statement runs in a child process, so the limit set there does not reach this one. The
    // expected message names a temporary file beside lsp.json: the write fails there, before the
    // settings file is touched.
    EXPECT_EXIT(
        {
            zarvo::testing::fill_disk_after(1000);
            try {
                save_lsp_settings(dir_, bigger);
            } catch (const LspError& e) {
                std::fputs(e.details.c_str(), stderr);
                // Exit code 0 stands only for an error of kind io. Another kind, or a save that
                // succeeds, ends with 1.
                std::_Exit(e.kind == LspErrorKind::io ? 0 : 1);
            }
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(0), "^write .*/lsp.json.tmp.[^/]*: File too large \\(os error 27\\)$");
    // The child worked in the same directory, so its failed save would show here as a changed
    // file, or in the count below as a leftover temporary file.
    EXPECT_EQ(read(), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SettingsFile, UnwritableDirectoryIsAnIoError) {
    fs::create_directories(dir_.parent_path());
    // A regular file takes the place of the directory, so creating the directory must fail, and
    // the error has to name that step and path.
    std::ofstream(dir_) << "a file where the directory should be";
    try {
        save_lsp_settings(dir_, {});
        ADD_FAILURE() << "saved";
    } catch (const LspError& e) {
        EXPECT_EQ(e.kind, LspErrorKind::io);
        EXPECT_EQ(e.details.rfind("create " + dir_.string() + ": ", 0), 0u) << e.details;
    }
}

// A settings file linked from a folder of dotfiles stays a link, and the file it leads to holds the
// saved settings; a link that leads nowhere yet gets its file made.
TEST_F(SettingsFile, SavingThroughALinkKeepsTheLinkAndWritesWhereItLeads) {
    const fs::path dotfiles = dir_.parent_path() / "dotfiles";
    struct Case {
        const char* name;
        fs::path target;
        bool target_exists;
    };
    // A relative target is resolved from the directory that holds the link, so
    // "../dotfiles/lsp.json" leads from config to its sibling, whatever the working directory is.
    for (const Case& c : {Case{"relative", fs::path("..") / "dotfiles" / "lsp.json", true},
                          Case{"absolute", dotfiles / "lsp.json", true},
                          Case{"dangling", fs::path("..") / "dotfiles" / "lsp.json", false}}) {
        // remove_all deletes a link and not what it leads to, so both directories are cleared
        // separately.
        fs::remove_all(dir_);
        fs::remove_all(dotfiles);
        fs::create_directories(dir_);
        fs::create_directories(dotfiles);
        if (c.target_exists) std::ofstream(dotfiles / "lsp.json") << R"({"languages": {"r": {"command": "R"}}})";
        fs::create_symlink(c.target, dir_ / "lsp.json");

        LspSettings settings;
        settings.languages.insert_or_assign("python", LspCommandOverride{"pylsp", {}});
        save_lsp_settings(dir_, settings);

        ASSERT_TRUE(fs::is_symlink(dir_ / "lsp.json")) << c.name;
        // The link must hold the same target text as before, so a relative link is not turned into
        // an absolute one.
        EXPECT_EQ(fs::read_symlink(dir_ / "lsp.json"), c.target) << c.name;
        std::ifstream in(dotfiles / "lsp.json");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
                  "{\n  \"languages\": {\n    \"python\": {\n      \"command\": \"pylsp\",\n      \"args\": []\n"
                  "    }\n  }\n}\n")
            << c.name;
        EXPECT_EQ(load_lsp_settings(dir_), settings) << c.name;
        // One entry means that no temporary file stays behind in the folder the link leads to.
        EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), fs::directory_iterator()), 1) << c.name;
    }
}

TEST_F(SettingsFile, SavingKeepsTheFilesPermissions) {
    // Modes 0644 and 0600. A save that gave each new file one fixed mode could match only one of
    // them.
    for (const fs::perms perms :
         {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
          fs::perms::owner_read | fs::perms::owner_write}) {
        write("{}");
        fs::permissions(dir_ / "lsp.json", perms);
        save_lsp_settings(dir_, {});
        EXPECT_EQ(fs::status(dir_ / "lsp.json").permissions(), perms);
        EXPECT_EQ(read(), "{\n  \"languages\": {}\n}\n");
    }
}

}  // namespace
}  // namespace zarvo::lsp
