/*
 * Supplies the defaults for extensions whose server the application does not install: no managed
 * path, and an `unavailable` error for installing or removing.
 */
#include "languages/language_extension.hpp"

#include <system_error>

namespace zarvo::languages {

std::optional<std::filesystem::path> LanguageExtension::managed_binary(const LanguageContext&) const {
    return std::nullopt;
}

boost::asio::awaitable<void> LanguageExtension::install(LanguageContext) {
    throw LanguageError{LanguageErrorKind::unavailable, id() + " is resolved from the environment; nothing to install"};
    // Never reached, but it makes this function a coroutine, so the error is thrown when the
    // result is awaited and not at the call.
    co_return;
}

void LanguageExtension::uninstall(const LanguageContext&) {
    throw LanguageError{LanguageErrorKind::unavailable, id() + " is not app-managed; nothing to uninstall"};
}

bool regular_file_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace zarvo::languages
