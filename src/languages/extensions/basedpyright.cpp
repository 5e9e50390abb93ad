#include "languages/extensions/basedpyright.hpp"

#include "languages/provision/locations.hpp"
#include "languages/provision/pip_venv.hpp"

namespace zarvo::languages {

std::optional<std::filesystem::path> BasedpyrightExtension::managed_binary(const LanguageContext& context) const {
    // A launcher beside the mark of an install under way is what a pip cut short leaves: it would run a
    // half-installed server.
    auto binary = python_venv_bin(context.data_dir, server_program);
    if (regular_file_exists(binary) && !std::filesystem::exists(python_venv_install_mark(context.data_dir, package))) {
        return binary;
    }
    return std::nullopt;
}

boost::asio::awaitable<void> BasedpyrightExtension::install(LanguageContext context) {
    auto installing = install_pip_venv_tool(std::move(context), PipVenvTool{package, pinned_version, server_program});
    co_await std::move(installing);
}

void BasedpyrightExtension::uninstall(const LanguageContext& context) { remove_python_venv(context.data_dir); }

}  // namespace zarvo::languages
