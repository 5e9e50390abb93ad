/*
 * Declares plain values with no behaviour beyond defaulted comparisons, then gives each one a
 * constexpr description through a specialisation of wire::Wire. A description pairs every member
 * or enumerator with the text that names it on the wire, so a C++ name can change while the wire
 * name stays. The two event payloads also get an EventName, which ties the payload type to the
 * event it is sent under. A new member or enumerator has to be added twice, once in the
 * declaration and once in its describe().
 */
#pragma once
// The language-server records that travel between the frontend and the core.

#include "ipc/events.hpp"
#include "wire/descriptor.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::lsp {

// Each enumerator is paired with a capitalised wire name in Wire<LspErrorKind>, for example
// spawn_failed with "SpawnFailed"; a new kind needs its own value() entry there.
enum class LspErrorKind { not_found, unavailable, spawn_failed, send_failed, io, protocol };

/// The error record of every language-server command: {"kind", "details"}.
struct LspError {
    // An error built without a kind counts as io, so code reporting anything else has to set it.
    LspErrorKind kind = LspErrorKind::io;
    std::string details;
    bool operator==(const LspError&) const = default;
};

/// A command that replaces the resolved language server.
struct LspCommandOverride {
    std::string command;
    // Described with defaulted() below, whereas command uses field().
    std::vector<std::string> args;
    bool operator==(const LspCommandOverride&) const = default;
};

/// The user's per-language overrides, kept in the order they were read or added.
struct LspSettings {
    wire::OrderedMap<LspCommandOverride> languages;
    bool operator==(const LspSettings&) const = default;
};

/// What an editor asks for when it needs a language server.
struct LspAcquireRequest {
    std::string language;
    std::string root_uri;
    std::string root_path;
    // An empty optional means that no value was given, which stays distinct from a given but empty
    // string. The same holds for the identity below.
    std::optional<std::string> environment_path;
    std::optional<std::string> environment_identity;
    // When empty, the request itself carries no replacement command.
    std::optional<LspCommandOverride> command_override;
    bool operator==(const LspAcquireRequest&) const = default;
};

// The wire carries these states by name, so reordering the enumerators does not change the names
// paired with them in Wire<LspServerStatus>.
enum class LspServerStatus { resolving, starting, initializing, running, unavailable, crashed, restarting, stopped };

// The trailing underscore of override_ exists in C++ only; its wire name is "override".
enum class LspResolutionSource { override_, environment, path, managed };

/// The outcome of resolving a request without starting anything.
struct LspServerResolution {
    std::string spec_id;
    std::string language;
    std::string executable;
    std::vector<std::string> args;
    // Defaults to path, so a resolver that found the executable in another way must set this
    // explicitly.
    LspResolutionSource source = LspResolutionSource::path;
    bool operator==(const LspServerResolution&) const = default;
};

/// The record of one running language server.
struct LspServerInfo {
    std::string server_id;
    std::string session_key;
    std::string spec_id;
    std::string language;
    std::string command;
    std::string root_uri;
    std::optional<std::string> environment_identity;
    LspResolutionSource resolution_source = LspResolutionSource::path;
    // A record starts out as running; whoever builds one for a server in another state must
    // overwrite this.
    LspServerStatus status = LspServerStatus::running;
    // Empty while no error is recorded, which differs from an error with empty text.
    std::optional<std::string> last_error;
    std::vector<std::string> stderr_tail;
    std::uint32_t restart_count = 0;
    // Unsigned, so lowering it at 0 would wrap to 4294967295 instead of going negative; check for
    // 0 before decrementing.
    std::uint32_t ref_count = 0;
};

// The meaning of each member is written in Wire<ManagedServerStatus>, as text that belongs to the
// description.
struct ManagedServerStatus {
    std::string id;
    std::string language;
    std::string version;
    bool installed = false;
};

// Both flags start as false, so an unfilled record reports nothing as present. The type does not
// tie the flags to each other; the code that fills them keeps them consistent.
struct ZarvoEnvStatus {
    bool env_exists = false;
    bool basedpyright_installed = false;
};

/// Payload of "lsp-server-message": one body exactly as the server wrote it.
struct LspServerMessage {
    std::string server_id;
    // Held as one string and not as parsed fields, so a reader of the payload has to parse the
    // body itself.
    std::string message;
};

/// Payload of "lsp-server-stopped".
struct LspServerStopped {
    std::string server_id;
    std::string reason;
    // Defaults to false, so a sender must set it to report a stop that was not asked for.
    bool unexpected = false;
};

}  // namespace zarvo::lsp

