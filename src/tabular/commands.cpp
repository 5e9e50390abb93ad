#include "tabular/commands.hpp"

#include "ipc/command.hpp"
#include "tabular/table_import.hpp"

namespace zarvo::tabular {

ipc::Command parse_table_command() {
  return ipc::task_command<ParsedTable, std::string>(
      "parse_table", " Load + parse a tabular file off the UI thread.",
      [](ipc::CallContext& call, std::string path) -> boost::asio::awaitable<ParsedTable> {
        ParsedTable table =
            co_await call.app().runtime().spawn_blocking([path = std::move(path)] { return import_tabular_file(path); });
        co_return table;
      },
      ipc::arg<std::string>("path"));
}

}  // namespace zarvo::tabular
