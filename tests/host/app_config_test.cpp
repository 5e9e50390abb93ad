#include "host/app_config.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace {

using zarvo::host::TitleBarStyle;

TEST(AppConfig, TheCompiledValues) {
    const auto config = zarvo::host::app_config();
    EXPECT_EQ(config.product_name, "zarvo");
    EXPECT_EQ(config.version, "0.1.1");
    EXPECT_EQ(config.identifier, "com.zarvo.desktop");
    ASSERT_EQ(config.windows.size(), 1u);
    const auto& window = config.windows.front();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Zarvo");
    EXPECT_EQ(window.width, 800);
    EXPECT_EQ(window.height, 600);
    EXPECT_EQ(window.title_bar_style, TitleBarStyle::overlay);
    EXPECT_TRUE(window.hidden_title);
    EXPECT_FALSE(window.maximized);
    EXPECT_EQ(config.asset_scope, std::vector<std::string>{"**"});

    // The development server's address is carried and nothing more: it is a local http address
    // on port 5173, and the pages come from the embedded table.
    EXPECT_TRUE(config.dev_url.starts_with("http://"));
    EXPECT_NE(config.dev_url.find(":5173/"), std::string::npos);

    ASSERT_EQ(config.plugins.size(), 1u);
    const auto updater = config.updater();
    ASSERT_EQ(updater.endpoints.size(), 1u);
    EXPECT_TRUE(updater.endpoints[0].starts_with("https://"));
    EXPECT_TRUE(updater.endpoints[0].ends_with("/updater/latest.json"));
    EXPECT_EQ(updater.pubkey.size(), 152u);
}

}  // namespace
