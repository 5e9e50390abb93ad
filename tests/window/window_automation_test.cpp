// The real window, started by WebKitWebDriver as `zarvo --automation` on an X server of the test's
// own: the embedded page loads and shows the welcome screen, calls reach the core through the
// page's IPC object and their answers, events and channel messages come back in order, a
// screenshot shows the window, and ending the session ends the program.

#include "host/app_config.hpp"
#include "png_image.hpp"
#include "support/process_end.hpp"
#include "window_fixture.hpp"
#include "x_window_icons.hpp"
#include "x_window_picture.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace zarvo::testing;
using namespace std::chrono_literals;

/// Posts `requests` through the page's IPC object after subscribing to what the core sends back,
/// and completes with `take(messages)` once `ready(messages)` holds; `messages` are every message
/// received from then on, in arrival order. Both are function bodies: the page's policy allows
/// no eval, so they become part of the script itself.
json::value exchange(WebDriver& driver, json::array requests, const std::string& ready, const std::string& take) {
    const std::string script =
        "const ready = (messages) => {" + ready + "};\n" + "const take = (messages) => {" + take + "};\n" + R"js(
const done = arguments[arguments.length - 1];
const ipc = window.__ZARVO_IPC__;
if (!ipc) { done({ error: "the page has no IPC object" }); return; }
const messages = [];
let finished = false;
let stop = null;
stop = ipc.onReceive((batch) => {
  if (finished) return;
  for (const m of JSON.parse(batch)) messages.push(m);
  if (!ready(messages)) return;
  finished = true;
  if (stop) stop();
  done(take(messages));
});
for (const request of arguments[0]) ipc.postMessage(JSON.stringify(request));
)js";
    return driver.execute_async(script, json::array{std::move(requests)});
}

/// The web processes (WebKit's, which draw the page) among the processes of `group`.
std::vector<int> web_processes(int group) {
    std::vector<int> found;
    for (int pid : processes_in_group(group)) {
        std::string name;
        std::ifstream("/proc/" + std::to_string(pid) + "/comm") >> name;
        if (name.starts_with("WebKitWebProces")) found.push_back(pid);
    }
    return found;
}

/// A folder of `file_count` files (a multiple of 100) in 100 folders, with one match of "needle"
/// each: a streamed search of it sends `file_count` channel messages and then its done message.
void make_needle_tree(const fs::path& tree, int file_count) {
    for (int dir = 0; dir < 100; ++dir) {
        const fs::path sub = tree / ("d" + std::to_string(dir));
        fs::create_directories(sub);
        for (int i = 0; i < file_count / 100; ++i)
            std::ofstream(sub / ("f" + std::to_string(i) + ".txt")) << "needle\n";
    }
}

/// The call `id` searching `tree` for "needle", streaming its results to `channel`.
json::value needle_search(int id, const fs::path& tree, std::uint32_t channel) {
    return {{"id", id},
            {"cmd", "search_in_files_streaming"},
            {"args",
             {{"root", tree.string()},
              {"query", "needle"},
              {"options",
               {{"caseSensitive", true},
                {"wholeWord", false},
                {"regex", false},
                {"maxResults", 1000000},
                {"maxPerFile", nullptr}}},
              {"onEvent", "__CHANNEL__:" + std::to_string(channel)}}}};
}

