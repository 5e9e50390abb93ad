/*
 * Holds the plain data that locators fill and later steps adjust, with the wire descriptions that
 * name it in messages. A locator builds a `RuntimeEnvironment`, the merge and pip steps drop or
 * refine it, and a `JupyterKernel` can carry a whole one by value. Each `Wire` specialization
 * pairs a literal name with an enumerator or member pointer, so a new enumerator or field must be
 * added in both places. Renaming a C++ member leaves the message unchanged; editing a literal
 * changes it.
 */
#pragma once
// One interpreter environment as discovery finds it, and the kernel offers built on environments.
// Paths are held as the operating system's bytes; writing one that is not valid UTF-8 fails when
// the answer is written with `fail_on_invalid_utf8`.

#include "wire/descriptor.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zarvo::env_discovery {

// A new kind also needs a case in `kind_label` and a `value` in the wire enumeration below.
enum class EnvironmentKind { system, virtualenv, conda, pyenv, pipenv, poetry, hatch, uv, windows_store };

// `unknown` is both the starting value and what `settle_pip_managers` writes over `pip` when no
// pip can be found for the environment.
enum class PackageManager { pip, conda, poetry, pipenv, hatch, uv, unknown };

/// Interpreter paths a single environment exposes, by language.
struct RuntimePaths {
    // Empty for an environment without Python; `externally_managed` then answers false without
    // looking at the disk.
    std::optional<std::string> python;
    std::optional<std::string> r;
    std::optional<std::string> julia;
    bool operator==(const RuntimePaths&) const = default;
};

/// A name of the kernel added to an environment, by language: the kernelspec name it is registered
/// under, or the display name it is registered with; none where the environment has no interpreter
/// of the language.
struct KernelNames {
    std::optional<std::string> python;
    std::optional<std::string> r;
    bool operator==(const KernelNames&) const = default;
};

/// A resolved environment that can host one or more language runtimes.
struct RuntimeEnvironment {
    EnvironmentKind kind = EnvironmentKind::system;
    // The path `merge_findings` derives its key from: two records whose paths give the same key
    // collapse into the one of higher priority.
    std::string python_path;
    // None when the version is not known. The pip checks then consider every `python...` folder
    // under `lib` instead of a single one such as `python3.12`.
    std::optional<std::string> version;
    // The text shown for the environment, chosen by its locator: uv turns `/w/app/.venv` into "app
    // (.venv)".
    std::optional<std::string> name;
    // The environment's root directory, for uv the `.venv` directory itself. The searches for pip
    // and for the `EXTERNALLY-MANAGED` marker start from here.
    std::string prefix;
    // A locator's `pip` is a first guess that `settle_pip_managers` may withdraw.
    PackageManager package_manager = PackageManager::unknown;
    // Extra notes by key; the uv and virtualenv locators record their own name under "source".
    wire::OrderedMap<std::string> metadata;
    // `pip_reachable` prefers the Python path in here and falls back to `python_path` only when
    // there is none.
    RuntimePaths runtime_paths;
    std::optional<std::string> language;
    KernelNames kernel_names;
    KernelNames kernel_display_names;
    // Stays false while locators work; `mark_externally_managed` sets it on the merged list at the
    // end of discovery.
    bool externally_managed = false;
    // Compares every member, metadata and flags included, so two records of the same interpreter
    // can be unequal. Use `environment_key` to ask whether they are the same environment.
    bool operator==(const RuntimeEnvironment&) const = default;
};

enum class KernelSource { registered, synthesized };

// Describes how the kernel's package got there, which is separate from the environment's own
// `PackageManager`.
enum class KernelInstaller { conda, pip, unknown };

/// One kernel that the user can start: registered by a kernelspec or synthesized for an environment.
struct JupyterKernel {
    std::string name;
    std::string display_name;
    std::string language;
    // The command that starts the kernel: the program first, then its arguments.
    std::vector<std::string> argv;
    std::optional<std::string> spec_dir;
    // Starts as `registered`, so code that synthesizes a kernel has to set this itself.
    KernelSource source = KernelSource::registered;
    KernelInstaller installer = KernelInstaller::unknown;
    // A copy held by value: later changes to the discovered list do not reach it. None when no
    // environment is linked to the kernel.
    std::optional<RuntimeEnvironment> environment;
    bool operator==(const JupyterKernel&) const = default;
};

/// The shown label of an environment kind ("venv" for virtualenv, "store" for windows_store).
std::string_view kind_label(EnvironmentKind kind);

}  // namespace zarvo::env_discovery

