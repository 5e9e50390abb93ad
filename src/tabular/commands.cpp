#include "tabular/commands.hpp"

#include "ipc/command.hpp"
#include "tabular/table_import.hpp"

namespace zarvo::tabular {

ipc::Command parse_table_command() {
  return ipc::task_command<ParsedTable, std::string>(
      "parse_table", " Load + parse a tabular file off the UI thread.",
      [](ipc::CallContext& call, std::string path) -> boost::asio::awaitable<ParsedTable> {
        // Named, not a temporary: g++ 12 destroys a temporary of a co_await's full expression twice.
        auto work = [path = std::move(path)] { return import_tabular_file(path); };
        ParsedTable table = co_await call.app().runtime().spawn_blocking(std::move(work));
        co_return table;
      },
      ipc::arg<std::string>("path"));
}

}  // namespace zarvo::tabular
