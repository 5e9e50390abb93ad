#pragma once
// Commands: a typed description (for the bindings) bound to a body, with the dispatcher's rules
// for reading arguments and answering exactly once.
//
//   set.add(task_command<ParsedTable, std::string>("parse_table", " Load + parse a tabular file.",
//       [](CallContext& call, std::string path) -> asio::awaitable<ParsedTable> { ... },
//       arg<std::string>("path")));
//
// A body fails by throwing its error value (a described error record, or a text for commands
// whose error is plain text; for those any std::exception's what() is the text too).

#include "ipc/app.hpp"
#include "ipc/frontend_channel.hpp"
#include "ipc/invocation.hpp"
#include "runtime/runtime.hpp"
#include "wire/argument.hpp"
#include "wire/embedded_nul.hpp"
#include "wire/names.hpp"
#include "wire/ts_emitter.hpp"
#include "wire/writer.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace zarvo::ipc {

enum class CommandMode { main, task };

/// The ok value of commands that only succeed or fail; answered as JSON null.
struct Nothing {};

/// The error type of "get_shell_env_status", which answers a plain value and cannot fail.
struct NoError {};

/// An ok value the body has already written as JSON text, for answers with write rules of their
/// own (a path that is not UTF-8 failing the whole answer); described to the bindings as T.
template <class T>
struct WrittenJson {
    std::string text;
};

/// A channel argument carrying messages of type T (the type only shapes the bindings).
template <class T>
struct Channel {
    using message_type = T;
    FrontendChannel channel;
};

using TypeDescriber = std::function<std::string(wire::TypeScriptEmitter&)>;

struct CommandDescription {
    std::string name;
    std::string docs;
    std::vector<std::pair<std::string, TypeDescriber>> args;  ///< snake_case name, type
    TypeDescriber ok_type;
    TypeDescriber error_type;  ///< empty for a plain value result
    bool is_async = false;
};

/// What a body receives besides its frontend arguments: the application handle and the managed
/// states, looked up by type.
class CallContext {
public:
    CallContext(App& app, std::string_view command) : app_(app), command_(command) {}
    App& app() { return app_; }

    /// The managed state of type T; `parameter` names it in the error when it is missing.
    template <class T>
    std::shared_ptr<T> state(std::string_view parameter) {
        if (auto found = app_.states().find<T>()) return found;
        throw wire::ArgumentError("state not managed for field `" + std::string(parameter) + "` on command `" +
                                  command_ + "`. You must call `.manage()` before using this command");
    }

private:
    App& app_;
    std::string command_;
};

struct Command {
    CommandDescription description;
    /// Runs one call; a task command starts itself on the runtime and returns at once.
    std::function<void(App&, Invocation)> run;
};

/// The commands in registry order, with exact-name lookup.
class CommandSet {
public:
    void add(Command command);
    const Command* find(std::string_view name) const;
    const std::vector<Command>& commands() const { return commands_; }

private:
    std::vector<Command> commands_;
    std::unordered_map<std::string, std::size_t> index_;
};

/// The dispatcher: runs the command named by the call and returns true, or returns false and
/// leaves the invocation untouched when no command has that name. Once the application has closed,
/// a known command is answered with the error "the application is quitting" and never runs.
bool invoke_handler(const CommandSet& commands, App& app, Invocation& invocation);

template <class T>
struct Arg {
    std::string_view name;  ///< snake_case; sent in lower camel case
    /// The argument's text reaches the operating system (a path, a program, a root, or a record
    /// holding them): text with an embedded NUL is refused.
    bool os_text = false;
};

template <class T>
constexpr Arg<T> arg(std::string_view snake_name) {
    return {snake_name};
}

/// An argument whose every text reaches the operating system (see Arg::os_text).
template <class T>
constexpr Arg<T> os_arg(std::string_view snake_name) {
    return {snake_name, true};
}

