/*
 * Picks the kernel extension that serves a language and builds the strings a kernel installation
 * needs: the kernelspec name, the display name, a quoted R string and the path of Rscript. No
 * state is kept between calls, so the same environment and language give the same kernelspec name
 * each time.
 */
#include "kernels/mod.hpp"

#include "env_discovery/paths.hpp"
#include "kernels/extensions/python.hpp"
#include "kernels/extensions/r.hpp"
#include "wire/utf8.hpp"

namespace zarvo::kernels {
namespace {

bool is_ascii_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string slug_source(const RuntimeEnvironment& environment) {
    // An empty name still counts as a name: it does not fall back to the prefix, and the slug ends
    // as "default".
    if (environment.name) return wire::utf8_lossy(*environment.name);
    if (auto last = env_discovery::last_component(environment.prefix)) return wire::utf8_lossy(*last);
    return "default";
}

}  // namespace

std::unique_ptr<KernelExtension> find_kernel_extension(std::string_view language) {
    std::unique_ptr<KernelExtension> candidates[] = {std::make_unique<PythonKernelExtension>(),
                                                     std::make_unique<RKernelExtension>()};
    for (auto& candidate : candidates) {
        // The move is needed because `candidate` is a reference into the array and a unique_ptr
        // cannot be copied; the candidate not chosen dies with the array.
        if (candidate->language() == language) return std::move(candidate);
    }
    return nullptr;
}

std::string kernelspec_name(const RuntimeEnvironment& environment, std::string_view language) {
    const std::string source = slug_source(environment);
    std::string slug;
    bool after_other = false;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const auto c = static_cast<unsigned char>(source[i]);
        // One character of any width: skip the continuation bytes of a multi-byte one.
        if ((c & 0xC0) == 0x80) continue;
        if (is_ascii_alnum(c)) {
            slug.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
            after_other = false;
        } else {
            // Only the first character of a run writes a dash: "My  Env (3.11)" has become
            // "my-env-3-11-" when the loop ends, and the trim below drops the last dash.
            if (!after_other) slug.push_back('-');
            after_other = true;
        }
    }
    const auto first = slug.find_first_not_of('-');
    // A slug of dashes alone has no first kept character; calling substr with npos would throw, so
    // that case becomes the empty string and then "default".
    slug = first == std::string::npos ? std::string() : slug.substr(first, slug.find_last_not_of('-') - first + 1);
    if (slug.empty()) slug = "default";
    return "zarvo-" + std::string(language) + "-" + slug;
}

std::string kernel_display_name(std::string_view base, const std::optional<std::string>& version,
                                const std::optional<std::string>& name) {
    std::string text(base);
    if (version && !version->empty()) text += " " + *version;
    if (name && !name->empty()) text += " (" + *name + ")";
    return text;
}

std::string quote_r_string(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        // The path C:\R comes out as "C:\\R", quotes included; other bytes, line breaks among
        // them, are copied unchanged.
        if (c == '\\' || c == '"') quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string rscript_path(std::string_view r_path) {
    auto parent = env_discovery::parent_path(r_path);
    if (!parent) return "Rscript";
    return env_discovery::join_path(*parent, "Rscript");
}

}  // namespace zarvo::kernels
