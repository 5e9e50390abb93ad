/*
 * Checks small helpers against known answers: random UUID text, Base64, UTF-8 validation and
 * repair, and errors that carry a chain of causes. The UUID test first tries its own format
 * predicate on malformed ids, so that a predicate accepting everything would be noticed. UTF-8
 * repair is checked twice, against a table and against Python's decoder on random bytes. That
 * second check passes hex lines through files in a temporary directory and needs
 * `/usr/bin/python3`; the input file must be complete before Python starts.
 */
#include "wire/base64.hpp"
#include "wire/context_error.hpp"
#include "wire/utf8.hpp"
#include "wire/utf8_sequence.hpp"
#include "wire/uuid.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

namespace {

using namespace zarvo::wire;

// xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx in lower-case hex.
bool is_v4_text(const std::string& id) {
    // The length is settled first, which keeps the fixed indexes 14 and 19 below inside the text.
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = id[i];
        // Fails both ways: a hyphen at a wrong place, or something else where a hyphen belongs.
        if (hyphen != (c == '-')) return false;
        if (!hyphen && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

TEST(RandomUuid, FormatVersionVariantAndUniqueness) {
    // Each id breaks one rule: capital digits, version 1 instead of 4, a variant digit `c` outside
    // `89ab`, and no hyphens.
    for (const char* wrong : {"3F2B6C1E-0000-4000-8000-000000000000", "3f2b6c1e-0000-1000-8000-000000000000",
                              "3f2b6c1e-0000-4000-c000-000000000000", "3f2b6c1e00004000800000000000000000"}) {
        EXPECT_FALSE(is_v4_text(wrong)) << wrong;
    }
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string id = random_uuid();
        ASSERT_TRUE(is_v4_text(id)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000u);
}

TEST(Base64, Rfc4648Vectors) {
    // One byte fills two digits and two padding signs, two bytes fill three digits and one. The
    // last row needs its explicit length 5 because its text begins with a zero byte, and its
    // answer uses both `+` and `/`.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x00\xff\xfe\x3e\x3f", 5), "AP/+Pj8="},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(base64_encode(in), out) << in;
        EXPECT_EQ(base64_decode(out), in) << out;
    }
    // Only strict text decodes: padding in place, the standard alphabet, whole quanta.
    for (const char* refused : {"Zg", "Zg=", "Zm9", "Z===", "Zg==Zg==", "Zm9v!", "=Zm9", "Zm-_", "Zm9v\n"}) {
        EXPECT_EQ(base64_decode(refused), std::nullopt) << refused;
    }
}

// One U+FFFD stands for each longest run of bytes that could still have begun a valid sequence. E2
// 82 is such a run and gives one; in E0 80 AF the 80 cannot follow E0, so each of the three bytes
// gives its own. The separate literal for "b" matters: a hex escape takes every hex digit after
// it, so `\x82b` would be read as a single escape.
TEST(Utf8, LossyReplacesMaximalSubparts) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        // Overlong forms: the lead byte can never start a valid sequence, each byte is replaced.
        {"\xC0\xAF", fffd + fffd},
        {"\xE0\x80\xAF", fffd + fffd + fffd},
        {"\xF0\x80\x80\xAF", fffd + fffd + fffd + fffd},
        // Surrogates encoded in UTF-8.
        {"\xED\xA0\x80", fffd + fffd + fffd},
        {"\xED\xBF\xBF"
         "x",
         fffd + fffd + fffd + "x"},
        // Truncated sequences: one replacement for the valid prefix of each.
        {"\xE2\x82", fffd},
        {"a\xE2\x82"
         "b",
         "a" + fffd + "b"},
        {"\xF0\x9F\x98", fffd},
        {"\xF0\x9F\x98"
         "\xF0\x9F\x98\x80",
         fffd + "\xF0\x9F\x98\x80"},
        // Stray continuation bytes and bytes that never occur.
        {"\x80\xBF", fffd + fffd},
        {"\xFE\xFF", fffd + fffd},
        // Above U+10FFFF.
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        // The example of the Unicode standard's "maximal subpart" practice.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(utf8_lossy(in), out);
        // No input row contains U+FFFD itself, so a text is valid exactly when the repair leaves
        // it unchanged.
        EXPECT_EQ(is_valid_utf8(in), in == out);
    }
    // The sequence at the start, as a code point decoder steps over it.
    const std::vector<std::tuple<std::string, std::size_t, bool>> sequences = {
        {"a\xFF", 1, true},         {"\xC3\xA9x", 2, true},     {"\xF0\x9F\x98\x80", 4, true},
        {"\xF0\x9F\x98", 3, false}, {"\xE0\x80\xAF", 1, false}, {"\xE2\x28\xA1", 1, false},
        {"\x80", 1, false},         {"\xF4\x8F\xBF", 3, false},
    };
    for (const auto& [text, length, well_formed] : sequences) {
        // For an ill-formed start the length is what one replacement covers: 3 for F0 9F 98, which
        // merely lacks its last byte, but 1 for E2 28 A1, where 28 is no continuation.
        const auto sequence = utf8_sequence_at(text);
        EXPECT_EQ(sequence.length, length) << text;
        EXPECT_EQ(sequence.well_formed, well_formed) << text;
    }
    // The valid prefix ends before the FF at index 1000; the well-formed letters after it do not
    // count.
    std::string long_text(1000, 'a');
    long_text.append("\xFF").append(5, 'b');
    EXPECT_EQ(valid_utf8_prefix(long_text), 1000u);
}