namespace command_detail {

template <class T>
struct is_channel : std::false_type {};
template <class T>
struct is_channel<Channel<T>> : std::true_type {};
template <class T>
struct written_json_of {
    using type = void;
};
template <class T>
struct written_json_of<WrittenJson<T>> {
    using type = T;
};

/// The arguments of one call as the reader takes them: the text the page sent, parsed once, or
/// the payload object when the call came without its text.
class ArgumentSource {
public:
    /// Reading takes texts out of the invocation's tree of arguments: each argument is read once.
    explicit ArgumentSource(Invocation& invocation);

    template <class T>
    T read(std::string_view command, const Arg<T>& arg) {
        const std::string key = wire::lower_camel_case(arg.name);
        T value = [&] {
            if constexpr (is_channel<T>::value) {
                return T{read_channel(command, key)};
            } else if (tree_) {
                return wire::take_argument<T>(*tree_, command, key);
            } else {
                return wire::read_argument<T>(object_payload(command, key), command, key);
            }
        }();
        if constexpr (!is_channel<T>::value) {
            if (arg.os_text) {
                try {
                    wire::refuse_embedded_nul_in(value);
                } catch (const wire::ReadError& e) {
                    wire::throw_argument_error(command, key, e.what());
                }
            }
        }
        return value;
    }

private:
    const boost::json::object& object_payload(std::string_view command, std::string_view key) const;
    FrontendChannel read_channel(std::string_view command, std::string_view key) const;

    const Invocation& invocation_;
    std::optional<wire::Node> parsed_;
    wire::Node* tree_ = nullptr;
};

template <class T>
TypeDescriber describe_type() {
    if constexpr (std::is_same_v<T, Nothing>) {
        return [](wire::TypeScriptEmitter&) { return std::string("null"); };
    } else if constexpr (!std::is_void_v<typename written_json_of<T>::type>) {
        return [](wire::TypeScriptEmitter& ts) { return ts.type_of<typename written_json_of<T>::type>(); };
    } else if constexpr (is_channel<T>::value) {
        return [](wire::TypeScriptEmitter& ts) { return "Channel<" + ts.type_of<typename T::message_type>() + ">"; };
    } else {
        return [](wire::TypeScriptEmitter& ts) { return ts.type_of<T>(); };
    }
}

// Takes the value so that a text written beforehand reaches the host without a copy.
template <class Ok>
void answer_ok(Responder& responder, Ok&& value) {
    using Value = std::remove_cvref_t<Ok>;
    if constexpr (std::is_same_v<Value, Nothing>) {
        responder.ok("null");
    } else if constexpr (!std::is_void_v<typename written_json_of<Value>::type>) {
        responder.ok(std::move(value.text));
    } else {
        std::string json;
        try {
            json = wire::to_json(value);
        } catch (const wire::WriteError& e) {
            responder.error_text(std::string("JSON error: ") + e.what());
            return;
        }
        responder.ok(std::move(json));
    }
}

// Argument and state failures answer as plain text whatever the command's error type; a thrown
// error value answers as itself.
template <class Err>
void answer_failure(Responder& responder, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const wire::ArgumentError& e) {
        responder.error_text(e.what());
    } catch (const Err& e) {
        if constexpr (std::is_same_v<Err, NoError>) {
            responder.error_text("the command failed");
        } else {
            responder.error(wire::to_json(e));
        }
    } catch (const std::exception& e) {
        responder.error_text(e.what());
    } catch (...) {
        responder.error_text("the command failed with an unknown error");
    }
}

template <class Ok, class Err, class... A>
CommandDescription describe(std::string_view name, std::string_view docs, bool is_async, const Arg<A>&... args) {
    CommandDescription description{std::string(name), std::string(docs), {}, describe_type<Ok>(), {}, is_async};
    if constexpr (!std::is_same_v<Err, NoError>) description.error_type = describe_type<Err>();
    (description.args.emplace_back(std::string(args.name), describe_type<A>()), ...);
    return description;
}

}  // namespace command_detail

