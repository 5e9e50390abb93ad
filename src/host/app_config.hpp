#pragma once
// The compiled application configuration: who the application is, the one window it opens, the
// asset scope and the updater's settings. Constants only; nothing is read from a file.

#include "ipc/app.hpp"

#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::host {

/// The application's version, the one source of what the configuration carries and what
/// `--version` and the automation session report.
inline constexpr std::string_view app_version = "0.1.1";

enum class TitleBarStyle { visible, transparent, overlay };

/// The window "main" as the configuration sets it; every option not listed has its default.
struct WindowSettings {
    std::string label = "main";
    std::string url = "index.html";
    std::string title = "Zarvo";
    double width = 800;
    double height = 600;
    TitleBarStyle title_bar_style = TitleBarStyle::overlay;
    bool hidden_title = true;
    bool resizable = true;
    bool maximized = false;  // the setup hook maximises it once the loop runs
    bool visible = true;
    bool decorations = true;
    bool drag_drop_enabled = true;
    bool zoom_hotkeys_enabled = false;
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    /// Base64 of a minisign public-key file; verifies every downloaded update.
    std::string pubkey;
};

/// Test hosts only: another update server, signing key and trust roots than the built-in ones.
struct UpdaterOverrides {
    std::optional<std::string> endpoint;
    std::optional<std::string> pubkey;
    /// A PEM file of the roots that the update server's certificate must lead to.
    std::optional<std::string> ca_file;

    bool empty() const { return !endpoint && !pubkey && !ca_file; }
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowSettings> windows;
    /// Path patterns every file asked for through the "asset" scheme must match.
    std::vector<std::string> asset_scope;
    /// Carried for completeness: the built program never contacts it.
    std::string dev_url;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    /// Per plug-in settings, by plug-in identifier; only "updater".
    boost::json::object plugins;

    UpdaterSettings updater() const;
};

/// Everything a host needs to build the application.
struct AppContext {
    AppConfig config;
    ipc::AppPaths paths;
};

/// The configuration constants, assembled fresh.
AppConfig app_config();

/// The per-user directories named by `identifier`: `$XDG_CONFIG_HOME` (else ~/.config) and
/// `$XDG_DATA_HOME` (else ~/.local/share), each joined with it. Throws without a home directory.
ipc::AppPaths app_paths(std::string_view identifier);

}  // namespace zarvo::host
