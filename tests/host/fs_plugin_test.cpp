// The file-access plug-in as the page meets it through the real browser test host: the flags of
// folder calls, calls that block on the disk, and symbolic links acted on as themselves.

#include "browser_session.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace zarvo::testing;
using namespace std::chrono_literals;

class FsPlugin : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new BrowserServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override { page = server->open_page(); }

    json::object fs_call(const std::string& command, json::object args) {
        return call(*page, "plugin:fs|" + command, std::move(args));
    }

    static BrowserServer* server;
    std::unique_ptr<WebSocketClient> page;
    TemporaryDirectory work;
};
BrowserServer* FsPlugin::server = nullptr;

std::string error_of(const json::object& answer) {
    return answer.contains("err") ? std::string(answer.at("err").as_string()) : std::string("(ok)");
}

TEST_F(FsPlugin, FolderCallsReadTheirFlagsBesideThePath) {
    const fs::path dir = work.path();
    auto fill = [](const fs::path& folder) {
        fs::create_directories(folder / "sub");
        std::ofstream(folder / "sub" / "inside.txt") << "inside";
        std::ofstream(folder / ".hidden") << "hidden";
    };
    fill(dir / "full");
    fill(dir / "kept");
    struct Case {
        std::string what, command;
        json::object args;
        bool ok;
        std::string error_start;
    } cases[] = {
        {"nested folders at once",
         "mkdir",
         {{"path", (dir / "a" / "b" / "c").string()}, {"recursive", true}},
         true,
         ""},
        {"a folder in a missing one",
         "mkdir",
         {{"path", (dir / "x" / "y").string()}},
         false,
         "failed to create directory at path: "},
        {"a folder that exists",
         "mkdir",
         {{"path", (dir / "kept").string()}, {"recursive", false}},
         false,
         "failed to create directory at path: "},
        {"a flag of the wrong type",
         "mkdir",
         {{"path", (dir / "x" / "y").string()}, {"recursive", "yes"}},
         false,
         "invalid args `recursive` for command `plugin:fs|mkdir`: "},
        {"a folder with what it holds", "remove", {{"path", (dir / "full").string()}, {"recursive", true}}, true, ""},
        {"a folder that holds anything, without the flag",
         "remove",
         {{"path", (dir / "kept").string()}},
         false,
         "failed to remove path: "},
    };
    for (auto& c : cases) {
        auto answer = fs_call(c.command, c.args);
        if (c.ok) {
            EXPECT_TRUE(answer.contains("ok")) << c.what << ": " << error_of(answer);
        } else {
            EXPECT_TRUE(error_of(answer).starts_with(c.error_start)) << c.what << ": " << error_of(answer);
        }
    }
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(dir / "full"));
    EXPECT_EQ(read_file(dir / "kept" / "sub" / "inside.txt"), "inside");
    EXPECT_EQ(read_file(dir / "kept" / ".hidden"), "hidden");
}

// Calls on one path run one after another, in the order they came, whatever each of them meets:
// here a refused read of a named pipe, then two saves that replace the pipe with a file.
TEST_F(FsPlugin, CallsOnOnePathAnswerInTheOrderTheyCame) {
    const fs::path pipe = work.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::ofstream(work.path() / "other.txt") << "other";

    const int read = send_call(*page, "plugin:fs|read_text_file", {{"path", pipe.string()}});
    const int first = send_call(*page, "plugin:fs|write_text_file", {{"path", pipe.string()}, {"contents", "first"}});
    const int second = send_call(*page, "plugin:fs|write_text_file", {{"path", pipe.string()}, {"contents", "second"}});
    const int cheap = send_call(*page, "plugin:fs|read_text_file", {{"path", (work.path() / "other.txt").string()}});

    std::vector<json::value> order;
    std::map<std::int64_t, json::object> answers;
    for (int i = 0; i < 4; ++i) {
        auto next = next_answer(*page);
        if (next.at("id") != cheap) order.push_back(next.at("id"));
        answers[next.at("id").as_int64()] = next;
    }
    EXPECT_EQ(order, (std::vector<json::value>{read, first, second}));
    EXPECT_EQ(error_of(answers[read]), "failed to open file at path: " + pipe.string() + ": not a regular file");
    EXPECT_TRUE(answers[second].contains("ok")) << json::serialize(answers[second]);
    EXPECT_EQ(answers[cheap].at("ok"), "other");
    EXPECT_EQ(read_file(pipe), "second");
}