TEST_F(WindowAutomation, RunsTheEmbeddedPageAndItsCallsThenEndsWithTheSession) {
    open_window();
    // A folder of 10,000 files with one match each: the streamed search sends 10,000 channel
    // messages and then its done message.
    const fs::path tree = scratch.path() / "tree";
    constexpr int file_count = 10000;
    make_needle_tree(tree, file_count);

    // The driver knows the browser by the application's name and version.
    const auto capability = [&](const char* key) {
        const auto* granted = driver->capabilities().if_object();
        const auto* value = granted ? granted->if_contains(key) : nullptr;
        return value ? *value : json::value();
    };
    EXPECT_EQ(capability("browserName"), "zarvo");
    EXPECT_EQ(capability("browserVersion"), json::value(zarvo::host::app_version));

    // The page comes from the embedded assets under the private origin, and the app renders
    // its welcome screen into it.
    EXPECT_EQ(driver->command("GET", "/url"), "zarvo://localhost/index.html");
    const std::string heading = driver->find_xpath("//h2[normalize-space()='Get started with zarvo']");
    EXPECT_EQ(driver->command("GET", "/element/" + heading + "/displayed"), true);
    driver->find_xpath("//button[.//span[normalize-space()='Open Folder']]");
    json::value scripts = driver->execute_async(
        "arguments[0]([...document.querySelectorAll('script[src], link[rel=stylesheet]')]"
        ".map((e) => e.src || e.href));");
    ASSERT_TRUE(scripts.is_array() && !scripts.as_array().empty()) << json::serialize(scripts);
    for (const auto& source : scripts.as_array()) {
        EXPECT_TRUE(source.as_string().starts_with("zarvo://localhost/assets/")) << source;
    }

    // The stylesheet arrives typed as CSS, so the page is styled: the heading is semibold.
    json::value styles = driver->execute_async(R"js(
const sheets = [...document.styleSheets].filter((s) => s.href && s.href.startsWith("zarvo://localhost/assets/"));
const heading = [...document.querySelectorAll("h2")].find((h) => h.textContent.trim() === "Get started with zarvo");
arguments[0]({ rules: sheets.map((s) => s.cssRules.length), weight: heading ? getComputedStyle(heading).fontWeight : null });)js");
    ASSERT_TRUE(styles.is_object()) << json::serialize(styles);
    ASSERT_FALSE(styles.at("rules").as_array().empty()) << json::serialize(styles);
    for (const auto& rules : styles.at("rules").as_array())
        EXPECT_GT(rules.to_number<int>(), 0) << json::serialize(styles);
    EXPECT_EQ(styles.at("weight"), "600");

    // A picture of the window, kept in the test output: a whole PNG that shows more than a blank.
    // Two animation frames first, so the styled page has been drawn.
    driver->execute_async("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0](true)));");
    const std::string png = driver->screenshot_png();
    std::ofstream(output_directory() / "window-main.png", std::ios::binary) << png;
    PngImage image = decode_png(png);
    EXPECT_GE(image.width, 400u);
    EXPECT_GE(image.height, 300u);
    EXPECT_GE(distinct_colours(image, 16), 16u) << "the screenshot looks blank";

    // A command and its answer.
    const std::set<std::string> statuses{"skipped", "pending", "hydrated", "timed_out", "failed"};
    json::value answer =
        exchange(*driver, {json::object{{"id", 900001}, {"cmd", "get_shell_env_status"}, {"args", json::object{}}}},
                 "return messages.some((m) => m.id === 900001);", "return messages.find((m) => m.id === 900001);");
    ASSERT_TRUE(answer.is_object() && answer.as_object().contains("ok")) << json::serialize(answer);
    ASSERT_TRUE(answer.at("ok").is_string()) << json::serialize(answer);
    EXPECT_TRUE(statuses.contains(std::string(answer.at("ok").as_string()))) << json::serialize(answer);

    // The login shell's PATH settles once and the page hears it as "path-resolved" (perhaps
    // before anyone here listened: the automation record keeps every batch).
    json::value resolved = driver->execute_async(R"js(
const done = arguments[0];
const poll = () => {
  for (const batch of window.__ZARVO_RECEIVED__)
    for (const m of JSON.parse(batch)) if (m.event === "path-resolved") { done(m.payload); return; }
  setTimeout(poll, 50);
};
poll();)js");
    ASSERT_TRUE(resolved.is_object()) << json::serialize(resolved);
    EXPECT_EQ(resolved.at("status"), "hydrated") << json::serialize(resolved);
    // ... and the status the command reports from then on is the same.
    answer =
        exchange(*driver, {json::object{{"id", 900002}, {"cmd", "get_shell_env_status"}, {"args", json::object{}}}},
                 "return messages.some((m) => m.id === 900002);", "return messages.find((m) => m.id === 900002);");
    EXPECT_EQ(answer, (json::value{{"id", 900002}, {"ok", "hydrated"}}));

    // 10,000 channel messages arrive with indexes 0, 1, 2 ... in that order, then the end notice
    // counting them; the command's own answer comes too.
    constexpr std::uint32_t channel = 4000000001u;
    const json::value search = needle_search(900003, tree, channel);
    json::value streamed = exchange(*driver, {search},
                                    "return messages.some((m) => m.channel === " + std::to_string(channel) +
                                        " && 'end' in m) && messages.some((m) => m.id === 900003);",
                                    "const channel = " + std::to_string(channel) + ";\n" + R"js(
const ours = messages.filter((m) => m.channel === channel);
const sent = ours.filter((m) => 'index' in m);
const files = new Set(sent.filter((m) => m.message.kind === 'match').map((m) => m.message.file.path));
return {
  answer: messages.find((m) => m.id === 900003),
  count: sent.length,
  inOrder: sent.every((m, at) => m.index === at),
  end: ours.find((m) => 'end' in m).end,
  endIsLast: 'end' in ours[ours.length - 1],
  last: sent.length ? sent[sent.length - 1].message : null,
  distinctFiles: files.size,
  sample: sent.length ? sent[0].message : null,
};)js");
    ASSERT_TRUE(streamed.is_object()) << json::serialize(streamed);
    EXPECT_EQ(streamed.at("answer"), (json::value{{"id", 900003}, {"ok", nullptr}}));
    EXPECT_EQ(streamed.at("count"), file_count + 1);
    EXPECT_EQ(streamed.at("inOrder"), true);
    EXPECT_EQ(streamed.at("end"), file_count + 1);
    EXPECT_EQ(streamed.at("endIsLast"), true);
    EXPECT_EQ(streamed.at("last"), (json::value{{"kind", "done"}, {"truncated", false}}));
    EXPECT_EQ(streamed.at("distinctFiles"), file_count) << json::serialize(streamed.at("sample"));

    // Ending the session closes the window, and the program ends with it.
    const int group = driver->process_group();
    const auto running = program_processes(group);
    ASSERT_EQ(running.size(), 1u) << "the program under the driver";
    EXPECT_EQ(driver->end_session(), 200);
    // The deadline is only reached when the program hangs.
    EXPECT_TRUE(ends_within(running.front(), 120s)) << "the program still runs after the session ended";
}

