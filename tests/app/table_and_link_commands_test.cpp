// "parse_table" and "fetch_link_metadata" through `zarvo --headless`: CSV and xlsx fixtures, the
// error texts of a missing file, and a page served by Python's http.server on loopback.
#include "../fs_search/test_support.hpp"
#include "headless_session.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>

namespace zarvo::testing {
namespace {

namespace json = boost::json;

// Checks the table and link commands of a headless host against fixtures made on the spot. table()
// builds the JSON value a parsed file should give, with its keys in the order the host writes
// them, because the table test compares serialised text. The link test needs a real HTTP server,
// so LoopbackPages starts one as a child process, learns its port from the child's output and
// stops it when destroyed. Expected addresses are built through url(), as the port differs from
// run to run.
json::value table(std::vector<std::string> columns, std::vector<std::vector<std::string>> rows) {
    json::array body;
    for (auto& row : rows) body.emplace_back(json::value_from(row));
    return json::object{{"columns", json::value_from(columns)}, {"rows", std::move(body)}};
}

TEST(TableCommand, ParsesCsvAndXlsxFixturesAndAnswersErrorTexts) {
    fs_search::testing::TempTree dir;
    // The last row has two of four cells, and the answer must fill it with empty strings to the
    // header's width. The share 12.5% is expected back as 12.50%, so cells are reformatted, not
    // copied.
    dir.write("people.csv", "name,age,share,joined\nAda,36,12.5%,2024-01-15\nLin,7\n");
    const std::string csv = (dir.dir() / "people.csv").string();
    const std::string xlsx = (dir.dir() / "book.xlsx").string();
    // The workbook starts at B2, so the empty first row and column must not appear in the table.
    // Values are expected as their number format displays them: 1500 under "#,##0" becomes "1,500"
    // and 0.25 under "0%" becomes "25%".
    fs_search::testing::run_command(
        {"/usr/bin/python3", "-c",
         "import sys, datetime, openpyxl\n"
         "wb = openpyxl.Workbook(); ws = wb.active\n"
         "ws['B2'] = 'item'; ws['C2'] = 'qty'; ws['D2'] = 'when'; ws['E2'] = 'ok'\n"
         "ws['B3'] = 'bolt'; ws['C3'] = 1500; ws['D3'] = datetime.date(2024, 3, 5); ws['E3'] = True\n"
         "ws['D3'].number_format = 'yyyy-mm-dd'; ws['C3'].number_format = '#,##0'\n"
         "ws['B4'] = 'nut'; ws['C4'] = 0.25; ws['C4'].number_format = '0%'\n"
         "wb.save(sys.argv[1])\n",
         xlsx},
        dir.dir().string());

    HeadlessSession session;
    struct Case {
        std::string path;
        std::string ok;  // serialised answer value, or empty
        std::string err;
    };
    // The same missing-file error is wrapped in IO(...) for an .xlsx path and left bare for .csv.
    // The last case, people.csv.xlsx, shows that the final extension decides.
    const Case cases[] = {
        {csv,
         json::serialize(
             table({"name", "age", "share", "joined"}, {{"Ada", "36", "12.50%", "2024-01-15"}, {"Lin", "7", "", ""}})),
         ""},
        {xlsx,
         json::serialize(
             table({"item", "qty", "when", "ok"}, {{"bolt", "1,500", "2024-03-05", "TRUE"}, {"nut", "25%", "", ""}})),
         ""},
        {(dir.dir() / "absent.csv").string(), "", "No such file or directory (os error 2)"},
        {(dir.dir() / "absent.xlsx").string(), "", R"x(IO("No such file or directory (os error 2)"))x"},
        {csv + ".xlsx", "", R"x(IO("No such file or directory (os error 2)"))x"},
    };
    for (const auto& c : cases) {
        const auto answer = session.call("parse_table", {{"path", c.path}});
        if (!c.ok.empty()) {
            ASSERT_TRUE(answer.contains("ok")) << json::serialize(answer);
            EXPECT_EQ(json::serialize(answer.at("ok")), c.ok) << c.path;
        } else {
            ASSERT_TRUE(answer.contains("err")) << json::serialize(answer);
            EXPECT_EQ(answer.at("err").as_string(), c.err) << c.path;
        }
    }

    // Here "args" is a string, not an object of named arguments, so the line is written by hand.
    // Its id of 90 keeps clear of those given to the calls before it.
    session.send_line(R"({"id":90,"cmd":"parse_table","args":"raw"})");
    EXPECT_EQ(session.answer(90).at("err").as_string(),
              "invalid args `path` for command `parse_table`: command parse_table expected a value for key path but "
              "the IPC call used a bytes payload");
    const std::string mistyped(session.call("parse_table", {{"path", 3}}).at("err").as_string());
    const std::string prefix = "invalid args `path` for command `parse_table`: ";
    // Only the start is compared, leaving the wording of the type error itself open.
    EXPECT_EQ(mistyped.substr(0, prefix.size()), prefix);
}

// Python's http.server on 127.0.0.1, serving one directory, for as long as the object lives.
class LoopbackPages {
public:
    explicit LoopbackPages(const std::filesystem::path& root) {
        // Port 0 lets the system pick a free port. The server is already listening when it prints
        // its port and process id, so a request made after reading them can connect. The flush
        // matters: output to a pipe is buffered, and the reader would otherwise wait forever.
        const std::string command =
            "exec /usr/bin/python3 -c 'import functools, http.server, os, sys\n"
            "handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])\n"
            "server = http.server.ThreadingHTTPServer((\"127.0.0.1\", 0), handler)\n"
            "print(server.server_address[1], os.getpid(), flush=True)\n"
            "server.serve_forever()' " +
            root.string() + " 2>/dev/null";
        pipe_ = ::popen(command.c_str(), "r");
        if (!pipe_ || std::fscanf(pipe_, "%d %d", &port_, &pid_) != 2) throw std::runtime_error("no loopback server");
    }
    // The signal has to come first, because pclose waits for the child to end and serve_forever
    // does not return by itself.
    ~LoopbackPages() {
        ::kill(pid_, SIGTERM);
        ::pclose(pipe_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    FILE* pipe_ = nullptr;
    int port_ = 0;
    int pid_ = 0;
};

TEST(LinkCommand, FetchesALoopbackPageCard) {
    fs_search::testing::TempTree dir;
    // The two addresses are relative in different ways. "img/card.png" resolves against the page's
    // folder and "/static/fav.png" against the server's root; the card must hold both in full.
    dir.write("site/page.html",
              "<!doctype html><html><head><title>Loopback page</title>"
              "<meta name=\"description\" content=\"A page served for the test.\">"
              "<meta property=\"og:image\" content=\"img/card.png\">"
              "<link rel=\"icon\" href=\"/static/fav.png\"></head><body>hello</body></html>");
    // Without any head tags the card still gets an icon, the server's /favicon.ico, while title,
    // description and image are null.
    dir.write("site/bare.html", "<p>nothing to show</p>");
    // Declared after dir, so it is destroyed first and the server is gone before its folder is.
    LoopbackPages pages(dir.dir() / "site");
    // No proxy may stand between the fetch and the loopback server, whatever this machine sets.
    HeadlessSession session({"REQUEST_METHOD=GET"});

    const auto card = session.call("fetch_link_metadata", {{"url", pages.url("/page.html")}});
    ASSERT_TRUE(card.contains("ok")) << json::serialize(card);
    // The parentheses around the object keep the macro from splitting it at the commas inside the
    // braces.
    EXPECT_EQ(card.at("ok"), (json::object{{"url", pages.url("/page.html")},
                                           {"title", "Loopback page"},
                                           {"description", "A page served for the test."},
                                           {"image", pages.url("/img/card.png")},
                                           {"icon", pages.url("/static/fav.png")}}));
    // Every key is written, in order, the missing ones as null.
    EXPECT_EQ(json::serialize(session.call("fetch_link_metadata", {{"url", pages.url("/bare.html")}}).at("ok")),
              R"({"url":")" + pages.url("/bare.html") + R"(","title":null,"description":null,"image":null,"icon":")" +
                  pages.url("/favicon.ico") + R"("})");

    // "File not found" is the reason phrase Python's server sends with a 404, so this text depends
    // on that server as well as on the host.
    EXPECT_EQ(session.call("fetch_link_metadata", {{"url", pages.url("/absent.html")}}).at("err").as_string(),
              "HTTP status client error (404 File not found) for url (" + pages.url("/absent.html") + ")");
    // The address has no scheme, so no request can be built from it.
    EXPECT_EQ(session.call("fetch_link_metadata", {{"url", "example.com/x"}}).at("err").as_string(), "builder error");
    EXPECT_EQ(
        session.call("fetch_link_metadata", {}).at("err").as_string(),
        "invalid args `url` for command `fetch_link_metadata`: command fetch_link_metadata missing required key url");
}

}  // namespace
}  // namespace zarvo::testing