// A named pipe or a device in a file's place would hold a reading call until a writer came, and
// the quit behind it: every call that reads a file answers at once instead.
TEST_F(FsPlugin, CallsThatReadAFileRefuseWhatIsNoRegularFile) {
    const fs::path pipe = work.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string refusal = ": not a regular file";
    struct Case {
        std::string what, command;
        json::object args;
        std::string error;
    } cases[] = {
        {"read as text",
         "read_text_file",
         {{"path", pipe.string()}},
         "failed to open file at path: " + pipe.string() + refusal},
        {"read as bytes",
         "read_file",
         {{"path", pipe.string()}},
         "failed to open file at path: " + pipe.string() + refusal},
        {"appended to",
         "write_text_file",
         {{"path", pipe.string()}, {"contents", "x"}, {"append", true}},
         "failed to open file at path: " + pipe.string() + refusal},
        {"copied",
         "copy_file",
         {{"fromPath", pipe.string()}, {"toPath", (work.path() / "copy").string()}},
         "failed to copy file from path: " + pipe.string() + " to " + (work.path() / "copy").string() +
             ": open: not a regular file"},
        {"a device read as text",
         "read_text_file",
         {{"path", "/dev/null"}},
         "failed to open file at path: /dev/null" + refusal},
    };
    std::map<int, const Case*> sent;
    for (const auto& c : cases) sent[send_call(*page, "plugin:fs|" + c.command, c.args)] = &c;
    std::map<int, std::string> errors;
    try {
        for (std::size_t i = 0; i < sent.size(); ++i) {
            auto answer = next_answer(*page);
            errors[static_cast<int>(answer.at("id").as_int64())] = error_of(answer);
        }
    } catch (const std::exception& e) {
        // Meeting the blocked opens lets them end, so the suite reports the failure and quits.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
        FAIL() << "a call did not answer: " << e.what();
    }
    for (const auto& [id, c] : sent) EXPECT_EQ(errors[id], c->error) << c->what;
    EXPECT_FALSE(fs::exists(work.path() / "copy"));
    struct stat still {};
    ASSERT_EQ(::lstat(pipe.c_str(), &still), 0);
    EXPECT_TRUE(S_ISFIFO(still.st_mode));
}

/// Every file under `root`, hidden ones too, with its contents; links by where they lead.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), root).string();
        if (it->is_symlink())
            files[name] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            files[name] = read_file(it->path());
        else
            files[name] = "(folder)";
    }
    return files;
}

