#include "tabular/commands.hpp"

#include "ipc/command.hpp"
#include "tabular/table_import.hpp"
#include "tabular/table_json.hpp"
#include "tabular/types.hpp"

namespace zarvo::tabular {

ipc::Command parse_table_command() {
    using Answer = ipc::WrittenJson<ParsedTable>;
    return ipc::task_command<Answer, std::string>(
        "parse_table", " Load + parse a tabular file off the UI thread.",
        [](ipc::CallContext& call, std::string path) -> boost::asio::awaitable<Answer> {
            // The answer is written from the compact table, which no other form of the table follows.
            // Named, not a temporary: g++ 12 destroys a temporary of a co_await's full expression twice.
            auto work = [path = std::move(path)] { return Answer{answer_json(import_tabular_file(path))}; };
            Answer answer = co_await call.app().runtime().spawn_blocking(std::move(work));
            co_return answer;
        },
        ipc::os_arg<std::string>("path"));
}

}  // namespace zarvo::tabular
