/*
 * Checks the compiled-in asset table against the source directory it was built from. Files on disk
 * are looked up by path, decoded and compared byte for byte, and the listed script hashes are
 * recomputed from decoded content. The remaining tests cover lookups that must miss and streams
 * that must not decode.
 */
#include "assets/embedded_assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using zarvo::assets::EmbeddedAsset;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string sha256_base64(const std::string& data) {
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    unsigned char text[64] = {};
    // 32 digest bytes encode to 44 characters plus a terminating NUL, so 64 bytes are enough.
    EVP_EncodeBlock(text, digest, 32);
    return reinterpret_cast<char*>(text);
}

TEST(EmbeddedAssets, EveryFileOfTheSourceDecodesToItsBytes) {
    const fs::path source = ZARVO_ASSET_SOURCE;
    std::set<std::string> on_disk;
    for (const auto& item : fs::recursive_directory_iterator(source)) {
        if (!item.is_regular_file()) continue;
        std::string path = "/" + fs::relative(item.path(), source).generic_string();
        on_disk.insert(path);
        const EmbeddedAsset* entry = zarvo::assets::find(path);
        ASSERT_NE(entry, nullptr) << path;
        auto decoded = zarvo::assets::decode(*entry);
        ASSERT_TRUE(decoded) << path;
        EXPECT_EQ(*decoded, read_file(item.path())) << path;
    }
    std::set<std::string> embedded;
    for (const auto& entry : zarvo::assets::entries()) embedded.insert(std::string(entry.path));
    // The loop above proves that files on disk are embedded; this equality also catches entries
    // whose file no longer exists.
    EXPECT_EQ(embedded, on_disk);
    EXPECT_TRUE(on_disk.contains("/index.html"));
}

TEST(EmbeddedAssets, EntriesAreSortedSoLookupIsExact) {
    auto table = zarvo::assets::entries();
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                               [](const EmbeddedAsset& a, const EmbeddedAsset& b) { return a.path < b.path; }));
    for (const auto& entry : table) {
        // Comparing addresses also rules out duplicate paths, which the sort check lets through:
        // one lookup cannot return both entries.
        EXPECT_EQ(zarvo::assets::find(entry.path), &entry);
        // A path of the same length that is not in the table finds nothing.
        std::string other(entry.path);
        // Changing only the last character keeps the length, so "/index.html" becomes
        // "/index.htm~"; a path already ending in '~' gets '!' to differ.
        other.back() = other.back() == '~' ? '!' : '~';
        EXPECT_EQ(zarvo::assets::find(other), nullptr) << other;
    }
    EXPECT_EQ(zarvo::assets::find(""), nullptr);
    // Keys start with a slash, so the bare name must miss.
    EXPECT_EQ(zarvo::assets::find("index.html"), nullptr);
}

TEST(EmbeddedAssets, EveryScriptHasItsDigestAndNothingElseDoes) {
    std::set<std::string> expected;
    for (const auto& entry : zarvo::assets::entries()) {
        if (!entry.path.ends_with(".js") && !entry.path.ends_with(".mjs")) continue;
        expected.insert("'sha256-" + sha256_base64(*zarvo::assets::decode(entry)) + "'");
    }
    std::set<std::string> listed;
    for (const auto& hash : zarvo::assets::script_hashes()) {
        // The 8 characters of 'sha256- with its opening quote, 44 of base64 and the closing quote
        // make 53.
        EXPECT_EQ(hash.text.size(), 53u);
        listed.insert(std::string(hash.text));
    }
    EXPECT_EQ(listed, expected);
    EXPECT_FALSE(listed.empty());
}

TEST(EmbeddedAssets, DamagedOrTruncatedStreamsDecodeToNothing) {
    const EmbeddedAsset* page = zarvo::assets::find("/index.html");
    ASSERT_NE(page, nullptr);
    ASSERT_GT(page->data.size(), 4u);
    std::vector<std::uint8_t> bytes(page->data.begin(), page->data.end());

    std::vector<std::uint8_t> truncated(bytes.begin(), bytes.end() - 2);
    EXPECT_FALSE(zarvo::assets::decode({"/x", truncated}));
    // The stream itself is intact here, so decoding must also reject bytes left over after its
    // end.
    std::vector<std::uint8_t> trailing = bytes;
    trailing.push_back(0);
    EXPECT_FALSE(zarvo::assets::decode({"/x", trailing}));
    std::vector<std::uint8_t> garbage(64, 0xff);
    EXPECT_FALSE(zarvo::assets::decode({"/x", garbage}));

    EXPECT_EQ(zarvo::assets::get("/nothing-here").outcome, zarvo::assets::Lookup::Outcome::missing);
    EXPECT_EQ(zarvo::assets::get("/index.html").outcome, zarvo::assets::Lookup::Outcome::found);
}

}  // namespace