// A new file takes its name only while no entry has it, so one another program made meanwhile
// keeps its bytes, and a dangling link is not written through to make what it names. Nothing is
// left behind beside it either way.
TEST_F(FsPlugin, ANewFileNeverReplacesAnEntry) {
    using Files = std::map<std::string, std::string>;
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> place;  // what is at the name before the call
        bool append;
        bool made;
        Files after;
    } cases[] = {
        {"a free name", [](const fs::path&) {}, false, true, {{"new.txt", "new"}}},
        {"a free name, appended to", [](const fs::path&) {}, true, true, {{"new.txt", "new"}}},
        {"a file", [](const fs::path& at) { std::ofstream(at) << "theirs"; }, false, false, {{"new.txt", "theirs"}}},
        {"a file, appended to",
         [](const fs::path& at) { std::ofstream(at) << "theirs"; },
         true,
         false,
         {{"new.txt", "theirs"}}},
        {"a dangling link",
         [](const fs::path& at) { fs::create_symlink("missing.txt", at); },
         false,
         false,
         {{"new.txt", "-> missing.txt"}}},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }, false, false, {{"new.txt", "(folder)"}}},
    };
    // A copy made under a new name (a paste in the tree) takes its name the same way.
    const fs::path source = work.path() / "source.txt";
    std::ofstream(source) << "new";
    int row = 0;
    for (const bool copy : {false, true}) {
        for (const auto& c : cases) {
            if (copy && c.append) continue;
            const std::string what = (copy ? "copied onto " : "written onto ") + c.what;
            const fs::path ws = work.path() / ("ws" + std::to_string(row++));
            fs::create_directories(ws);
            const fs::path at = ws / "new.txt";
            c.place(at);
            const auto answer =
                copy ? fs_call("copy_file",
                               {{"fromPath", source.string()}, {"toPath", at.string()}, {"createNew", true}})
                     : fs_call("write_text_file",
                               {{"path", at.string()}, {"contents", "new"}, {"append", c.append}, {"createNew", true}});
            const std::string failure = copy
                                            ? "failed to copy file from path: " + source.string() + " to " + at.string()
                                            : "failed to write file at path: " + at.string();
            EXPECT_EQ(error_of(answer), c.made ? "(ok)" : failure + ": an entry already exists at " + at.string())
                << what;
            EXPECT_EQ(snapshot(ws), c.after) << what;
        }
    }
}

// A file larger than one answer to the page can hold could never be shown: it is refused before
// it is read, so a file of many gigabytes costs the host nothing. The one here is sparse.
TEST_F(FsPlugin, AWholeFileTooLargeToAnswerIsRefusedUnread) {
    const fs::path large = work.path() / "large.log";
    std::ofstream(large) << "start";
    fs::resize_file(large, std::uint64_t{1} << 31);
    const std::string refusal = "failed to read file at path: " + large.string() +
                                ": the file is larger than the 2147483647 bytes one answer to the page can hold";
    for (const char* command : {"read_text_file", "read_file"}) {
        EXPECT_EQ(error_of(fs_call(command, {{"path", large.string()}})), refusal) << command;
    }
    // A small file beside it reads as ever.
    std::ofstream(work.path() / "small.txt") << "small";
    EXPECT_EQ(fs_call("read_text_file", {{"path", (work.path() / "small.txt").string()}}).at("ok"), "small");
}

// Text in another encoding would reach the page with U+FFFD in place of its bytes, and a save
// would write those in: it is refused as text, and the file stays as it was. Valid UTF-8 comes
// back byte for byte, a byte-order mark and NUL bytes included.
TEST_F(FsPlugin, TextThatIsNotUtf8IsRefusedAsText) {
    struct Case {
        std::string what, bytes;
        std::size_t invalid_at;  // std::string::npos: valid
    } cases[] = {
        {"Latin-1", "x = 'caf\xe9'\n", 8},
        {"UTF-16 with its byte-order mark", std::string("\xff\xfex\0=\0", 6), 0},
        {"a sequence cut off at the end", "ok \xe2\x82", 3},
        {"UTF-8 with a byte-order mark", "\xef\xbb\xbfx = 1\n", std::string::npos},
        {"NUL bytes", std::string("a\0\0b\n", 5), std::string::npos},
    };
    for (const auto& c : cases) {
        const fs::path file = work.path() / "file.txt";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        const json::object text = fs_call("read_text_file", {{"path", file.string()}});
        if (c.invalid_at == std::string::npos) {
            ASSERT_EQ(error_of(text), "(ok)") << c.what;
            EXPECT_EQ(std::string(text.at("ok").as_string()), c.bytes) << c.what;
        } else {
            EXPECT_EQ(error_of(text), "failed to read file at path: " + file.string() +
                                          ": the file is not UTF-8 text (invalid at byte " +
                                          std::to_string(c.invalid_at) + "); Zarvo opens text only as UTF-8")
                << c.what;
        }
        EXPECT_EQ(read_file(file), c.bytes) << c.what;
    }
}