// The specializations stand at global scope under qualified names. Enumerations and small records
// come before the records that contain them, because a specialization must be declared before
// anything would instantiate the general template for that type.
template <>
struct zarvo::wire::Wire<zarvo::env_discovery::EnvironmentKind> {
    static constexpr auto describe() {
        using K = zarvo::env_discovery::EnvironmentKind;
        // These are the wire spellings, not the labels of `kind_label`: `virtualenv` is
        // "virtualenv" here but "venv" when shown.
        return enumeration<K>("EnvironmentKind", "", value(K::system, "system"), value(K::virtualenv, "virtualenv"),
                              value(K::conda, "conda"), value(K::pyenv, "pyenv"), value(K::pipenv, "pipenv"),
                              value(K::poetry, "poetry"), value(K::hatch, "hatch"), value(K::uv, "uv"),
                              value(K::windows_store, "windows_store"));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::env_discovery::PackageManager> {
    static constexpr auto describe() {
        using P = zarvo::env_discovery::PackageManager;
        // Texts are tied to enumerators by name, so the order here may differ from the enum's, as
        // it does for `conda` and `poetry` against `pipenv` only if the enum is reordered.
        return enumeration<P>("PackageManager", "", value(P::pip, "pip"), value(P::conda, "conda"),
                              value(P::poetry, "poetry"), value(P::pipenv, "pipenv"), value(P::hatch, "hatch"),
                              value(P::uv, "uv"), value(P::unknown, "unknown"));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::env_discovery::RuntimePaths> {
    static constexpr auto describe() {
        using R = zarvo::env_discovery::RuntimePaths;
        return record<R>("RuntimePaths",
                         " Interpreter paths a single environment exposes, by language. A conda prefix may\n"
                         " hold more than one (e.g. python + R); a venv holds only `python`.",
                         field("python", &R::python), field("r", &R::r), field("julia", &R::julia));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::env_discovery::KernelNames> {
    static constexpr auto describe() {
        using N = zarvo::env_discovery::KernelNames;
        return record<N>("KernelNames",
                         " A name of the kernel added to an environment, by language: the kernelspec name\n"
                         " it is registered under (the environment's own where no other interpreter's kernel\n"
                         " holds it), or the display name it is registered with, as the core's own install\n"
                         " writes them. `None` where the environment has no interpreter of the language.",
                         field("python", &N::python), field("r", &N::r));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::env_discovery::RuntimeEnvironment> {
    static constexpr auto describe() {
        using E = zarvo::env_discovery::RuntimeEnvironment;
        // The strings beside the fields are part of the description itself, not source comments,
        // so editing them changes what `describe` returns.
        return record<E>(
            "RuntimeEnvironment",
            " A resolved environment that can host one or more language runtimes.\n"
            "\n"
            " `runtime_paths` is the source of truth for which runtimes the env exposes;\n"
            " `python_path` is kept as the *primary* interpreter (an adapter for legacy\n"
            " Python-only consumers and the frontend `KernelEnvironment` shim). For an\n"
            " R/Julia-only conda env, `python_path` holds that primary (R/julia) interpreter\n"
            " and `language` names it.",
            field("kind", &E::kind), field("python_path", &E::python_path), field("version", &E::version),
            field("name", &E::name), field("prefix", &E::prefix), field("package_manager", &E::package_manager),
            field("metadata", &E::metadata),
            defaulted("runtime_paths", &E::runtime_paths,
                      " Interpreter paths by language (python/r/julia). The neutral model."),
            field("language", &E::language,
                  " Primary language of this env (e.g. \"python\", \"r\", \"julia\"). `None` \xE2\x87\x92 python.")
                .optional(),
            defaulted("kernel_names", &E::kernel_names,
                      " Names a kernel added to this env is registered under. Set by discovery; ignored\n"
                      " when sent back."),
            defaulted("kernel_display_names", &E::kernel_display_names,
                      " Display names a kernel added to this env is registered with. Set by discovery;\n"
                      " ignored when sent back."),
            defaulted("externally_managed", &E::externally_managed,
                      " The Python is the operating system's (PEP 668 `EXTERNALLY-MANAGED`): pip refuses\n"
                      " to install into it, so packages go into a virtual environment made from it."));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::env_discovery::KernelSource> {
    static constexpr auto describe() {
        using S = zarvo::env_discovery::KernelSource;
        return enumeration<S>(
            "KernelSource",
            " Whether the kernel came from a registered kernelspec or was synthesized from a Python env.",
            value(S::registered, "registered",
                  " Has a kernel.json on disk (registered via `jupyter kernelspec install` or similar)."),
            value(S::synthesized, "synthesized",
                  " No kernel.json; synthesized because the environment has ipykernel installed."));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::env_discovery::KernelInstaller> {
    static constexpr auto describe() {
        using I = zarvo::env_discovery::KernelInstaller;
        return enumeration<I>("KernelInstaller",
                              " How the kernel's package was installed into its environment, told apart by\n"
                              " conda's ledger (`conda-meta/`) and pip's `INSTALLER` marker. `Unknown` covers\n"
                              " kernels with no linked env, unmanaged languages, or an unlabeled install.",
                              value(I::conda, "conda"), value(I::pip, "pip"), value(I::unknown, "unknown"));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::env_discovery::JupyterKernel> {
    static constexpr auto describe() {
        using J = zarvo::env_discovery::JupyterKernel;
        // `environment` nests a complete `RuntimeEnvironment`, described by the specialization
        // above.
        return record<J>(
            "JupyterKernel", "", field("name", &J::name), field("display_name", &J::display_name),
            field("language", &J::language), field("argv", &J::argv),
            field("spec_dir", &J::spec_dir, " Path to the kernelspec directory. `None` for synthesized kernels."),
            field("source", &J::source), field("installer", &J::installer), field("environment", &J::environment));
    }
};