// The web view pulls a local file asked for whole through the "asset" scheme's stream: every
// byte arrives with its length and type.
TEST_F(WindowAutomation, AWholeLocalFileArrivesThroughTheAssetScheme) {
    open_window();
    const fs::path big = scratch.path() / "clip data.bin";
    const std::uint64_t size = (24ull << 20) + 3;
    {
        std::ofstream out(big, std::ios::binary);
        out.put('a');
        out.seekp(static_cast<std::streamoff>(size - 1));
        out.put('z');
    }
    json::value got = driver->execute_async(R"js(
const done = arguments[arguments.length - 1];
fetch("asset://localhost/" + encodeURIComponent(arguments[0]))
  .then(async (r) => {
    const bytes = new Uint8Array(await r.arrayBuffer());
    done({ status: r.status, type: r.headers.get("content-type"), length: bytes.length,
           first: bytes[0], last: bytes[bytes.length - 1] });
  })
  .catch((e) => done({ error: String(e) }));)js",
                                            json::array{big.string()});
    ASSERT_TRUE(got.is_object()) << json::serialize(got);
    EXPECT_EQ(got.at("status"), 200) << json::serialize(got);
    EXPECT_EQ(got.at("type"), "application/octet-stream");
    EXPECT_EQ(got.at("length").to_number<std::uint64_t>(), size);
    EXPECT_EQ(got.at("first"), 'a');
    EXPECT_EQ(got.at("last"), 'z');
}

TEST_F(WindowAutomation, TheWindowManagerSeesTheIconInEverySize) {
    open_window();
    // The page draws only in a window that is shown: by then the window is realised and its
    // properties are on the X server.
    driver->find_xpath("//h2[normalize-space()='Get started with zarvo']");
    const auto running = program_processes(driver->process_group());
    ASSERT_EQ(running.size(), 1u) << "the program under the driver";

    const auto windows = shown_windows(display->name(), running.front());
    ASSERT_EQ(windows.size(), 1u) << "one shown top-level window of the program";
    const ShownWindow& window = windows.front();
    std::vector<std::pair<unsigned long, unsigned long>> sizes;
    for (const WindowManagerIcon& icon : window.icons) {
        sizes.emplace_back(icon.width, icon.height);
        // Drawn pictures, not empty squares: most of each is opaque.
        EXPECT_GT(icon.visible_pixels, icon.width * icon.height / 4) << icon.width << "x" << icon.height;
    }
    using Size = std::pair<unsigned long, unsigned long>;
    EXPECT_EQ(sizes, (std::vector<Size>{{32, 32}, {128, 128}, {256, 256}}))
        << "window " << window.id << " '" << window.title << "'";
}

