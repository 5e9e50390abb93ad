#include "ipc/command.hpp"

namespace zarvo::ipc {

void CommandSet::add(Command command) {
    index_.emplace(command.description.name, commands_.size());
    commands_.push_back(std::move(command));
}

const Command* CommandSet::find(std::string_view name) const {
    auto it = index_.find(std::string(name));
    return it == index_.end() ? nullptr : &commands_[it->second];
}

bool invoke_handler(const CommandSet& commands, App& app, Invocation& invocation) {
    const Command* command = commands.find(invocation.command);
    if (!command) return false;
    command->run(app, std::move(invocation));
    return true;
}

namespace command_detail {

const boost::json::object& object_payload(const Invocation& invocation, std::string_view command,
                                          std::string_view key) {
    if (const auto* object = std::get_if<boost::json::object>(&invocation.payload)) return *object;
    wire::throw_argument_error(command, key,
                               "command " + std::string(command) + " expected a value for key " + std::string(key) +
                                   " but the IPC call used a bytes payload");
}

FrontendChannel read_channel(const Invocation& invocation, std::string_view command, std::string_view key) {
    const auto text = wire::read_argument<std::string>(object_payload(invocation, command, key), command, key);
    auto id = parse_channel_argument(text);
    if (!id || !invocation.channels) {
        throw wire::ArgumentError("invalid channel value `" + text + "`, expected a string in the `" +
                                  std::string(channel_prefix) + "ID` format");
    }
    return FrontendChannel(*id, invocation.channels);
}

}  // namespace command_detail
}  // namespace zarvo::ipc
