// The icon files the configuration names exist in app/, each holds the sizes its name promises,
// and the window's embedded icon is those very files.

#include "host/app_config.hpp"
#include "host/window_icons.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so it shows up as a failed comparison in
// the tests.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // The cast keeps bytes of 0x80 and above from being sign-extended over the higher bits. The
    // bytes 00 00 01 00 give 256. at() throws when the data is too short.
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

/// Width and height from a PNG's header chunk; {0, 0} when the bytes are no PNG.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& png) {
    // 24 bytes cover the 8-byte signature, the chunk's length and type, and the two 4-byte sizes
    // at 16 and 20 that are read below.
    if (png.size() < 24 || png.substr(0, 8) != "\x89PNG\r\n\x1a\n" || png.substr(12, 4) != "IHDR") return {0, 0};
    return {big_endian(png, 16), big_endian(png, 20)};
}

TEST(AppIcons, TheConfigurationsIconFilesExistWithTheSizesTheyName) {
    const fs::path app = fs::path(ZARVO_TEST_SOURCE_DIR) / "app";
    const auto config = zarvo::host::app_config();
    // The comparison is exact, order included, so an icon added to the configuration has to be
    // added here too.
    ASSERT_EQ(config.bundle_icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.icns", "icons/icon.ico"}));
    for (const auto& icon : config.bundle_icons) EXPECT_TRUE(fs::is_regular_file(app / icon)) << icon;

    // The "@2x" file holds twice the edge in its name, hence 256 for 128x128.
    const std::pair<std::string, std::uint32_t> pngs[] = {
        {"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
    for (const auto& [name, edge] : pngs) {
        EXPECT_EQ(png_size(read_file(app / name)), std::make_pair(edge, edge)) << name;
    }

    // icon.icns: "icns", its length, then elements of a type, a length and a PNG.
    const std::string icns = read_file(app / "icons/icon.icns");
    ASSERT_GE(icns.size(), 8u);
    EXPECT_EQ(icns.substr(0, 4), "icns");
    // The stored length counts the whole file, including these first eight bytes.
    EXPECT_EQ(big_endian(icns, 4), icns.size());
    std::vector<std::uint32_t> icns_edges;
    for (std::size_t at = 8; at + 8 <= icns.size();) {
        const std::uint32_t length = big_endian(icns, at + 4);
        // An element's length includes its own 8-byte header: 108 means a PNG of 100 bytes, with
        // the next element 108 further on. Below 8 the subtraction would wrap around, and a length
        // of 0 would never advance the loop.
        ASSERT_GE(length, 8u);
        icns_edges.push_back(png_size(icns.substr(at + 8, length - 8)).first);
        at += length;
    }
    // Widths in file order. An element that is no PNG contributes 0 and fails here.
    EXPECT_EQ(icns_edges, (std::vector<std::uint32_t>{32, 128, 256}));

    // icon.ico: a directory of PNG images, an edge of 0 standing for 256.
    const std::string ico = read_file(app / "icons/icon.ico");
    ASSERT_GE(ico.size(), 6u);
    // The count is stored low byte first.
    const std::size_t count = static_cast<unsigned char>(ico[4]) | static_cast<unsigned char>(ico[5]) << 8;
    std::vector<std::uint32_t> ico_edges;
    for (std::size_t i = 0; i < count; ++i) {
        // Entries of 16 bytes follow a 6-byte header, so the entry of image 2 starts at 38.
        const std::size_t entry = 6 + 16 * i;
        auto little = [&](std::size_t at) {
            std::uint32_t value = 0;
            // Goes from the last byte to the first, as the last is the most significant. Testing
            // before the decrement lets the unsigned k stop after 0.
            for (std::size_t k = 4; k-- > 0;) value = value << 8 | static_cast<unsigned char>(ico.at(at + k));
            return value;
        };
        const std::uint32_t edge =
            static_cast<unsigned char>(ico.at(entry)) == 0 ? 256 : static_cast<unsigned char>(ico.at(entry));
        // The entry holds the image's byte length at 8 and its offset at 12; substr takes the
        // offset first.
        const auto size = png_size(ico.substr(little(entry + 12), little(entry + 8)));
        EXPECT_EQ(size, std::make_pair(edge, edge)) << "image " << i;
        ico_edges.push_back(edge);
    }
    EXPECT_EQ(ico_edges, (std::vector<std::uint32_t>{16, 32, 48, 256}));
}

TEST(AppIcons, TheWindowIconIsTheConfiguredFilesLinkedIn) {
    const fs::path app = fs::path(ZARVO_TEST_SOURCE_DIR) / "app";
    const auto icons = zarvo::host::window_icons();
    const std::pair<int, std::string> expected[] = {
        {32, "icons/32x32.png"}, {128, "icons/128x128.png"}, {256, "icons/128x128@2x.png"}};
    // Has to stop the test on a mismatch, since the loop indexes `expected` by the icons' count.
    ASSERT_EQ(icons.size(), std::size(expected));
    for (std::size_t i = 0; i < icons.size(); ++i) {
        EXPECT_EQ(icons[i].size, expected[i].first);
        // Built from pointer and length, so zero bytes inside the PNG do not cut it short.
        const std::string linked(reinterpret_cast<const char*>(icons[i].png.data()), icons[i].png.size());
        EXPECT_EQ(linked, read_file(app / expected[i].second)) << expected[i].second;
    }
}

}  // namespace
