// Tables past the limits are refused while they are read: each import runs in a child process
// whose peak memory, as its exit reports it, shows that the table was never held whole.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "tabular/table_import.hpp"
#include "tabular/table_json.hpp"
#include "test_support.hpp"

namespace zarvo::tabular {
namespace {

constexpr long mib = 1024;  // in the KiB that getrusage reports

struct ChildImport {
    std::string outcome;  // "ok <answer bytes>" or the error text
    long peak_kib = 0;    // the import's own peak resident memory, above the child's at its start
};

// "parse_table"'s body for `path` in a forked child; its answer is made and measured there.
ChildImport import_in_child(const std::string& path) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        struct rusage start {};
        ::getrusage(RUSAGE_SELF, &start);
        std::string report = std::to_string(start.ru_maxrss) + " ";
        try {
            report += "ok " + std::to_string(answer_json(import_tabular_file(path)).size());
        } catch (const std::exception& e) {
            report += e.what();
        }
        for (size_t at = 0; at < report.size();) {
            const ssize_t n = ::write(fds[1], report.data() + at, report.size() - at);
            if (n <= 0) ::_exit(1);
            at += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"the child failed", 0};
    const size_t blank = report.find(' ');
    return {report.substr(blank + 1), usage.ru_maxrss - std::stol(report.substr(0, blank))};
}

// Writes `count` copies of `piece` after `head` and before `tail`, without holding them all.
std::string write_repeated(const testing::TempDir& dir, const std::string& name, const std::string& head,
                           const std::string& piece, size_t count, const std::string& tail = "") {
    const std::string path = dir.file(name);
    std::ofstream out(path, std::ios::binary);
    out << head;
    std::string block;
    const size_t per_block = std::max<size_t>(1, (1 << 20) / piece.size());
    for (size_t i = 0; i < per_block; ++i) block += piece;
    for (size_t left = count; left > 0;) {
        const size_t n = std::min(left, per_block);
        out.write(block.data(), static_cast<std::streamsize>(n * piece.size()));
        left -= n;
    }
    out << tail;
    return path;
}

const std::string answer_refused =
    "the table's answer would take more than the 268435456 bytes (256 MiB) that can be answered";

TEST(TableLimits, DelimitedTextPastALimitIsRefusedBeforeItIsHeldWhole) {
    testing::TempDir dir;
    // A record of `count` fields, each `width` copies of a letter.
    auto record = [](int count, size_t width) {
        std::string row;
        for (int i = 0; i < count; ++i) {
            row.append(width, static_cast<char>('a' + i % 26));
            row.push_back(i + 1 < count ? ',' : '\n');
        }
        return row;
    };
    const std::string row_of_words = record(10, 29), row_of_letters = record(1000, 1);
    struct Case {
        std::string name;
        std::function<std::string()> file;
        std::string outcome;  // the error text, or "ok" and the answer's size
        long peak_limit_kib;
    };
    const Case cases[] = {
        // 300 MB of words: the texts alone outgrow the answer's limit a little past its middle.
        {"texts past the answer's limit", [&] { return write_repeated(dir, "words.csv", "", row_of_words, 1000000); },
         answer_refused, 400 * mib},
        // 100 million one-letter cells, three times the cells a table may span.
        {"cells past the table's limit", [&] { return write_repeated(dir, "cells.csv", "", row_of_letters, 100000); },
         "the table spans 33555 rows and 1000 columns, more than the 33554432 cells that can be shown", 250 * mib},
        // One record whose last field lies past the widest table.
        {"a field past the widest table", [&] { return write_repeated(dir, "wide.csv", "", ",", 40000000, "x\n"); },
         "the table spans 1 rows and 40000001 columns, more than the 33554432 cells that can be shown", 100 * mib},
        // Empty fields past the widest table change nothing.
        {"empty fields past the widest table",
         [&] { return write_repeated(dir, "empties.csv", "head", ",", 40000000, "\nbody\n"); }, "ok 38", 100 * mib},
        // 60 MB of control characters: the texts fit, their escapes take the answer past its limit.
        {"escapes past the answer's limit",
         [&] { return write_repeated(dir, "escapes.csv", "x\n", "\x01", 60000000, "\n"); }, answer_refused, 200 * mib},
    };
    for (const auto& c : cases) {
        const std::string path = c.file();
        const ChildImport result = import_in_child(path);
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_LT(result.peak_kib, c.peak_limit_kib) << c.name;
        std::filesystem::remove(path);
    }
}

TEST(TableLimits, AWorkbookTextLongerThanAWholeAnswerIsRefusedAsItIsRead) {
    if (!testing::python_has({"zipfile"})) GTEST_SKIP();
    testing::TempDir dir;
    // 280 MB of text in one cell, written inline in the sheet and as a shared string.
    ASSERT_EQ(testing::run_python(dir, R"PY(
import zipfile
main = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
rels = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
def workbook(name, cell, shared):
    parts = {
        '[Content_Types].xml': '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
        '_rels/.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="' + rels + '/officeDocument" Target="xl/workbook.xml"/></Relationships>',
        'xl/workbook.xml': '<workbook xmlns="' + main + '" xmlns:r="' + rels + '">'
            '<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>',
        'xl/_rels/workbook.xml.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="' + rels + '/worksheet" Target="worksheets/sheet1.xml"/>'
            '<Relationship Id="rId2" Type="' + rels + '/sharedStrings" Target="sharedStrings.xml"/></Relationships>',
        'xl/worksheets/sheet1.xml': '<worksheet xmlns="' + main + '"><sheetData><row r="1">'
            '<c r="A1" t="s"><v>0</v></c>' + cell + '</row></sheetData></worksheet>',
    }
    with zipfile.ZipFile(name, 'w', compression=zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for part, text in parts.items():
            if part == 'xl/worksheets/sheet1.xml' and not shared:
                with z.open(part, 'w', force_zip64=True) as f:
                    head, tail = text.split('HUGE')
                    f.write(head.encode())
                    for _ in range(280):
                        f.write(b'y' * 1000000)
                    f.write(tail.encode())
            else:
                z.writestr(part, text)
        with z.open('xl/sharedStrings.xml', 'w', force_zip64=True) as f:
            f.write(('<sst xmlns="' + main + '"><si><t>first</t></si><si><t>').encode())
            for _ in range(280 if shared else 1):
                f.write(b'z' * 1000000)
            f.write(b'</t></si></sst>')
workbook('inline.xlsx', '<c r="B1" t="inlineStr"><is><t>HUGE</t></is></c>', False)
workbook('shared.xlsx', '<c r="B1" t="s"><v>1</v></c>', True)
)PY"),
              0);
    for (const char* name : {"inline.xlsx", "shared.xlsx"}) {
        const ChildImport result = import_in_child(dir.file(name));
        EXPECT_EQ(result.outcome, answer_refused) << name;
        // The text is held up to the limit (with the string's room to grow) and no further, never
        // rendered or answered.
        EXPECT_LT(result.peak_kib, 600 * mib) << name;
    }
}

}  // namespace
}  // namespace zarvo::tabular
