/*
 * Assembles the built-in configuration and works out the per-user directories. app_config fills a
 * fresh AppConfig and stores the updater's settings as JSON under the plug-in key "updater", from
 * which AppConfig::updater reads them back as a typed struct. app_paths resolves its two
 * directories through xdg_dir.
 */
#include "host/app_config.hpp"

#include "shell_env.hpp"

#include <boost/json/value_to.hpp>

#include <cstdlib>
#include <stdexcept>

// The key whose secret half signs published updates; a build may name another.
#ifndef ZARVO_UPDATER_PUBKEY
#define ZARVO_UPDATER_PUBKEY                                                                                       \
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMDNDQjFDMkU3QzJGNzE5NQpSV1NWY1M5OExoekxBL2k5QTZ0NlNRZVRX" \
    "djNmYzZLdDNrdnFwN0xkY29Wc0Q1ZDZLQm5vWTFFdgo="
#endif

namespace zarvo::host {

AppConfig app_config() {
    AppConfig config;
    config.product_name = "zarvo";
    config.version = std::string(app_version);
    config.identifier = "com.zarvo.desktop";
    config.windows.push_back(WindowSettings{});
    config.asset_scope = {"**"};
    config.dev_url = "http://localhost:5173/";
    config.frontend_dist = "../dist";
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};
    config.plugins["updater"] = boost::json::object{
        {"endpoints", boost::json::array{"https://updates.zarvo.app/updater/latest.json"}},
        {"pubkey", ZARVO_UPDATER_PUBKEY},
    };
    return config;
}

UpdaterSettings AppConfig::updater() const {
    // The key names must match those app_config writes; a missing one makes at() throw.
    const auto& settings = plugins.at("updater").as_object();
    return {boost::json::value_to<std::vector<std::string>>(settings.at("endpoints")),
            std::string(settings.at("pubkey").as_string())};
}

namespace {

std::filesystem::path xdg_dir(const char* variable, const char* fallback_below_home) {
    // A relative value is invalid by the XDG rules and is ignored like an unset one.
    if (const char* value = std::getenv(variable); value && *value == '/') return value;
    // Home is looked up only when the variable gives no usable path, so with both variables
    // absolute a missing home does not matter.
    auto home = home_directory();
    if (!home) throw std::runtime_error("no home directory");
    return *home / fallback_below_home;
}

}  // namespace

// With XDG_CONFIG_HOME=/cfg the identifier "x" gives /cfg/x. The identifier must be relative,
// since joining an absolute path would replace the directory.
ipc::AppPaths app_paths(std::string_view identifier) {
    return ipc::AppPaths{xdg_dir("XDG_CONFIG_HOME", ".config") / identifier,
                         xdg_dir("XDG_DATA_HOME", ".local/share") / identifier};
}

}  // namespace zarvo::host
