#include "lsp/server_tasks.hpp"

#include "ipc/events.hpp"
#include "lsp/framing.hpp"
#include "wire/utf8.hpp"

#include <boost/system/system_error.hpp>

#include <optional>
#include <system_error>

namespace zarvo::lsp {

namespace {

// A stderr line longer than this is cut; the rest of it is skipped up to its line feed.
constexpr std::size_t max_stderr_line = 64 * 1024;

std::string os_error_text(const boost::system::error_code& code) {
    return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

void keep_stderr_line(ServerShared& shared, std::string_view raw) {
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string line = wire::utf8_lossy(raw);
    const auto end = line.find_last_not_of(" \t\r\n\v\f");
    line.erase(end == std::string::npos ? 0 : end + 1);
    shared.push_stderr_line(std::move(line));
}

}  // namespace

boost::asio::awaitable<void> stdin_writer_task(OutgoingQueue::Receiver queue, runtime::PipeWriter input,
                                               std::shared_ptr<ServerInput> direct, ServerIdentity identity,
                                               std::shared_ptr<ServerShared> shared) {
    // Closes the senders' side of the pipe however the task ends, cancelled too, so the server
    // reads the end of its input once this task is over.
    struct Closing {
        ServerInput& direct;
        ~Closing() { direct.close(); }
    } closing{*direct};
    for (;;) {
        std::optional<Unwritten> framed = co_await queue.recv();
        if (!framed) break;
        std::optional<std::string> failure;
        try {
            auto writing = input.write_all(framed->header, std::string_view(framed->body).substr(framed->from));
            co_await std::move(writing);
            direct->written();
        } catch (const boost::system::system_error& e) {
            failure = "write failed: " + os_error_text(e.code());
        } catch (const std::system_error& e) {
            failure = "write failed: " + e.code().message() + " (os error " + std::to_string(e.code().value()) + ")";
        }
        if (failure) {
            shared->set_last_error(std::move(*failure));
            // A server that cannot take input is dead to new editors: later acquires start a fresh one.
            shared->input_failed = true;
            {
                std::lock_guard guard(identity.tables->registry);
                if (identity.tables->sessions.get(identity.session_key) == identity.server_id) {
                    identity.tables->sessions.remove(identity.session_key);
                }
            }
            queue.close();
            break;
        }
    }
    input.close();
}

boost::asio::awaitable<void> stdout_reader_task(ipc::App& app, ServerIdentity identity,
                                                std::shared_ptr<ServerShared> shared, runtime::PipeReader output) {
    FrameReader reader(output);
    std::string reason = "server process exited";
    for (;;) {
        std::optional<std::string> failure;
        bool ended_by_eof = false;
        std::optional<std::string> body;
        try {
            std::string next = co_await reader.next_message();
            body.emplace(std::move(next));
        } catch (const FramingError& e) {
            ended_by_eof = e.end_of_stream();
            failure = e.what();
        } catch (const boost::system::system_error& e) {
            // Cancelled by a stop or restart, which speaks for the server: this reader says nothing.
            if (e.code() == boost::asio::error::operation_aborted) co_return;
            failure = os_error_text(e.code());
        }
        if (body) {
            emit_event(app, LspServerMessage{identity.server_id, std::move(*body)});
            continue;
        }
        if (!ended_by_eof) {
            reason = "read failed: " + *failure;
            shared->set_last_error(reason);
        }
        break;
    }
    shared->set_status(LspServerStatus::crashed);

    bool unexpected = false;
    std::shared_ptr<LspServerEntry> removed;
    {
        std::lock_guard guard(identity.tables->registry);
        auto& tables = *identity.tables;
        if (tables.sessions.get(identity.session_key) == identity.server_id) {
            tables.sessions.remove(identity.session_key);
            removed = tables.servers.remove(identity.server_id).value_or(nullptr);
            unexpected = true;
        } else if (shared->input_failed && tables.servers.contains(identity.server_id)) {
            // Its session mapping went with the failed write, yet nobody stopped it: still a crash.
            removed = tables.servers.remove(identity.server_id).value_or(nullptr);
            unexpected = true;
        }
    }
    // Dropping the entry outside the lock closes its queue and kills the process if it still runs.
    removed.reset();
    emit_event(app, LspServerStopped{identity.server_id, reason, unexpected});
}

boost::asio::awaitable<void> stderr_tail_task(runtime::PipeReader errors, std::shared_ptr<ServerShared> shared) {
    std::string line;
    bool skipping = false;  // inside the overlong rest of a line that was already kept
    for (;;) {
        std::string chunk;
        try {
            std::string read = co_await errors.read_some();
            chunk = std::move(read);
        } catch (const boost::system::system_error&) {
            break;
        }
        if (chunk.empty()) break;
        std::string_view rest = chunk;
        while (!rest.empty()) {
            const auto newline = rest.find('\n');
            const std::string_view piece = rest.substr(0, newline);
            if (!skipping) line.append(piece.substr(0, max_stderr_line - std::min(line.size(), max_stderr_line)));
            if (newline == std::string_view::npos) {
                if (!skipping && line.size() >= max_stderr_line) {
                    keep_stderr_line(*shared, line);
                    line.clear();
                    skipping = true;
                }
                break;
            }
            if (!skipping) keep_stderr_line(*shared, line);
            line.clear();
            skipping = false;
            rest.remove_prefix(newline + 1);
        }
    }
    if (!line.empty() && !skipping) keep_stderr_line(*shared, line);
}

}  // namespace zarvo::lsp