namespace zarvo::wire {

// A specialisation must be declared before the first use that would instantiate it. Keep the
// enums' descriptions ahead of the records that hold them, as this one is ahead of LspError's.
template <>
struct Wire<lsp::LspErrorKind> {
    static constexpr auto describe() {
        using K = lsp::LspErrorKind;
        return enumeration<K>("LspErrorKind", "", value(K::not_found, "NotFound"), value(K::unavailable, "Unavailable"),
                              value(K::spawn_failed, "SpawnFailed"), value(K::send_failed, "SendFailed"),
                              value(K::io, "Io"), value(K::protocol, "Protocol"));
    }
};

template <>
struct Wire<lsp::LspError> {
    static constexpr auto describe() {
        using E = lsp::LspError;
        // The kind is the tag and the details sit beside it under their own key: {spawn_failed,
        // "no shell"} becomes {"kind": "SpawnFailed", "details": "no shell"}.
        return adjacently_tagged<E>("LspError", "", "kind", &E::kind, "details", &E::details);
    }
};

template <>
struct Wire<lsp::LspCommandOverride> {
    static constexpr auto describe() {
        using O = lsp::LspCommandOverride;
        return record<O>("LspCommandOverride", "", field("command", &O::command), defaulted("args", &O::args));
    }
};

template <>
struct Wire<lsp::LspSettings> {
    static constexpr auto describe() {
        using S = lsp::LspSettings;
        return record<S>("LspSettings", "", defaulted("languages", &S::languages));
    }
};

template <>
struct Wire<lsp::LspAcquireRequest> {
    static constexpr auto describe() {
        using R = lsp::LspAcquireRequest;
        // Each key is spelled out next to its member pointer, so renaming a member leaves the key
        // alone, while changing the quoted text changes what the frontend has to send.
        return record<R>("LspAcquireRequest", "", field("language", &R::language), field("root_uri", &R::root_uri),
                         field("root_path", &R::root_path), field("environment_path", &R::environment_path),
                         field("environment_identity", &R::environment_identity),
                         field("command_override", &R::command_override));
    }
};

template <>
struct Wire<lsp::LspServerStatus> {
    static constexpr auto describe() {
        using S = lsp::LspServerStatus;
        // These names are lower case, unlike those of LspErrorKind, so the frontend must compare
        // against "crashed" and not "Crashed".
        return enumeration<S>("LspServerStatus", "", value(S::resolving, "resolving"), value(S::starting, "starting"),
                              value(S::initializing, "initializing"), value(S::running, "running"),
                              value(S::unavailable, "unavailable"), value(S::crashed, "crashed"),
                              value(S::restarting, "restarting"), value(S::stopped, "stopped"));
    }
};

template <>
struct Wire<lsp::LspResolutionSource> {
    static constexpr auto describe() {
        using S = lsp::LspResolutionSource;
        // The third argument of the last value is documentation for that one enumerator. It is a
        // string in the description, so editing it changes data and not just a comment.
        return enumeration<S>(
            "LspResolutionSource", "", value(S::override_, "override"), value(S::environment, "environment"),
            value(S::path, "path"),
            value(S::managed, "managed",
                  " An app-managed tool installed by the language manager and launched by\n"
                  " absolute path (see the `languages` module), so it is immune to the GUI PATH issue."));
    }
};

template <>
struct Wire<lsp::LspServerResolution> {
    static constexpr auto describe() {
        using R = lsp::LspServerResolution;
        return record<R>("LspServerResolution", "", field("spec_id", &R::spec_id), field("language", &R::language),
                         field("executable", &R::executable), field("args", &R::args), field("source", &R::source));
    }
};

template <>
struct Wire<lsp::LspServerInfo> {
    static constexpr auto describe() {
        using I = lsp::LspServerInfo;
        // The two enum members take their text from their own descriptions above: a managed server
        // that is running has "managed" under resolution_source and "running" under status.
        return record<I>("LspServerInfo", "", field("server_id", &I::server_id), field("session_key", &I::session_key),
                         field("spec_id", &I::spec_id), field("language", &I::language), field("command", &I::command),
                         field("root_uri", &I::root_uri), field("environment_identity", &I::environment_identity),
                         field("resolution_source", &I::resolution_source), field("status", &I::status),
                         field("last_error", &I::last_error), field("stderr_tail", &I::stderr_tail),
                         field("restart_count", &I::restart_count), field("ref_count", &I::ref_count));
    }
};

template <>
struct Wire<lsp::ManagedServerStatus> {
    static constexpr auto describe() {
        using M = lsp::ManagedServerStatus;
        // The documentation strings are part of the description. Each of their lines begins with a
        // space, also after a line break, and new text should keep that form.
        return record<M>(
            "ManagedServerStatus",
            " Install state of an app-managed language-server binary, surfaced to the\n Language Packs UI.",
            field("id", &M::id, " Registry id of the server (e.g. `basedpyright`, `r-languageserver`, `texlab`)."),
            field("language", &M::language, " Language the server backs (e.g. `\"python\"`, `\"latex\"`)."),
            field("version", &M::version, " Pinned version the app installs."),
            field("installed", &M::installed, " Whether the pinned binary is present on disk."));
    }
};

template <>
struct Wire<lsp::ZarvoEnvStatus> {
    static constexpr auto describe() {
        using Z = lsp::ZarvoEnvStatus;
        return record<Z>("ZarvoEnvStatus",
                         " State of the zarvo-managed Python environment (the home for out-of-process\n"
                         " language tooling such as basedpyright), surfaced to the Language Packs UI.",
                         field("env_exists", &Z::env_exists, " Whether the zarvo venv has been provisioned."),
                         field("basedpyright_installed", &Z::basedpyright_installed,
                               " Whether basedpyright is installed into the zarvo venv."));
    }
};

template <>
struct Wire<lsp::LspServerMessage> {
    static constexpr auto describe() {
        using M = lsp::LspServerMessage;
        return record<M>("LspServerMessage", "", field("server_id", &M::server_id), field("message", &M::message));
    }
};

template <>
struct Wire<lsp::LspServerStopped> {
    static constexpr auto describe() {
        using S = lsp::LspServerStopped;
        return record<S>("LspServerStopped", "", field("server_id", &S::server_id), field("reason", &S::reason),
                         field("unexpected", &S::unexpected));
    }
};

}  // namespace zarvo::wire

// Written outside the namespaces with a qualified name, which C++ allows because the global
// namespace encloses zarvo::ipc.
template <>
struct zarvo::ipc::EventName<zarvo::lsp::LspServerMessage> {
    // Listeners have to use exactly this text. The view points at a string literal, which lives as
    // long as the program, so it cannot dangle.
    static constexpr std::string_view value = "lsp-server-message";
};

template <>
struct zarvo::ipc::EventName<zarvo::lsp::LspServerStopped> {
    static constexpr std::string_view value = "lsp-server-stopped";
};