TEST_F(FsPlugin, SymbolicLinksAreActedOnAsThemselves) {
    // Outside the workspace: a file, a folder holding a hidden file, and a hidden folder's file.
    const fs::path outside = work.path() / "outside";
    fs::create_directories(outside / "folder");
    std::ofstream(outside / "target.txt") << "target";
    std::ofstream(outside / "folder" / ".env") << "secret";
    std::ofstream(outside / "folder" / "visible.txt") << "visible";
    fs::create_directories(outside / ".keys");
    std::ofstream(outside / ".keys" / "key.txt") << "key";
    const auto before = snapshot(outside);

    struct Link {
        std::string name;
        fs::path target;
    } links[] = {
        {"file", outside / "target.txt"},
        {"folder", outside / "folder"},
        {"dangling", outside / "missing.txt"},
        {"hidden-target", outside / ".keys" / "new.txt"},
        {"hidden-file", outside / ".keys" / "key.txt"},
    };
    enum class Op { remove, rename, copy, write, stat };
    const std::pair<Op, std::string> ops[] = {
        {Op::remove, "remove"}, {Op::rename, "rename"}, {Op::copy, "copy"}, {Op::write, "write"}, {Op::stat, "stat"}};

    int row = 0;
    for (const auto& link : links) {
        for (const auto& [op, op_name] : ops) {
            const std::string what = op_name + " of a link to " + link.name;
            const fs::path ws = work.path() / ("ws" + std::to_string(row++));
            fs::create_directories(ws);
            const fs::path at = ws / "shortcut";
            fs::create_symlink(link.target, at);
            std::ofstream(ws / "source.txt") << "copied";

            json::object answer;
            switch (op) {
            case Op::remove:
                // The tree removes what it shows as a folder recursively.
                answer = fs_call("remove", {{"path", at.string()}, {"recursive", true}});
                break;
            case Op::rename:
                answer = fs_call("rename", {{"oldPath", at.string()}, {"newPath", (ws / "renamed").string()}});
                break;
            case Op::copy:
                answer = fs_call("copy_file", {{"fromPath", (ws / "source.txt").string()}, {"toPath", at.string()}});
                break;
            case Op::write:
                answer = fs_call("write_text_file", {{"path", at.string()}, {"contents", "written"}});
                break;
            case Op::stat: answer = fs_call("stat", {{"path", at.string()}}); break;
            }
            ASSERT_TRUE(answer.contains("ok")) << what << ": " << error_of(answer);
            std::error_code ec;
            const auto status = fs::symlink_status(at, ec);
            switch (op) {
            case Op::remove: EXPECT_FALSE(fs::exists(status)) << what; break;
            case Op::rename:
                EXPECT_FALSE(fs::exists(status)) << what;
                EXPECT_EQ(fs::read_symlink(ws / "renamed", ec), link.target) << what;
                break;
            case Op::copy:
                EXPECT_TRUE(fs::is_regular_file(status)) << what;
                EXPECT_EQ(read_file(at), "copied") << what;
                break;
            case Op::write:
                EXPECT_TRUE(fs::is_regular_file(status)) << what;
                EXPECT_EQ(read_file(at), "written") << what;
                break;
            case Op::stat: {
                const auto& info = answer.at("ok").as_object();
                EXPECT_EQ(info.at("isSymlink"), true) << what;
                EXPECT_EQ(info.at("isFile"), false) << what;
                EXPECT_EQ(info.at("isDirectory"), false) << what;
                EXPECT_EQ(info.at("size").to_number<std::uint64_t>(), link.target.string().size()) << what;
                EXPECT_TRUE(fs::is_symlink(status)) << what;
                break;
            }
            }
            EXPECT_EQ(snapshot(outside), before) << what << " changed what the link leads to";
        }
    }
}

