#include "fs_search/commands.hpp"

#include "fs_search/content_search.hpp"
#include "fs_search/name_search.hpp"
#include "fs_search/streaming_search.hpp"
#include "ipc/command.hpp"

namespace zarvo::fs_search {

namespace asio = boost::asio;

namespace {

// The part of a command that waits for a blocking thread, once its first steps were taken on the
// receiving thread.
template <class Work>
asio::awaitable<ipc::Nothing> run_blocking(ipc::CallContext& call, Work work) {
    co_await call.app().runtime().spawn_blocking(std::move(work));
    co_return ipc::Nothing{};
}

}  // namespace

ipc::Command fs_search_command() {
    return ipc::task_command<FileSearchResult, std::string>(
        "fs_search", " Fuzzy/substring file-name search across the workspace root.",
        [](ipc::CallContext& call, std::string root, std::string query,
           std::optional<std::uint32_t> limit) -> asio::awaitable<FileSearchResult> {
            // Named, not a temporary: g++ 12 destroys a temporary of a co_await's full expression twice.
            auto work = [root = std::move(root), query = std::move(query), limit] {
                return search_file_names(root, query, limit);
            };
            FileSearchResult result = co_await call.app().runtime().spawn_blocking(std::move(work));
            co_return result;
        },
        ipc::os_arg<std::string>("root"), ipc::arg<std::string>("query"),
        ipc::arg<std::optional<std::uint32_t>>("limit"));
}

ipc::Command search_in_files_command() {
    return ipc::task_command<ContentSearchResult, std::string>(
        "search_in_files", " Grep file contents across the workspace root.",
        [](ipc::CallContext& call, std::string root, std::string query,
           ContentSearchOptions options) -> asio::awaitable<ContentSearchResult> {
            auto work = [root = std::move(root), query = std::move(query), options] {
                return search_contents(root, query, options);
            };
            ContentSearchResult result = co_await call.app().runtime().spawn_blocking(std::move(work));
            co_return result;
        },
        ipc::os_arg<std::string>("root"), ipc::arg<std::string>("query"), ipc::arg<ContentSearchOptions>("options"));
}

ipc::Command search_in_files_streaming_command() {
    return ipc::task_command<ipc::Nothing, std::string>(
        "search_in_files_streaming",
        " Streaming variant of `search_in_files`: emits one `SearchEvent::Match` per\n"
        " matching file as the parallel walk discovers it, then a `SearchEvent::Done`.\n"
        " The frontend renders results incrementally rather than waiting for the whole\n"
        " tree to be scanned.",
        // A plain function: the generation moves on here, on the receiving thread, in the order
        // the calls came (a worker would take them in any order, and a newer search or a cancel
        // could be overtaken by the one it supersedes), and before the search waits for a
        // blocking thread, so a cancel that arrives while it waits still stops it.
        [](ipc::CallContext& call, std::string root, std::string query, ContentSearchOptions options,
           ipc::Channel<SearchEvent> on_event) -> asio::awaitable<ipc::Nothing> {
            auto state = call.state<SearchState>("state");
            const std::uint64_t mine = state->advance();
            auto work = [root = std::move(root), query = std::move(query), options,
                         channel = std::move(on_event.channel), generation = state->generation(), mine] {
                // A page that is gone fails each send; the search still runs to its end.
                search_contents_streaming(
                    root, query, options, [&channel](const SearchEvent& event) { return channel.send(event); },
                    generation, mine);
            };
            return run_blocking(call, std::move(work));
        },
        ipc::os_arg<std::string>("root"), ipc::arg<std::string>("query"), ipc::arg<ContentSearchOptions>("options"),
        ipc::arg<ipc::Channel<SearchEvent>>("on_event"));
}

ipc::Command cancel_content_search_command() {
    return ipc::task_command<ipc::Nothing, std::string>(
        "cancel_content_search",
        " Supersede any in-flight streaming search (e.g. when the query is cleared or\n"
        " the search panel unmounts), so its walk quits promptly.",
        // On the receiving thread, in order with the searches it supersedes.
        [](ipc::CallContext& call) -> ipc::ReadyOrTask<ipc::Nothing> {
            cancel_content_search(*call.state<SearchState>("state"));
            return ipc::Nothing{};
        });
}

}  // namespace zarvo::fs_search
