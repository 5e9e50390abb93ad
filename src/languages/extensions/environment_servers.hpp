/*
 * Describes the R and Julia servers, which are packages run inside the user's own interpreter: the
 * command is the interpreter and the arguments make it start the server. Neither class overrides
 * `managed_binary`, `install` or `uninstall`, so the base class answers with no path and throws
 * `unavailable` for the other two.
 */
#pragma once
// The R and Julia servers: taken from the user's environment, never installed by the application.

#include "languages/language_extension.hpp"

namespace zarvo::languages {

class RLanguageServerExtension : public LanguageExtension {
public:
    std::string id() const override { return "r-languageserver"; }
    std::string language() const override { return "r"; }
    std::string command() const override { return "R"; }
    ProvisionKind provision_kind() const override { return ProvisionKind::r_package; }
    std::uint16_t priority() const override { return 100; }
    std::vector<LanguageRequirement> requirements() const override {
        // The check by program name covers only R itself; the package it also needs can only be
        // mentioned in the hint.
        return {{{"R"}, "R", "install R from https://cloud.r-project.org/, then the `languageserver` package"}};
    }
    std::optional<std::string> version() const override { return std::nullopt; }
    // "--no-echo" keeps R from printing the expression it runs into the server's output.
    std::vector<std::string> args() const override { return {"--no-echo", "-e", "languageserver::run()"}; }
};

class JuliaLanguageServerExtension : public LanguageExtension {
public:
    std::string id() const override { return "julia-languageserver"; }
    std::string language() const override { return "julia"; }
    std::string command() const override { return "julia"; }
    ProvisionKind provision_kind() const override { return ProvisionKind::julia_package; }
    std::uint16_t priority() const override { return 100; }
    std::vector<LanguageRequirement> requirements() const override {
        return {{{"julia"}, "Julia", "install Julia, then add LanguageServer.jl to your default depot"}};
    }
    std::optional<std::string> version() const override { return std::nullopt; }
    // One expression does both steps, because the package must be loaded before `runserver` can be
    // called.
    std::vector<std::string> args() const override { return {"-e", "using LanguageServer; runserver()"}; }
};

}  // namespace zarvo::languages