TEST_F(FsPlugin, ReadingThroughALinkIsJudgedWhereItLeads) {
    const fs::path outside = work.path() / "outside";
    fs::create_directories(outside / ".keys");
    std::ofstream(outside / "target.txt") << "target";
    std::ofstream(outside / ".keys" / "key.txt") << "key";
    const fs::path ws = work.path() / "ws";
    fs::create_directories(ws);
    fs::create_symlink(outside / "target.txt", ws / "shortcut.txt");
    fs::create_symlink(outside / ".keys" / "key.txt", ws / "key.txt");
    fs::create_symlink(outside / "missing.txt", ws / "dangling.txt");

    struct Case {
        std::string what, command;
        fs::path path;
        json::value ok;  // null: an error starting with `error_start`
        std::string error_start;
    } cases[] = {
        {"a link to a file reads the file", "read_text_file", ws / "shortcut.txt", "target", ""},
        {"a link into a hidden folder is refused", "read_text_file", ws / "key.txt", nullptr,
         "forbidden path: " + (ws / "key.txt").string()},
        {"a dangling link has nothing to read", "read_text_file", ws / "dangling.txt", nullptr,
         "failed to open file at path: "},
        {"a dangling link is an entry", "exists", ws / "dangling.txt", true, ""},
        {"a link into a hidden folder is an entry too", "exists", ws / "key.txt", true, ""},
        {"a missing name is none", "exists", ws / "none.txt", false, ""},
    };
    for (const auto& c : cases) {
        auto answer = fs_call(c.command, {{"path", c.path.string()}});
        if (!c.ok.is_null()) {
            EXPECT_EQ(answer.contains("ok") ? answer.at("ok") : json::value("(error) " + error_of(answer)), c.ok)
                << c.what;
        } else {
            EXPECT_TRUE(error_of(answer).starts_with(c.error_start)) << c.what << ": " << error_of(answer);
        }
    }

    // A listing says which entries are links, and shows a linked file as a file.
    auto listing = fs_call("read_dir", {{"path", ws.string()}});
    ASSERT_TRUE(listing.contains("ok")) << error_of(listing);
    std::set<std::string> links;
    for (const auto& entry : listing.at("ok").as_array()) {
        const auto& e = entry.as_object();
        if (e.at("isSymlink").as_bool()) links.insert(std::string(e.at("name").as_string()));
        if (e.at("name") == "shortcut.txt") {
            EXPECT_EQ(e.at("isFile"), true);
        }
    }
    EXPECT_EQ(links, (std::set<std::string>{"dangling.txt", "key.txt", "shortcut.txt"}));
}

}  // namespace

// The watches the core holds in the server process, as the kernel lists them.
std::size_t inotify_watches(int pid) {
    std::size_t count = 0;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fdinfo")) {
        std::ifstream info(fd.path());
        for (std::string line; std::getline(info, line);) count += line.starts_with("inotify wd:");
    }
    return count;
}

// The notices of one channel, in order, each the folders it names; answers met on the way are
// kept for `next_answer`, and messages of other channels pass by.
class Notices {
public:
    Notices(WebSocketClient& page, std::int64_t channel) : page_(page), channel_(channel) {}

    std::set<std::string> next() {
        while (waiting_.empty()) {
            json::value batch = json::parse(page_.receive());
            for (auto& message : batch.as_array()) {
                auto& object = message.as_object();
                if (object.contains("id")) {
                    page_.held.push_back(std::move(object));
                } else if (object.contains("message") && object.at("channel").to_number<std::int64_t>() == channel_) {
                    std::set<std::string> folders;
                    for (const auto& path : object.at("message").at("paths").as_array())
                        folders.emplace(path.as_string());
                    waiting_.push_back(std::move(folders));
                }
            }
        }
        std::set<std::string> folders = std::move(waiting_.front());
        waiting_.pop_front();
        return folders;
    }

private:
    WebSocketClient& page_;
    std::int64_t channel_;
    std::deque<std::set<std::string>> waiting_;
};