// The bytes are walked as unsigned char because a negative char would give a negative index into
// `hex`. Byte C3 becomes "c3".
std::string to_hex(std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

// Python's decoder with errors="replace" follows the same maximal-subpart practice: random byte
// strings drawn from the bytes that matter (leads, continuations, boundaries) must agree.
TEST(Utf8, LossyAgreesWithPythonOnRandomBytes) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    const auto dir = std::filesystem::temp_directory_path() / ("zarvo-utf8-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // 80, 8F, 90, 9F, A0 and BF are the limits of what may follow E0, ED, F0 and F4, so random
    // strings often fall just inside or just outside a valid sequence.
    const unsigned char alphabet[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                      0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    // The fixed seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    std::vector<std::string> inputs;
    std::ofstream list(dir / "in.txt");
    for (int i = 0; i < 3000; ++i) {
        std::string bytes;
        // A length of 1 to 7 leaves no empty line in the list, and room for a sequence of four
        // bytes with neighbours.
        const int length = 1 + static_cast<int>(random() % 7);
        for (int k = 0; k < length; ++k) bytes.push_back(static_cast<char>(alphabet[random() % sizeof alphabet]));
        inputs.push_back(bytes);
        list << to_hex(bytes) << "\n";
    }
    // Closing writes out what is still buffered; Python could otherwise read a shortened list.
    list.close();
    const std::string command =
        "cd '" + dir.string() +
        "' && /usr/bin/python3 -c 'import sys\nfor l in open(\"in.txt\"): "
        "print(bytes.fromhex(l.strip()).decode(\"utf-8\",\"replace\").encode().hex())' > out.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream results(dir / "out.txt");
    std::string expected;
    for (const auto& bytes : inputs) {
        // Python prints one line for each input in the same order, so results are matched by
        // position, and running out of lines ends the test.
        ASSERT_TRUE(std::getline(results, expected));
        EXPECT_EQ(to_hex(utf8_lossy(bytes)), expected) << "input " << to_hex(bytes);
    }
    std::filesystem::remove_all(dir);
}

TEST(ContextError, DetailsFlattenTheChainOutermostFirst) {
    const ContextError plain("kernel not found");
    EXPECT_EQ(plain.details(), "kernel not found");

    const ContextError chained("failed to start kernel",
                               {"failed to spawn `python3`", "", "No such file or directory"});
    EXPECT_EQ(chained.details(), "failed to start kernel: failed to spawn `python3`: No such file or directory");
    EXPECT_STREQ(chained.what(), chained.details().c_str());

    // Wrapping puts the new message outermost and turns the wrapped error's own message into the
    // first cause, ahead of the causes it already had.
    const auto wrapped = ContextError::wrap("connect_kernel", chained);
    EXPECT_EQ(wrapped.details(),
              "connect_kernel: failed to start kernel: failed to spawn `python3`: No such file or directory");
    EXPECT_EQ(wrapped.causes().front(), "failed to start kernel");

    // An exception of another type has no chain to carry over, so its `what()` text becomes the
    // cause.
    const auto from_std = ContextError::wrap("reading lsp.json", std::runtime_error("permission denied"));
    EXPECT_EQ(from_std.details(), "reading lsp.json: permission denied");
}

}  // namespace