TEST_F(WindowAutomation, RunsANotebookCellOnARealKernel) {
    // A kernelspec of the test's own, and a folder holding one notebook with one cell.
    install_test_kernelspec(home);
    const fs::path workspace = scratch.path() / "workspace";
    fs::create_directories(workspace);
    std::ofstream(workspace / "one.ipynb") << notebook_text({"print(1)"}, test_kernelspec_metadata());

    // The open-folder dialog answers with the workspace.
    open_window({"--dialog-answers", json::serialize(json::array{json::string(workspace.string())})});
    click("//button[normalize-space()='Open folder']");
    click("//*[@role='treeitem'][contains(normalize-space(), 'one.ipynb')]");
    driver->find_xpath("//*[@data-testid='notebook-view']");

    start_test_kernel();

    click("(//*[@data-testid='code-cell'])[1]//button[@title='Run cell']");
    const std::string cell = "(//*[@data-testid='code-cell'])[1]";
    EXPECT_EQ(text_of(cell + "//*[@data-output='stream']", 60s), "1");
    EXPECT_EQ(text_of(cell + "//*[@data-testid='gutter'][normalize-space()='[1]']"), "[1]");

    const std::string png = driver->screenshot_png();
    std::ofstream(output_directory() / "window-notebook.png", std::ios::binary) << png;
}

TEST_F(WindowAutomation, OpenFolderAsksGtkForAFolderChooserWithThePagesArguments) {
    const fs::path workspace = scratch.path() / "workspace";
    fs::create_directories(workspace);
    std::ofstream(workspace / "marker.txt") << "marker";
    const fs::path log = scratch.path() / "dialogs.jsonl";
    open_window({"--dialog-answers", json::serialize(json::array{json::string(workspace.string())}), "--dialog-log",
                 log.string()});
    click("//button[normalize-space()='Open folder']");
    // The tree lists the chosen folder only after the chooser was made and answered.
    text_of("//*[@role='treeitem'][contains(normalize-space(), 'marker.txt')]");

    std::ifstream in(log);
    std::vector<json::value> choosers;
    for (std::string line; std::getline(in, line);) choosers.push_back(json::parse(line));
    const json::value folder_chooser = {{"action", "select-folder"}, {"multiple", false}, {"title", "Open Folder"}};
    EXPECT_EQ(choosers, std::vector<json::value>{folder_chooser});
}

}  // namespace

TEST_F(WindowAutomation, APageWhoseWebProcessDiesIsDrawnAgainInTheWindow) {
    open_window();
    const int group = driver->process_group();
    const auto running = program_processes(group);
    ASSERT_EQ(running.size(), 1u) << "the program under the driver";
    const auto windows = shown_windows(display->name(), running.front());
    ASSERT_EQ(windows.size(), 1u);
    const unsigned long window = windows.front().id;
    // Below the title bar the welcome screen is drawn text and icons, not one flat colour.
    constexpr int title_bar = 64;
    constexpr std::size_t drawn = 16;
    const auto painted = [&](std::chrono::seconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (colours_shown(display->name(), window, title_bar) <= drawn) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(200ms);
        }
        return true;
    };
    ASSERT_TRUE(painted(30s)) << "the welcome screen never showed";

    const auto killed = web_processes(group);
    ASSERT_EQ(killed.size(), 1u);
    ASSERT_EQ(::kill(killed.front(), SIGKILL), 0);

    // The automation session ends with the page it drove; the window is watched as a person
    // would: a new web process, and the page drawn again in the same window.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::vector<int> now = killed;
    while (now.empty() || now == killed) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no new web process";
        std::this_thread::sleep_for(200ms);
        now = web_processes(group);
    }
    EXPECT_TRUE(painted(60s)) << "the window stayed blank";
    EXPECT_EQ(program_processes(group), running) << "the program itself runs on";
}

// The page reloaded while a call of the old document still streams its results: the new document
// numbers its calls and channels afresh, so it may use the very same ids, and hears only of its own
// call under them, never of what the old document's call goes on sending.
TEST_F(WindowAutomation, AReloadedPageHearsNothingOfTheOldDocumentsCalls) {
    open_window();
    const fs::path tree = scratch.path() / "tree";
    constexpr int file_count = 3000;
    make_needle_tree(tree, file_count);
    driver->find_xpath("//h2[normalize-space()='Get started with zarvo']");
    constexpr std::uint32_t channel = 4000000002u;
    const json::value search = needle_search(900010, tree, channel);

    // The old document starts the search and is reloaded at once, the search still walking.
    driver->execute_async("window.__ZARVO_IPC__.postMessage(JSON.stringify(arguments[0])); arguments[1](true);",
                          json::array{search});
    driver->command("POST", "/refresh");
    driver->find_xpath("//h2[normalize-space()='Get started with zarvo']");

    // The new document runs the same search under the same ids; everything it ever received under
    // them, from its first batch on, is that search's alone.
    const std::string ours = std::to_string(channel);
    exchange(*driver, {search},
             "return messages.some((m) => m.channel === " + ours +
                 " && 'end' in m) && messages.some((m) => m.id === "
                 "900010);",
             "return true;");
    const json::value heard = driver->execute_async("const channel = " + ours + ";\n" + R"js(
const all = window.__ZARVO_RECEIVED__.flatMap((batch) => JSON.parse(batch));
const sent = all.filter((m) => m.channel === channel && 'index' in m);
arguments[0]({
  answers: all.filter((m) => m.id === 900010).length,
  count: sent.length,
  inOrder: sent.every((m, at) => m.index === at),
  ends: all.filter((m) => m.channel === channel && 'end' in m).map((m) => m.end),
});)js");
    ASSERT_TRUE(heard.is_object()) << json::serialize(heard);
    EXPECT_EQ(heard.at("answers"), 1) << json::serialize(heard);
    EXPECT_EQ(heard.at("count"), file_count + 1) << json::serialize(heard);
    EXPECT_EQ(heard.at("inOrder"), true) << json::serialize(heard);
    EXPECT_EQ(heard.at("ends"), (json::array{file_count + 1})) << json::serialize(heard);
}