/// A command that runs on the calling (main) thread to completion.
template <class Ok, class Err, class Body, class... A>
Command main_command(std::string_view name, std::string_view docs, Body body, Arg<A>... args) {
    auto run = [name = std::string(name), body, args...](App& app, Invocation invocation) {
        try {
            CallContext call(app, name);
            command_detail::ArgumentSource source(invocation);
            // Braced initialisation reads the arguments left to right, in declaration order.
            std::tuple<A...> values{source.read(name, args)...};
            Ok value = std::apply([&](auto&... a) { return body(call, std::move(a)...); }, values);
            command_detail::answer_ok(invocation.responder, std::move(value));
        } catch (...) {
            command_detail::answer_failure<Err>(invocation.responder, std::current_exception());
        }
    };
    return Command{command_detail::describe<Ok, Err>(name, docs, false, args...), std::move(run)};
}

/// What a task command's body returns when it can often finish during the call: the value, which
/// is answered at once on the receiving thread, or the task that will produce it.
template <class Ok>
using ReadyOrTask = std::variant<Ok, boost::asio::awaitable<Ok>>;

/// What a task command's body returns when its answer is given elsewhere, by a thread that has it
/// at hand: `start` is called once, on the receiving thread right after the body, with the function
/// that answers the call; that function may run on any thread, once. No task waits for the answer,
/// so none has to be woken to pass it on.
template <class Ok>
struct Later {
    using Settle = std::function<void(std::variant<Ok, std::exception_ptr>)>;
    std::function<void(Settle)> start;
};

/// A command that runs as a detached task on the async runtime; its answer arrives in completion
/// order. Its arguments are read and its body is called on the receiving thread: a coroutine body
/// only binds its arguments there, while a body that is a plain function returning a task does its
/// first steps at once, so calls that must reach a peer in the order they arrived (cells of a Run
/// All) get there in that order whatever the workers do.
template <class Ok, class Err, class Body, class... A>
Command task_command(std::string_view name, std::string_view docs, Body body, Arg<A>... args) {
    auto run = [name = std::string(name), body, args...](App& app, Invocation invocation) {
        // The context outlives the body's task, which may hold a reference to it.
        auto call = std::make_unique<CallContext>(app, name);
        std::optional<boost::asio::awaitable<Ok>> work;
        std::optional<Ok> ready;
        std::optional<Later<Ok>> later;
        try {
            command_detail::ArgumentSource source(invocation);
            std::tuple<A...> values{source.read(name, args)...};
            auto result = std::apply([&](auto&... a) { return body(*call, std::move(a)...); }, values);
            if constexpr (std::is_same_v<decltype(result), Later<Ok>>) {
                later.emplace(std::move(result));
            } else if constexpr (std::is_same_v<decltype(result), ReadyOrTask<Ok>>) {
                if (auto* value = std::get_if<Ok>(&result)) {
                    ready.emplace(std::move(*value));
                } else {
                    work.emplace(std::get<boost::asio::awaitable<Ok>>(std::move(result)));
                }
            } else {
                work.emplace(std::move(result));
            }
        } catch (...) {
            command_detail::answer_failure<Err>(invocation.responder, std::current_exception());
            return;
        }
        if (ready) {
            command_detail::answer_ok(invocation.responder, std::move(*ready));
            return;
        }
        if (later) {
            auto answering = std::make_shared<Invocation>(std::move(invocation));
            later->start([answering](std::variant<Ok, std::exception_ptr> outcome) {
                if (auto* value = std::get_if<Ok>(&outcome)) {
                    command_detail::answer_ok(answering->responder, std::move(*value));
                } else {
                    command_detail::answer_failure<Err>(answering->responder, std::get<std::exception_ptr>(outcome));
                }
            });
            return;
        }
        auto task = [call = std::move(call), invocation = std::move(invocation),
                     work = std::move(*work)]() mutable -> boost::asio::awaitable<void> {
            std::exception_ptr failure;
            try {
                Ok value = co_await std::move(work);
                command_detail::answer_ok(invocation.responder, std::move(value));
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) command_detail::answer_failure<Err>(invocation.responder, failure);
        };
        boost::asio::co_spawn(app.runtime().executor(), std::move(task), boost::asio::detached);
    };
    return Command{command_detail::describe<Ok, Err>(name, docs, true, args...), std::move(run)};
}

}  // namespace zarvo::ipc