// The files tree watches the open folder and its open subfolders, each alone: the page hears of
// an entry made, removed or renamed in one of them, with the folder as the page named it; a
// folder the scope refuses or that cannot be watched is refused and leaves no watch behind, and
// once the watch ends, no watch is left in the process.
TEST_F(FsPlugin, WatchTellsOfEntriesChangedInEachFolderAloneUntilUnwatched) {
    const fs::path root = work.path() / "root";
    fs::create_directories(root / "node_modules" / "pkg");
    std::ofstream(root / "old.txt") << "old";
    std::ofstream(root / "gone.txt") << "gone";
    fs::create_directories(work.path() / ".hidden");
    fs::create_directory_symlink(root, work.path() / "link");
    const int pid = server->process->pid();
    const std::size_t before = inotify_watches(pid);

    struct Refused {
        std::string what;
        fs::path path;
        std::string error;
    } refused[] = {
        {"a hidden folder", work.path() / ".hidden", "forbidden path: " + (work.path() / ".hidden").string()},
        {"a missing folder", work.path() / "missing",
         "failed to watch path: " + (work.path() / "missing").string() + ": No such file or directory (os error 2)"},
        {"a file", root / "old.txt",
         "failed to watch path: " + (root / "old.txt").string() + ": Not a directory (os error 20)"},
    };
    for (const auto& c : refused) {
        // The good folder first: a refusal leaves none of the call's folders watched.
        auto answer =
            fs_call("watch", {{"paths", json::array{root.string(), c.path.string()}}, {"onEvent", "__CHANNEL__:40"}});
        EXPECT_EQ(error_of(answer), c.error) << c.what;
        EXPECT_EQ(inotify_watches(pid), before) << c.what;
    }

    // The folder named through a link is the same folder: one watch serves both names.
    const std::string root_named = root.string();
    const std::string link_named = (work.path() / "link").string();
    auto answer = fs_call("watch", {{"paths", json::array{root_named, link_named}}, {"onEvent", "__CHANNEL__:41"}});
    ASSERT_TRUE(answer.contains("ok")) << error_of(answer);
    const auto rid = answer.at("ok").as_int64();
    Notices notices(*page, 41);
    EXPECT_EQ(inotify_watches(pid), before + 1);

    struct Change {
        std::string what;
        std::function<void()> act;
    } changes[] = {
        {"a file made", [&] { std::ofstream(root / "out.csv") << "a"; }},
        {"a file removed", [&] { fs::remove(root / "gone.txt"); }},
        {"a file renamed", [&] { fs::rename(root / "old.txt", root / "new.txt"); }},
        {"a folder made", [&] { fs::create_directory(root / "made"); }},
    };
    for (const auto& c : changes) {
        c.act();
        // Each change here makes its own notice, for the folder under both its names.
        EXPECT_EQ(notices.next(), (std::set<std::string>{root_named, link_named})) << c.what;
    }
    // What lies below the folder costs nothing: no watch was added for it.
    EXPECT_EQ(inotify_watches(pid), before + 1);

    EXPECT_TRUE(fs_call("unwatch", {{"rid", rid}}).contains("ok"));
    EXPECT_EQ(inotify_watches(pid), before);
    EXPECT_EQ(error_of(fs_call("unwatch", {{"rid", rid}})), "no watch has the handle " + std::to_string(rid));
}

// Whether the server's inotify watches fall to `count` (generous wait; no claim about speed).
bool inotify_watches_fall_to(int pid, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (inotify_watches(pid) != count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// A page lost abruptly (its tab killed, its process crashed) never unwatches: its watches end
// with its connection, although nothing changes in their folders.
TEST_F(FsPlugin, APageLostLeavesNoWatchBehind) {
    const int pid = server->process->pid();
    const std::size_t before = inotify_watches(pid);
    auto answer = fs_call("watch", {{"paths", json::array{work.path().string()}}, {"onEvent", "__CHANNEL__:42"}});
    ASSERT_TRUE(answer.contains("ok")) << error_of(answer);
    ASSERT_EQ(inotify_watches(pid), before + 1);

    page.reset();
    EXPECT_TRUE(inotify_watches_fall_to(pid, before)) << inotify_watches(pid);
}
