/*
 * Describes a Python language server that the application installs at a pinned version and starts
 * with "--stdio". `install` has pip put it into a virtual environment under the data directory,
 * `managed_binary` finds its launcher there once no installation is under way, and `uninstall`
 * removes that environment.
 */
#pragma once
// The Python server: installed by the application with pip into its private environment.

#include "languages/language_extension.hpp"

namespace zarvo::languages {

class BasedpyrightExtension : public LanguageExtension {
public:
    // Names both the package given to pip and the mark of an unfinished install, so `install` and
    // `managed_binary` have to share it.
    static constexpr const char* package = "basedpyright";
    static constexpr const char* pinned_version = "1.39.8";
    static constexpr const char* server_program = "basedpyright-langserver";

    std::string id() const override { return "basedpyright"; }
    std::string language() const override { return "python"; }
    std::string command() const override { return server_program; }
    ProvisionKind provision_kind() const override { return ProvisionKind::pip_venv; }
    std::uint16_t priority() const override { return 0; }
    std::vector<LanguageRequirement> requirements() const override {
        return {{{"python3", "python"}, "Python 3", "required to create the language-server environment"}};
    }
    // The same constant goes to pip, so the version reported and the version requested cannot
    // drift apart.
    std::optional<std::string> version() const override { return pinned_version; }
    std::vector<std::string> args() const override { return {"--stdio"}; }
    std::optional<std::filesystem::path> managed_binary(const LanguageContext& context) const override;
    boost::asio::awaitable<void> install(LanguageContext context) override;
    void uninstall(const LanguageContext& context) override;
};

}  // namespace zarvo::languages