// A download link the user follows (the fallback of a PDF output, or one in an HTML output) asks
// where to save its data, under the name it suggests, and writes the bytes there; cancelled, it
// writes nothing anywhere; either way the window stays on the page.
TEST_F(WindowAutomation, ADownloadLinkSavesItsDataWhereTheUserSays) {
    const fs::path kept = scratch.path() / "chosen" / "report.pdf";
    fs::create_directories(kept.parent_path());
    const fs::path log = scratch.path() / "dialogs.jsonl";
    open_window({"--dialog-answers", json::serialize(json::array{nullptr, json::string(kept.string())}), "--dialog-log",
                 log.string()});
    driver->find_xpath("//h2[normalize-space()='Get started with zarvo']");
    driver->execute_async(R"js(
const done = arguments[0];
for (const [id, name] of [["cancelled", "cancelled.pdf"], ["saved", "report.pdf"]]) {
  const link = document.createElement("a");
  link.id = id;
  link.download = name;
  link.href = "data:application/pdf;base64,JVBERi0xLjQK/wBlbmQK";
  link.textContent = "Download " + id;
  link.style = "position:fixed;left:20px;z-index:2147483647;background:white;top:" + (id === "saved" ? 60 : 20) + "px";
  document.body.append(link);
}
done(true);)js");

    // The first question is cancelled, the second answered: once the second file is there, the
    // first download has ended too.
    click("//a[@id='cancelled']");
    click("//a[@id='saved']");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(kept) || fs::file_size(kept) != 15) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the chosen file was never written";
        std::this_thread::sleep_for(100ms);
    }
    std::ifstream in(kept, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes, std::string("%PDF-1.4\n\xff\0end\n", 15));
    std::vector<std::string> cancelled;
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path())) {
        if (entry.path().filename().string().starts_with("cancelled")) cancelled.push_back(entry.path().string());
    }
    EXPECT_EQ(cancelled, std::vector<std::string>{});
    EXPECT_EQ(driver->command("GET", "/url"), "zarvo://localhost/index.html");

    // GTK was asked for a save chooser offering each link's own name.
    std::vector<json::value> asked;
    std::ifstream lines(log);
    for (std::string line; std::getline(lines, line);) asked.push_back(json::parse(line));
    const auto save_as = [](const char* name) {
        return json::value{{"action", "save"}, {"multiple", false}, {"title", nullptr}, {"name", name}};
    };
    EXPECT_EQ(asked, (std::vector<json::value>{save_as("cancelled.pdf"), save_as("report.pdf")}));
}

TEST_F(WindowAutomation, ALogoutQuitsTheProgramWhileTheFolderChooserIsOpen) {
    // No scripted answers: the open-folder dialog is GTK's own, shown beside the window.
    open_window();
    const int group = driver->process_group();
    const auto running = program_processes(group);
    ASSERT_EQ(running.size(), 1u) << "the program under the driver";
    click("//button[.//span[normalize-space()='Open Folder']]");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (shown_windows(display->name(), running.front()).size() < 2) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the folder chooser never showed";
        std::this_thread::sleep_for(100ms);
    }

    // A logout ends the session's programs with SIGTERM, and the user is not there to cancel.
    ASSERT_EQ(::kill(running.front(), SIGTERM), 0);
    const auto quit_by = std::chrono::steady_clock::now() + 30s;
    while (!program_processes(group).empty() && std::chrono::steady_clock::now() < quit_by)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(program_processes(group).empty()) << "the program still runs behind its open dialog";
}
