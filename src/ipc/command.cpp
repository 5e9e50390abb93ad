/*
 * Finds the command a call names, runs it, and reads the arguments its body asks for.
 * invoke_handler goes through CommandSet's index and moves the invocation into the command's run
 * function. The ArgumentSource built there reads from a parsed tree when it has one, otherwise
 * from the payload object.
 */
#include "ipc/command.hpp"

namespace zarvo::ipc {

void CommandSet::add(Command command) {
    // Must come before the push: size() is still the new command's position, and its name has not
    // been moved away yet.
    index_.emplace(command.description.name, commands_.size());
    commands_.push_back(std::move(command));
}

const Command* CommandSet::find(std::string_view name) const {
    auto it = index_.find(std::string(name));
    // The pointer leads into the vector, so a later add may leave it dangling.
    return it == index_.end() ? nullptr : &commands_[it->second];
}

bool invoke_handler(const CommandSet& commands, App& app, Invocation& invocation) {
    const Command* command = commands.find(invocation.command);
    if (!command) return false;
    // The states a body would look up are stopping or gone.
    if (app.closed()) {
        invocation.responder.error_text("the application is quitting");
        return true;
    }
    command->run(app, std::move(invocation));
    return true;
}

namespace command_detail {

ArgumentSource::ArgumentSource(Invocation& invocation) : invocation_(invocation) {
    // With a bytes payload tree_ stays null, and the error comes only when an argument is read.
    if (!std::holds_alternative<boost::json::object>(invocation.payload)) return;
    if (invocation.arguments) {
        tree_ = &*invocation.arguments;
    } else if (!invocation.arguments_text.empty()) {
        tree_ = &parsed_.emplace(wire::parse_text(invocation.arguments_text, wire::Positions::skip));
    }
}

const boost::json::object& ArgumentSource::object_payload(std::string_view command, std::string_view key) const {
    if (const auto* object = std::get_if<boost::json::object>(&invocation_.payload)) return *object;
    wire::throw_argument_error(command, key,
                               "command " + std::string(command) + " expected a value for key " + std::string(key) +
                                   " but the IPC call used a bytes payload");
}

FrontendChannel ArgumentSource::read_channel(std::string_view command, std::string_view key) const {
    const auto text = tree_ ? wire::read_argument<std::string>(*tree_, command, key)
                            : wire::read_argument<std::string>(object_payload(command, key), command, key);
    auto id = parse_channel_argument(text);
    // A well-formed id is refused too when the invocation has no channels to send through.
    if (!id || !invocation_.channels) {
        throw wire::ArgumentError("invalid channel value `" + text + "`, expected a string in the `" +
                                  std::string(channel_prefix) + "ID` format");
    }
    return FrontendChannel(*id, invocation_.channels);
}

}  // namespace command_detail
}  // namespace zarvo::ipc
